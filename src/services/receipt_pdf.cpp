/*
 * Lays an order out as a small paged receipt and saves it as a PDF. The constructor turns the
 * order's JSON into a fixed list of rows. Counting pages and painting both measure those rows for
 * the device at hand and split them by height, so the two agree for the same device. Sharing makes
 * the bytes, asks where to save them, writes the file and then tries to open it.
 */
#include "services/receipt_pdf.h"

#include "data/api_exception.h"
#include "format.h"
#include "services/pdf_fonts.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <variant>

namespace {

// The page is A6 held in points, and has to match the size pageLayout names. At 72 points to the
// inch it is about 297.6 by 419.5, which leaves about 273.6 by 395.5 inside the margins.
constexpr double kPageWidth = 105 * pdf::kPointsPerMm;
constexpr double kPageHeight = 148 * pdf::kPointsPerMm;
constexpr double kMargin = 12;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kContentHeight = kPageHeight - 2 * kMargin;

// The text form of a value as the server sent it; none for null or absent.
std::optional<QString> textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
    case QJsonValue::Array:
    case QJsonValue::Object:
        // A list or map where a plain value was expected is printed as compact JSON. Only null and
        // absent give none, so the fallback texts of the callers do not replace an empty text.
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return std::nullopt;
    }
}

// Missing and unreadable amounts count as 0, which also keeps an absent discount or tax off the
// receipt.
double numberOf(const QJsonValue &value)
{
    return readNumber(value).value_or(0);
}

// A status without a translation is printed as the server sent it, as paymentStatusText does too.
QString statusText(const QString &status)
{
    if (status == QLatin1String("confirmed"))
        return QStringLiteral("مؤكَّد");
    if (status == QLatin1String("fulfilled"))
        return QStringLiteral("مُسلَّم");
    if (status == QLatin1String("canceled"))
        return QStringLiteral("مُلغى");
    return status;
}

QString paymentStatusText(const QString &status)
{
    if (status == QLatin1String("unpaid"))
        return QStringLiteral("غير مدفوع");
    if (status == QLatin1String("partial"))
        return QStringLiteral("دفع جزئي");
    if (status == QLatin1String("paid"))
        return QStringLiteral("مدفوع بالكامل");
    return status;
}

} // namespace

// ----- the rows of the receipt, fixed when it is made -----

struct Centred {
    QString text;
    double points;
    bool bold;
};
struct Heading { // a section title at the start of the line
    QString text;
};
struct Gap {
    double points;
};
// Carries no data: its height and pen are fixed in measure().
struct Rule {
};
// `bold` changes the size as well as the weight: 11 points instead of 9.
struct Pair {
    QString label;
    QString value;
    bool bold;
};
struct ItemRow {
    QString name;
    QString quantity;
    QString total;
};

struct ReceiptDocument::Row {
    // A new kind of row needs its own branch in measure(). Without one its height stays 0 and its
    // `draw` stays empty, and calling an empty std::function throws.
    std::variant<Centred, Heading, Gap, Rule, Pair, ItemRow> content;
};

// A row laid out for one device: its height and how to draw it at a given top.
struct MeasuredRow {
    double height = 0;
    bool isSpace = false; // a gap or a rule: dropped at the top of a page
    bool keepWithNext = false; // a section title stays with its first row
    std::function<void(QPainter &, double top)> draw;
};

namespace {

QFont naskh(double points, bool bold)
{
    QFont font = PdfFonts::font(PdfFonts::naskh(), points, bold ? QFont::Bold : QFont::Normal);
    // Noto Naskh Arabic has no Latin letters and few signs ("ORD-1042", "+963", "/", "×", "—"): they
    // come from the program's own Cairo rather than whatever the system would pick.
    font.setFamilies({ PdfFonts::naskh(), PdfFonts::cairo() });
    return font;
}

// Lays out the text of one row and returns its height with a function that draws it later. The
// text blocks are held by shared pointers inside that function, so they outlive this call and the
// row stays copyable, as std::function requires. pagesOf and paint both rely on the height found
// here.
MeasuredRow measure(const ReceiptDocument::Row &row, const QPaintDevice &device)
{
    using pdf::TextBlock;
    MeasuredRow measured;
    std::visit(
        [&](const auto &content) {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, Centred>) {
                auto block = std::make_shared<TextBlock>(device, content.text, naskh(content.points, content.bold),
                    kContentWidth, TextBlock::Options { Qt::AlignHCenter });
                measured.height = block->height();
                measured.draw = [block](QPainter &painter, double top) { block->draw(painter, { kMargin, top }); };
            } else if constexpr (std::is_same_v<T, Heading>) {
                auto block = std::make_shared<TextBlock>(device, content.text, naskh(11, true), kContentWidth,
                    TextBlock::Options { Qt::AlignRight, Qt::RightToLeft });
                measured.height = block->height();
                measured.keepWithNext = true;
                measured.draw = [block](QPainter &painter, double top) { block->draw(painter, { kMargin, top }); };
            } else if constexpr (std::is_same_v<T, Gap>) {
                measured.height = content.points;
                measured.isSpace = true;
                measured.draw = [](QPainter &, double) {};
            } else if constexpr (std::is_same_v<T, Rule>) {
                // The line is drawn in the middle of these 6 points, which leaves 3 above and 3
                // below.
                measured.height = 6;
                measured.isSpace = true;
                measured.draw = [](QPainter &painter, double top) {
                    painter.save();
                    painter.setPen(QPen(Qt::black, 0.5));
                    painter.drawLine(QPointF(kMargin, top + 3), QPointF(kMargin + kContentWidth, top + 3));
                    painter.restore();
                };
            } else if constexpr (std::is_same_v<T, Pair>) {
                // The label at the start (right), the value at the end (left), wrapping in what is left.
                const QFont font = naskh(content.bold ? 11 : 9, content.bold);
                constexpr double spacing = 8;
                // Laid out in at most 60% of the width, so a long label wraps there and leaves
                // room for the value.
                auto label = std::make_shared<TextBlock>(device, content.label, font, kContentWidth * 0.6,
                    TextBlock::Options { Qt::AlignRight, Qt::RightToLeft });
                // The value gets what the label really uses, not a fixed share. Of about 273.6
                // points, a label 40 wide counts as 41 and leaves about 224.6 for the value after
                // the spacing; a label that fills its 60% leaves about 101.5.
                const double labelWidth = std::min(label->naturalWidth() + 1, kContentWidth * 0.6);
                const double valueWidth = kContentWidth - labelWidth - spacing;
                auto value = std::make_shared<TextBlock>(
                    device, content.value, font, valueWidth, TextBlock::Options { Qt::AlignLeft });
                measured.height = 1 + std::max(label->height(), value->height()) + 1;
                measured.draw = [label, value](QPainter &painter, double top) {
                    // Drawn at the left edge of the full 60% box, not of `labelWidth`, because the
                    // text was aligned to the right inside that box. The value may reach under the
                    // empty part of the box without touching the label's text.
                    label->draw(painter, { kMargin + kContentWidth - kContentWidth * 0.6, top + 1 });
                    value->draw(painter, { kMargin, top + 1 });
                };
            } else if constexpr (std::is_same_v<T, ItemRow>) {
                // Three columns sharing the width 5 : 4 : 3, the name's at the right.
                const double unit = kContentWidth / 12;
                auto name = std::make_shared<TextBlock>(device, content.name, naskh(9, false), 5 * unit,
                    TextBlock::Options { Qt::AlignRight, Qt::RightToLeft, 2 });
                auto quantity = std::make_shared<TextBlock>(
                    device, content.quantity, naskh(8, false), 4 * unit, TextBlock::Options { Qt::AlignHCenter });
                auto total = std::make_shared<TextBlock>(
                    device, content.total, naskh(9, true), 3 * unit, TextBlock::Options { Qt::AlignLeft });
                measured.height = 1 + std::max({ name->height(), quantity->height(), total->height() }) + 1;
                // In twelfths of the width from the left, the total takes 0 to 3, the quantity 3
                // to 7 and the name 7 to 12. The offsets here have to follow the widths given to
                // the blocks above.
                measured.draw = [name, quantity, total, unit](QPainter &painter, double top) {
                    name->draw(painter, { kMargin + 7 * unit, top + 1 });
                    quantity->draw(painter, { kMargin + 3 * unit, top + 1 });
                    total->draw(painter, { kMargin, top + 1 });
                };
            }
        },
        row.content);
    return measured;
}

QList<MeasuredRow> measureAll(const QList<ReceiptDocument::Row> &rows, const QPaintDevice &device)
{
    QList<MeasuredRow> measured;
    measured.reserve(rows.size());
    for (const ReceiptDocument::Row &row : rows)
        measured.append(measure(row, device));
    return measured;
}

// The rows of each page. A row that does not fit in what is left of a page starts the next one;
// space (gaps, rules) that would open a page is dropped.
QList<QList<int>> pagesOf(const QList<MeasuredRow> &measured)
{
    // Starting with one empty page means that a list without rows still gives a page. The numbers
    // stored are indexes into `measured`.
    QList<QList<int>> pages(1);
    double used = 0;
    for (int i = 0; i < measured.size(); ++i) {
        const MeasuredRow &row = measured[i];
        double needed = row.height;
        // Looks ahead past a section title: with 370 points used, a title of 15 and a following
        // row of 14 come to 399, more than the roughly 395.5 available, so the title opens the
        // next page. Only the row's own height is added to `used` below, since the following row
        // is counted in its own turn.
        for (int next = i; next + 1 < measured.size() && measured[next].keepWithNext; ++next)
            needed += measured[next + 1].height;
        // A row taller than a whole page is still placed once the page is empty. Without the
        // second test it would leave a blank page before it.
        if (used + needed > kContentHeight && !pages.last().isEmpty()) {
            if (row.isSpace)
                continue;
            pages.append(QList<int>());
            used = 0;
        }
        pages.last().append(i);
        used += row.height;
    }
    return pages;
}

} // namespace

// The order in which rows are added is the order in which they print. The title is the file name
// without its four-character ".pdf": order "ORD-1042" gives "receipt-ORD-1042".
ReceiptDocument::ReceiptDocument(const std::optional<QJsonObject> &company, const QJsonObject &order)
    : m_title(ReceiptPdf::fileName(order).chopped(4))
{
    auto add = [this](auto content) { m_rows.append(Row { std::move(content) }); };
    auto pair = [&](const QString &label, const QString &value, bool bold = false) {
        add(Pair { label, value, bold });
    };

    // The fallback name serves both a missing company and a company without a name; a name that is
    // present but empty is kept.
    const QString shopName = company ? textOf(company->value(QLatin1String("name"))).value_or(QStringLiteral("VELMAR"))
                                     : QStringLiteral("VELMAR");
    add(Centred { shopName, 16, true });
    if (company) {
        if (const auto address = textOf(company->value(QLatin1String("address"))))
            add(Centred { *address, 9, false });
    }
    add(Gap { 4 });
    add(Rule {});

    pair(QStringLiteral("رقم الطلب"), textOf(order.value(QLatin1String("orderNumber"))).value_or(QStringLiteral("—")));
    pair(QStringLiteral("التاريخ"), formatDate(order.value(QLatin1String("createdAt"))));
    pair(QStringLiteral("الحالة"), statusText(textOf(order.value(QLatin1String("status"))).value_or(QString())));
    const QString paymentStatus = textOf(order.value(QLatin1String("paymentStatus"))).value_or(QString());
    pair(QStringLiteral("الدفع"), paymentStatusText(paymentStatus));
    if (const auto customer = textOf(order.value(QLatin1String("customerName"))))
        pair(QStringLiteral("العميل"), *customer);
    if (const auto phone = textOf(order.value(QLatin1String("customerPhone"))))
        pair(QStringLiteral("الهاتف"), *phone);
    add(Gap { 4 });
    add(Rule {});

    add(Heading { QStringLiteral("البنود") });
    add(Gap { 2 });
    // An entry that is not an object still gives a row, with "—" for its name and 0 for its
    // quantity.
    for (const QJsonValue &entry : order.value(QLatin1String("items")).toArray()) {
        const QJsonObject item = entry.toObject();
        QString name = textOf(item.value(QLatin1String("productName"))).value_or(QStringLiteral("—"));
        if (const auto variant = textOf(item.value(QLatin1String("variantLabel"))))
            name += QLatin1Char(' ') + *variant;
        add(ItemRow { name, ReceiptPdf::quantityText(item), formatMoney(item.value(QLatin1String("lineTotal"))) });
    }
    add(Rule {});

    const double grandTotal = numberOf(order.value(QLatin1String("grandTotal")));
    const double paidTotal = numberOf(order.value(QLatin1String("paidTotal")));
    pair(QStringLiteral("المجموع الفرعي"), formatMoney(order.value(QLatin1String("subtotal"))));
    // Printed only when above zero, like the tax below, so a missing or zero amount leaves no
    // line.
    if (const double discount = numberOf(order.value(QLatin1String("discountTotal"))); discount > 0)
        pair(QStringLiteral("الخصم"), formatMoney(discount));
    if (const double tax = numberOf(order.value(QLatin1String("taxTotal"))); tax > 0)
        pair(QStringLiteral("الضريبة"), formatMoney(tax));
    pair(QStringLiteral("الإجمالي"), formatMoney(grandTotal), true);
    // The paid amount prints whenever it differs from the total, whether less or more. The
    // remainder below depends on the payment status instead: a partial order of 100000 with 60000
    // paid prints 60000 paid and 40000 remaining.
    if (paidTotal != grandTotal)
        pair(QStringLiteral("المدفوع"), formatMoney(paidTotal));
    if (paymentStatus == QLatin1String("partial"))
        pair(QStringLiteral("المتبقّي"), formatMoney(grandTotal - paidTotal));

    // Without payments the whole section is left out, its title and gap included.
    const QJsonArray payments = order.value(QLatin1String("payments")).toArray();
    if (!payments.isEmpty()) {
        add(Gap { 4 });
        add(Heading { QStringLiteral("المدفوعات") });
        for (const QJsonValue &entry : payments) {
            const QJsonObject payment = entry.toObject();
            pair(paymentMethodLabel(textOf(payment.value(QLatin1String("method"))).value_or(QString())),
                formatMoney(payment.value(QLatin1String("amount"))));
        }
    }
    add(Gap { 8 });
    add(Centred { QStringLiteral("شكراً لتعاملكم معنا"), 9, false });
}

// Defaulted here rather than where the class is declared, because destroying the rows needs the
// complete Row type defined above.
ReceiptDocument::~ReceiptDocument() = default;

// The device's margins are zero because the drawing code adds kMargin itself; margins here would
// come on top of that.
QPageLayout ReceiptDocument::pageLayout(QPaintDevice &) const
{
    return QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Lays the rows out again on each call, since text heights depend on the device. The count holds
// for painting on a device with the same metrics.
int ReceiptDocument::pageCount(const QPaintDevice &device) const
{
    return int(pagesOf(measureAll(m_rows, device)).size());
}

void ReceiptDocument::paint(QPainter &painter, QPagedPaintDevice &device) const
{
    const QList<MeasuredRow> measured = measureAll(m_rows, device);
    const QList<QList<int>> pages = pagesOf(measured);
    for (int page = 0; page < pages.size(); ++page) {
        // The device already stands on its first page, so a new one is started only between pages.
        if (page > 0)
            device.newPage();
        // Saved and restored around each page, so that the switch to points starts from the same
        // painter state and does not build up from page to page.
        painter.save();
        pdf::usePoints(painter, device);
        painter.setPen(Qt::black);
        double top = kMargin;
        for (const int index : pages[page]) {
            measured[index].draw(painter, top);
            top += measured[index].height;
        }
        painter.restore();
    }
}

// The arguments are taken by value, so the coroutine's frame owns them and does not depend on the
// caller's objects.
QCoro::Task<QByteArray> ReceiptPdf::build(std::optional<QJsonObject> company, QJsonObject order)
{
    const ReceiptDocument receipt(company, order);
    co_return receipt.toPdf();
}

// Order number "A/12" gives "receipt-A-12.pdf", and a missing number gives "receipt-order.pdf".
// ReceiptDocument cuts the last four characters for its title, so the ending has to keep that
// length.
QString ReceiptPdf::fileName(const QJsonObject &order)
{
    QString number = textOf(order.value(QLatin1String("orderNumber"))).value_or(QStringLiteral("order"));
    // A number is the server's text: keep it from naming a folder or a device.
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1F]"));
    number.replace(unsafe, QStringLiteral("-"));
    return QStringLiteral("receipt-") + number + QStringLiteral(".pdf");
}

QCoro::Task<std::optional<SharedReceipt>> ReceiptPdf::share(std::optional<QJsonObject> company, QJsonObject order)
{
    auto task = share(std::move(company), std::move(order), DocumentOutput::current());
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SharedReceipt>> ReceiptPdf::share(
    std::optional<QJsonObject> company, QJsonObject order, DocumentOutput output)
{
    // Made before the user is asked for a path, so a failure to build the receipt comes up before
    // the chooser opens.
    const QByteArray bytes = ReceiptDocument(company, order).toPdf();
    if (!output.saveChooser)
        throw StateError(QStringLiteral("حفظ الملفات غير متاح"));
    auto choose = output.saveChooser->chooseSavePath(fileName(order), QStringLiteral("PDF (*.pdf)"));
    const std::optional<QString> path = co_await std::move(choose);
    // No path chosen is not an error: none is returned and nothing is written.
    if (!path)
        co_return std::nullopt;
    QSaveFile file(*path);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed or
    // short write leaves an existing file of that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("تعذّر حفظ الملف: ") + file.errorString());
    // The receipt counts as saved even when it cannot be opened. The second field tells whether
    // opening worked, and is false without an opener.
    co_return SharedReceipt { *path, output.opener && output.opener->openFile(*path) };
}

// Uses the unit's own format when the item names one. Otherwise a whole number prints without
// decimals and any other with up to three.
QString ReceiptPdf::quantityText(const QJsonObject &item)
{
    const double quantity = numberOf(item.value(QLatin1String("quantity")));
    const std::optional<QString> unit = textOf(item.value(QLatin1String("unit")));
    QString text;
    if (unit && !unit->isEmpty()) {
        text = formatQuantity(unit, quantity);
    } else if (std::floor(quantity) == quantity && std::abs(quantity) < 1e15) {
        text = QString::number(qint64(quantity));
    } else {
        text = QString::number(quantity, 'f', 3);
        // Zeros go first, then the point, and the point stops the loop from eating into the whole
        // part: 2.5 goes from "2.500" to "2.5", and 9.9999 from "10.000" through "10." to "10".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // Only a quantity of exactly 1 leaves out the unit price; 0.5 and 0 both show it.
    if (quantity != 1)
        text += QStringLiteral(" × ") + formatMoney(item.value(QLatin1String("unitPrice")));
    return text;
}
