/*
 * Takes one sale from an empty or handed-over cart to a written order. m_lines is the state that
 * the cards, the search picker and the scanner change; refresh then brings cards and totals in
 * line with it. load has to end before save does anything. save runs runSave, which freezes the
 * form in a draft, checks it, asks about prescription and credit, and writes the order. Other
 * events run while these coroutines wait, so a line is looked up again by its variant id after a
 * wait. The opener gets its answer through m_saleWritten, even if the form closes during the
 * write.
 */
#include "screens/pos/new_order_screen.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/catalog_reads.h"
#include "data/database.h"
#include "data/outbox.h"
#include "format.h"
#include "screens/pos/new_order_line_card.h"
#include "screens/pos/new_order_sheets.h"
#include "screens/pos/page_hooks.h"
#include "screens/pos/product_picker_sheet.h"
#include "screens/pos/weight_picker_sheet.h"
#include "services/credit_limit.h"
#include "services/printer_service.h"
#include "services/sale_writer.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>

#include <algorithm>
#include <cmath>

using namespace kit;
namespace UxColors = kit::UxColors;

Q_LOGGING_CATEGORY(lcNewOrder, "velmar.pos.order")

using namespace sale_order;

namespace {

// Caps both the scrolled form and the content of the bottom bar, so the two change together.
constexpr int kContentWidth = 760;

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 15, QFont::ExtraBold, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

// Hands the section's layout out through `column` for the caller to fill; the box itself belongs
// to `parent`.
QWidget *section(QWidget *parent, QVBoxLayout *&column)
{
    auto *box = new QWidget(parent);
    column = bareColumn(box, 8);
    return box;
}

void setFieldError(QLineEdit *field, bool error)
{
    // A field that never had the property reads as false here, so it counts as having no error.
    // The early return matters because refreshTotals calls this on each keystroke, and reapplying
    // the style is needed just when the flag flips.
    if (field->property("error").toBool() == error)
        return;
    field->setProperty("error", error);
    field->style()->unpolish(field);
    field->style()->polish(field);
}

// The keys end up in the object names of the mode buttons, for example "mode-walkIn".
QString customerModeKey(CustomerMode mode)
{
    switch (mode) {
    case CustomerMode::walkIn:
        return QStringLiteral("walkIn");
    case CustomerMode::existing:
        return QStringLiteral("existing");
    case CustomerMode::quickNew:
        return QStringLiteral("quickNew");
    }
    return {};
}

// One payment choice: a radio mark, the choice's icon, its label and the line under it.
class PaymentRow final : public QAbstractButton
{
public:
    PaymentRow(const PaymentInfo &info, QWidget *parent) : QAbstractButton(parent), m_info(info)
    {
        setObjectName(QStringLiteral("payment-") + info.key);
        setText(info.label);
        setAccessibleName(info.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(60);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the edge of the rectangle, so the half pixel keeps a 1 px outline
        // inside the widget and on whole pixels. The two further pixels above and below keep the
        // outlines of stacked rows apart.
        const QRectF box = QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5);
        painter.setPen(QPen(isChecked() ? QColor::fromRgba(UxColors::gold) : uxLine(), isChecked() ? 1.5 : 1));
        painter.setBrush(isChecked() ? uxOpacity(UxColors::gold, 0.10) : uxSurface());
        painter.drawRoundedRect(box, 14, 14);
        uxPaintFocusRing(painter, this, box, 14);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Places a slot of `width` at `offset` from the reading start.
        auto slot = [&](int offset, int width) {
            // Painter coordinates start at the left in both directions, so the mirroring is done
            // by hand. In a row 300 px wide, slot(14, 20) starts at 14 from left to right and at
            // 300 - 14 - 20 = 266 from right to left.
            return rtl ? QRect(this->width() - offset - width, 0, width, height()) : QRect(offset, 0, width, height());
        };
        const QRect radio = slot(14, 20);
        const QRectF circle(radio.center().x() - 9, radio.center().y() - 9, 18, 18);
        painter.setPen(QPen(isChecked() ? QColor::fromRgba(UxColors::gold) : uxMutedText(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(UxColors::gold));
            // Taking 4.5 px off each side of the 18 px ring leaves a dot 9 px wide in its middle.
            painter.drawEllipse(circle.adjusted(4.5, 4.5, -4.5, -4.5));
        }
        const QRect icon = slot(44, 24);
        painter.drawPixmap(icon.x(), icon.center().y() - 12,
            Icons::pixmap(m_info.icon, isChecked() ? QColor::fromRgba(UxColors::deepGold) : uxOnSurface(), 24,
                devicePixelRatioF()));
        // The icon's slot ends at 44 + 24 = 68, so the texts begin 12 px after it and stop 12 px
        // before the far edge. The max keeps a very narrow row from giving them a negative width.
        const int start = 80;
        const QRect texts = slot(start, std::max(0, width() - start - 12));
        const auto align = int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine);
        painter.setFont(uxFont(14, QFont::Bold));
        painter.setPen(uxOnSurface());
        painter.drawText(QRect(texts.x(), 8, texts.width(), 24), align,
            painter.fontMetrics().elidedText(m_info.label, Qt::ElideRight, texts.width()));
        painter.setFont(uxFont(12));
        painter.setPen(uxMutedText());
        painter.drawText(QRect(texts.x(), 31, texts.width(), 20), align,
            painter.fontMetrics().elidedText(m_info.subtitle, Qt::ElideRight, texts.width()));
    }

private:
    PaymentInfo m_info;
};

// One amount row of the bottom bar: its caption and the amount at the other end.
QWidget *amountRow(const QString &caption, QLabel *&value, int pixelSize, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The caption is created before the value; bottomBarTexts joins the labels of a row in child
    // order and so reads "caption value".
    auto *label = plainLabel(caption, pixelSize, QFont::Normal, row);
    label->setObjectName(QStringLiteral("caption"));
    layout->addWidget(label);
    layout->addStretch(1);
    value = plainLabel(QString(), pixelSize, QFont::Normal, row);
    value->setObjectName(QStringLiteral("value"));
    value->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(value);
    return row;
}

// Sells, and tells the form's opener as soon as the order is written, whatever has become of the form.
QCoro::Task<sale_writer::SaleResult> sellFor(
    Completer<bool> written, WriteAheadWriter &writer, WriterSession session, QJsonObject order)
{
    // The session and the order are held by value because this coroutine may go on after the form
    // that started it is gone. The writer is a reference and has to outlive the write.
    auto selling = sale_writer::sell(writer, std::move(session), std::move(order));
    sale_writer::SaleResult sold = co_await std::move(selling);
    // Not reached when sell throws. The opener then has no answer yet, which leaves the form free
    // to try again; the form's destructor settles the question if no later attempt succeeds.
    written.complete(true);
    co_return sold;
}

// For a form that has gone: its opener hears that nothing was sold unless the form's last sale was
// written (which it has heard already, or hears when that write ends).
QCoro::Task<> noSaleUnlessWritten(SharedFuture<sale_writer::SaleResult> sale, Completer<bool> written)
{
    // Waiting for the sale first is what keeps the order right: sellFor gives its true before this
    // coroutine goes on to its false.
    try {
        co_await sale;
    } catch (...) {
        // The form said why while it stood.
    }
    written.complete(false);
}

} // namespace

NewOrderScreen::NewOrderScreen(
    AppState &state, std::optional<PosCart> initialCart, NewOrderHooks hooks, QWidget *parent)
    : QWidget(parent), m_state(state), m_initialCart(std::move(initialCart)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("newOrder"));
    setAutoFillBackground(true);
    // Filled in once here so that runSave can call the receipt hook without testing it.
    if (!m_hooks.receipt)
        m_hooks.receipt = maybePrintNewOrderReceipt;
    // The page comes first because onStateChanged and refresh write into its widgets.
    buildPage();
    connect(&m_state, &AppState::changed, this, &NewOrderScreen::onStateChanged);
    onStateChanged();
    refresh();
    connect(&m_state.posCatalog(), &PosCatalogStore::catalogChanged, this, &NewOrderScreen::adoptStoreCatalog);
    adoptStoreCatalog();
    // Started last: before its first wait load compares the cart with m_catalog to decide which
    // variants it has to read itself, so the store's catalog must have been adopted by then.
    spawn(load(), QStringLiteral("sale form: load"));
}

// Both branches see to it that m_saleWritten is answered. openNewOrderScreen waits for it after
// the page's route has ended and would otherwise hang there.
NewOrderScreen::~NewOrderScreen()
{
    // The last holder of a catalog the store has let go of frees it, off this thread.
    releaseOffThread(std::move(m_catalog));
    // A sale still being written answers for itself when its write ends.
    if (m_sale.isValid())
        spawn(noSaleUnlessWritten(m_sale, m_saleWritten), QStringLiteral("sale form: closed"));
    else
        m_saleWritten.complete(false);
}

// ---------------------------------------------------------------------------------------------
// The page

void NewOrderScreen::buildPage()
{
    auto *outer = bareColumn(this, 0);

    const UxBackBar top = uxBackBar(
        this, [this] { RootNavigator::close(this); }, UxBackBarStyle::page);
    QFrame *bar = top.bar;
    QHBoxLayout *barRow = top.row;
    auto *titleLabel = plainLabel(title(), 17, QFont::Bold, bar);
    barRow->addWidget(titleLabel);
    m_onlineMark = new QLabel(bar);
    m_onlineMark->setObjectName(QStringLiteral("onlineMark"));
    barRow->addWidget(m_onlineMark);
    barRow->addStretch(1);
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    // The order of adding matters: refresh picks page 0, the waiting page, while loading and page
    // 1, the form, afterwards.
    m_pages = new QStackedLayout(body);
    m_pages->addWidget(uxWaitingPage(body));

    auto *formPage = new QWidget(body);
    auto *formColumn = bareColumn(formPage, 0);
    const UxCentredScroll form = uxCentredScroll(kContentWidth, QMargins(16, 16, 16, 24), formPage);
    auto *sections = bareColumn(form.content, 22);
    sections->addWidget(buildWarehouseSection());
    sections->addWidget(buildCustomerSection());
    sections->addWidget(buildLinesSection());
    sections->addWidget(buildChargesSection());
    sections->addWidget(buildPaymentSection());
    sections->addStretch(1);
    formColumn->addWidget(form.scroll, 1);
    // Placed outside the scroll area so that the totals and the save button stay in view however
    // long the list of lines is.
    formColumn->addWidget(buildBottomBar());
    m_pages->addWidget(formPage);
    outer->addWidget(body, 1);
}

QWidget *NewOrderScreen::buildWarehouseSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *box = section(this, column);
    column->addWidget(sectionHeading(QStringLiteral("المستودع"), box));
    m_warehouse = new QComboBox(box);
    m_warehouse->setObjectName(QStringLiteral("warehouse"));
    m_warehouse->setAccessibleName(QStringLiteral("المستودع"));
    // `activated` is emitted for the user's choice and not for changes made in code, so load can
    // clear and fill the box without touching m_warehouseId through this handler.
    connect(m_warehouse, &QComboBox::activated, this, [this](int index) {
        const QString id = m_warehouse->itemData(index).toString();
        m_warehouseId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    });
    column->addWidget(m_warehouse);
    return box;
}

QWidget *NewOrderScreen::buildCustomerSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *box = section(this, column);
    column->addWidget(sectionHeading(QStringLiteral("العميل"), box));

    // The button ids are the integer values of CustomerMode. The click handler casts the id back,
    // and refresh finds the button to check with the same number.
    m_modes = new QButtonGroup(this);
    QList<std::tuple<int, QString, QString, QString>> modes;
    for (const auto &[mode, label] : { std::pair(CustomerMode::walkIn, QStringLiteral("نقدي مباشر")),
             std::pair(CustomerMode::existing, QStringLiteral("عميل قائم")),
             std::pair(CustomerMode::quickNew, QStringLiteral("جديد سريع")) })
        modes.append({ int(mode), QStringLiteral("mode-") + customerModeKey(mode), label, QString() });
    QWidget *segments = uxSegments(m_modes, modes, "customerModes", box);
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) {
        const auto mode = CustomerMode(id);
        setCustomerMode(mode);
        // The mode is switched before the picker opens. Closing the picker without a choice
        // therefore leaves the form in this mode, with the customer picked earlier or with none.
        if (mode == CustomerMode::existing)
            spawn(pickExistingCustomer(), QStringLiteral("sale form: customer"));
    });
    column->addWidget(segments);

    // The picked customer.
    m_customerCard = new QFrame(box);
    m_customerCard->setObjectName(QStringLiteral("customerCard"));
    m_customerCard->setProperty("card", true);
    auto *cardRow = new QHBoxLayout(m_customerCard);
    cardRow->setContentsMargins(14, 10, 14, 10);
    cardRow->setSpacing(10);
    auto *person = new QLabel(m_customerCard);
    person->setPixmap(uxIconPixmap(UxIcon::Person, QColor::fromRgba(UxColors::gold), 28));
    cardRow->addWidget(person);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_customerName = plainLabel(QString(), 15, QFont::Bold, m_customerCard);
    m_customerName->setObjectName(QStringLiteral("customerName"));
    names->addWidget(m_customerName);
    m_customerPhone = plainLabel(QString(), 12, QFont::Normal, m_customerCard);
    m_customerPhone->setObjectName(QStringLiteral("customerPhone"));
    m_customerPhone->setProperty("role", "muted");
    // Labels align by their text's own direction; a phone number would sit at the left.
    const Qt::Alignment start = Qt::AlignAbsolute | (QGuiApplication::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    m_customerName->setAlignment(start | Qt::AlignVCenter);
    m_customerPhone->setAlignment(start | Qt::AlignVCenter);
    m_customerPhone->setLayoutDirection(Qt::LeftToRight);
    names->addWidget(m_customerPhone);
    cardRow->addLayout(names, 1);
    auto *change = new UxButton(
        QStringLiteral("تغيير"), [this] { spawn(pickExistingCustomer(), QStringLiteral("sale form: customer")); },
        UxButtonVariant::ghost, UxButtonSize::sm, UxIcon::None, false, false, m_customerCard);
    change->setObjectName(QStringLiteral("changeCustomer"));
    cardRow->addWidget(change);
    column->addWidget(m_customerCard);

    // A quick new customer.
    m_quickFields = new QWidget(box);
    auto *quick = bareColumn(m_quickFields, 6);
    auto addField = [&](QLineEdit *&field, const char *name, const QString &label) {
        auto *caption = new QLabel(label, m_quickFields);
        caption->setTextFormat(Qt::PlainText);
        caption->setProperty("role", "fieldLabel");
        quick->addWidget(caption);
        field = new QLineEdit(m_quickFields);
        field->setObjectName(QLatin1String(name));
        field->setAccessibleName(label);
        caption->setBuddy(field);
        quick->addWidget(field);
    };
    addField(m_nameField, "quickName", QStringLiteral("الاسم"));
    addField(m_phoneField, "quickPhone", QStringLiteral("الهاتف (اختياري)"));
    m_phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phoneField->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(m_quickFields);
    return box;
}

QWidget *NewOrderScreen::buildLinesSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *box = section(this, column);
    m_linesHeading = sectionHeading(QString(), box);
    column->addWidget(m_linesHeading);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *search = new UxButton(
        QStringLiteral("إضافة بحث"), [this] { spawn(addBySearch(), QStringLiteral("sale form: search")); },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::Add, true, false, box);
    search->setObjectName(QStringLiteral("addBySearch"));
    auto *scan = new UxButton(
        QStringLiteral("مسح"), [this] { spawn(addByScan(), QStringLiteral("sale form: scan")); },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::Scanner, true, false, box);
    scan->setObjectName(QStringLiteral("addByScan"));
    // Both buttons are kept as anchors for syncCards: the Tab chain through the cards starts after
    // the scan button, and the search button takes the focus when the last line goes.
    m_addBySearch = search;
    m_addByScan = scan;
    buttons->addWidget(search, 1);
    buttons->addWidget(scan, 1);
    column->addLayout(buttons);
    m_noLines = plainLabel(QStringLiteral("أضف منتجات لبدء البيع"), 13, QFont::Normal, box);
    m_noLines->setObjectName(QStringLiteral("noLines"));
    m_noLines->setProperty("role", "muted");
    m_noLines->setAlignment(Qt::AlignCenter);
    m_noLines->setMinimumHeight(56);
    column->addWidget(m_noLines);
    // Holds nothing but the cards, which syncCards keeps in the order of m_lines, so a position in
    // this layout is also the index of a line.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(10);
    column->addLayout(m_cardsLayout);
    return box;
}

QWidget *NewOrderScreen::buildChargesSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *box = section(this, column);
    column->addWidget(sectionHeading(QStringLiteral("الخصم والضريبة"), box));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto addField = [&](QLineEdit *&field, const char *name, const QString &label) {
        auto *holder = new QVBoxLayout;
        holder->setSpacing(4);
        auto *caption = new QLabel(label, box);
        caption->setTextFormat(Qt::PlainText);
        caption->setProperty("role", "fieldLabel");
        holder->addWidget(caption);
        // The starting "0" is given before textChanged is connected below. refreshTotals uses the
        // partial payment field and the bottom bar, which are built after this section, so it must
        // not run yet.
        field = new QLineEdit(QStringLiteral("0"), box);
        field->setObjectName(QLatin1String(name));
        field->setAccessibleName(label);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field->setLayoutDirection(Qt::LeftToRight);
        caption->setBuddy(field);
        holder->addWidget(field);
        row->addLayout(holder, 1);
        connect(field, &QLineEdit::textChanged, this, [this] { refreshTotals(); });
    };
    addField(m_discountField, "discount", QStringLiteral("خصم"));
    addField(m_taxField, "tax", QStringLiteral("ضريبة"));
    column->addLayout(row);
    return box;
}

QWidget *NewOrderScreen::buildPaymentSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *box = section(this, column);
    column->addWidget(sectionHeading(QStringLiteral("طريقة الدفع"), box));
    m_payments = new QButtonGroup(this);
    for (const PaymentChoice choice : kPaymentChoices) {
        auto *row = new PaymentRow(paymentInfo(choice), box);
        // The group keeps the rows exclusive, and the id is the integer value of the choice, which
        // the click handler and refresh both rely on.
        m_payments->addButton(row, int(choice));
        column->addWidget(row);
    }
    connect(m_payments, &QButtonGroup::idClicked, this, [this](int id) { setPaymentChoice(PaymentChoice(id)); });
    m_partialBox = new QWidget(box);
    auto *partial = new QVBoxLayout(m_partialBox);
    partial->setContentsMargins(0, 4, 0, 0);
    partial->setSpacing(4);
    m_partialLabel = new QLabel(m_partialBox);
    m_partialLabel->setObjectName(QStringLiteral("partialLabel"));
    m_partialLabel->setTextFormat(Qt::PlainText);
    m_partialLabel->setProperty("role", "fieldLabel");
    partial->addWidget(m_partialLabel);
    m_partialField = new QLineEdit(m_partialBox);
    m_partialField->setObjectName(QStringLiteral("partial"));
    m_partialField->setAccessibleName(QStringLiteral("المبلغ المدفوع"));
    m_partialField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_partialField->setLayoutDirection(Qt::LeftToRight);
    m_partialLabel->setBuddy(m_partialField);
    partial->addWidget(m_partialField);
    connect(m_partialField, &QLineEdit::textChanged, this, [this] { refreshTotals(); });
    column->addWidget(m_partialBox);
    return box;
}

QWidget *NewOrderScreen::buildBottomBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The id selector confines the background and the border to the bar; a rule without a selector
    // would reach its child widgets too.
    bar->setStyleSheet(QStringLiteral("#bottomBar { background: %1; border-top: 1px solid %2; }")
                           .arg(uxSurface().name(), uxLine().name()));
    markBottomBar(bar);
    auto *centre = new QHBoxLayout(bar);
    centre->setContentsMargins(16, 10, 16, 12);
    auto *content = new QWidget(bar);
    content->setMaximumWidth(kContentWidth);
    auto *column = bareColumn(content, 4);

    m_chargeRows = new QWidget(content);
    auto *charges = new QVBoxLayout(m_chargeRows);
    charges->setContentsMargins(0, 0, 0, 2);
    charges->setSpacing(0);
    // The subtotal has to stay the first item of this layout, because bottomBarTexts fetches it as
    // item 0.
    charges->addWidget(amountRow(QStringLiteral("المجموع"), m_subtotalValue, 13, m_chargeRows));
    m_discountRow = amountRow(QStringLiteral("الخصم"), m_discountValue, 13, m_chargeRows);
    charges->addWidget(m_discountRow);
    m_taxRow = amountRow(QStringLiteral("الضريبة"), m_taxValue, 13, m_chargeRows);
    charges->addWidget(m_taxRow);
    column->addWidget(m_chargeRows);

    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(plainLabel(QStringLiteral("الإجمالي:"), 16, QFont::Bold, content));
    totalRow->addStretch(1);
    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(0);
    m_totalValue = plainLabel(QString(), 21, QFont::ExtraBold, content);
    m_totalValue->setObjectName(QStringLiteral("grandTotal"));
    m_totalValue->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    amounts->addWidget(m_totalValue);
    m_usdValue = plainLabel(QString(), 12, QFont::Normal, content);
    m_usdValue->setObjectName(QStringLiteral("usdTotal"));
    m_usdValue->setProperty("role", "muted");
    m_usdValue->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    amounts->addWidget(m_usdValue);
    totalRow->addLayout(amounts);
    column->addLayout(totalRow);

    m_debtRow = new QWidget(content);
    auto *debt = new QHBoxLayout(m_debtRow);
    debt->setContentsMargins(0, 0, 0, 0);
    debt->addWidget(plainLabel(QStringLiteral("سيُصبح ديناً:"), 13, QFont::Bold, m_debtRow));
    debt->addStretch(1);
    m_debtBadge = new UxBadge(QString(), UxTone::warning, UxIcon::None, m_debtRow);
    m_debtBadge->setObjectName(QStringLiteral("debt"));
    debt->addWidget(m_debtBadge);
    column->addWidget(m_debtRow);

    m_walkInWarning = new QWidget(content);
    m_walkInWarning->setObjectName(QStringLiteral("walkInDebtWarning"));
    auto *warning = new QHBoxLayout(m_walkInWarning);
    warning->setContentsMargins(0, 2, 0, 2);
    warning->setSpacing(6);
    auto *mark = new QLabel(m_walkInWarning);
    mark->setPixmap(uxIconPixmap(UxIcon::Warning, QColor::fromRgba(UxColors::amber), 18));
    warning->addWidget(mark, 0, Qt::AlignTop);
    auto *warningText = plainLabel(
        QStringLiteral("بيع بالدين بدون عميل مرتبط — لن تتمكن من تتبّع المستحقّ"), 12, QFont::Bold, m_walkInWarning);
    warningText->setWordWrap(true);
    warningText->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(0xFFB7791F).name()));
    warning->addWidget(warningText, 1);
    column->addWidget(m_walkInWarning);

    m_saveButton = UxButton::cta(
        QStringLiteral("حفظ البيع"), [this] { spawn(save(), QStringLiteral("sale form: save")); }, UxIcon::Check, true,
        false, content);
    m_saveButton->setObjectName(QStringLiteral("save"));
    column->addSpacing(4);
    column->addWidget(m_saveButton);
    centre->addWidget(content, 1);
    return bar;
}

void NewOrderScreen::onStateChanged()
{
    const bool online = m_state.isOnline();
    m_onlineMark->setPixmap(Icons::pixmap(online ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"),
        QColor::fromRgba(online ? UxColors::green : UxColors::amber), 22, devicePixelRatioF()));
    m_onlineMark->setToolTip(online ? QStringLiteral("متصل") : QStringLiteral("غير متصل"));
    // refresh sets this as well, since the end of loading is a change of the form and does not
    // arrive through AppState::changed.
    m_onlineMark->setVisible(!m_loading);
}

// Brings the whole page in line with the members and may be called at any time after buildPage.
// Code that changes the lines, the customer or the payment choice ends with it; a price edit goes
// to refreshTotals alone.
void NewOrderScreen::refresh()
{
    m_pages->setCurrentIndex(m_loading ? 0 : 1);
    m_onlineMark->setVisible(!m_loading);
    // setChecked emits no idClicked, so marking the current mode and payment here does not run
    // their click handlers again.
    if (QAbstractButton *mode = m_modes->button(int(m_customerMode)))
        mode->setChecked(true);
    if (QAbstractButton *payment = m_payments->button(int(m_paymentChoice)))
        payment->setChecked(true);
    refreshCustomer();
    syncCards();
    m_linesHeading->setText(QStringLiteral("البنود (%1)").arg(m_lines.size()));
    m_noLines->setVisible(m_lines.isEmpty());
    m_partialBox->setVisible(m_paymentChoice == PaymentChoice::partial);
    m_saveButton->setLabel(m_saving ? QStringLiteral("جارٍ الحفظ…") : QStringLiteral("حفظ البيع"));
    m_saveButton->setBusy(m_saving);
    refreshTotals();
}

void NewOrderScreen::refreshCustomer()
{
    // m_customer survives a switch to another mode, so the mode has to be tested as well as the
    // customer.
    const bool showCard = m_customerMode == CustomerMode::existing && m_customer;
    m_customerCard->setVisible(showCard);
    if (showCard) {
        const QString name = m_customer->value(QStringLiteral("name")).toString();
        const QString phone = m_customer->value(QStringLiteral("phone")).toString();
        m_customerName->setText(name.isEmpty() ? QStringLiteral("—") : name);
        m_customerPhone->setText(phone);
        m_customerPhone->setVisible(!phone.isEmpty());
    }
    m_quickFields->setVisible(m_customerMode == CustomerMode::quickNew);
}

// Matches the cards to m_lines by variant id: cards without a line go, lines without a card get
// one, and the rest are reused. Reuse keeps the focus and half-typed price text, which rebuilding
// the list would lose.
void NewOrderScreen::syncCards()
{
    QSet<QString> present;
    for (const Line &line : std::as_const(m_lines))
        present.insert(line.variantId);
    // A line that goes while the focus is on it hands the focus to the line that takes its place.
    std::optional<int> focusedGone;
    // Read before cards are removed, because hiding a focused card moves the focus elsewhere and
    // taking cards out shifts the positions.
    QWidget *focus = QApplication::focusWidget();
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        auto *card = qobject_cast<NewOrderLineCard *>(m_cardsLayout->itemAt(i)->widget());
        if (card && focus && card->isAncestorOf(focus) && !present.contains(card->variantId()))
            focusedGone = i;
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!present.contains(it.key())) {
            m_cardsLayout->removeWidget(it.value());
            it.value()->hide();
            // Deletion is deferred because this often runs inside a signal of the very card that
            // goes, such as removeRequested from its button or key handler.
            it.value()->deleteLater();
            // Forgotten together with the card, or the same product added again later would begin
            // with a marked price.
            m_badPrices.remove(it.key());
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        NewOrderLineCard *card = m_cards.value(line.variantId);
        if (!card) {
            card = new NewOrderLineCard(line, m_linesHeading->parentWidget());
            // The handlers keep the id and not the line or its index, since both can change
            // whenever m_lines does.
            const QString id = line.variantId;
            connect(card, &NewOrderLineCard::removeRequested, this, [this, id] { removeLine(id); });
            connect(card, &NewOrderLineCard::stepRequested, this, [this, id](int delta) { changeQuantity(id, delta); });
            connect(card, &NewOrderLineCard::weightRequested, this,
                [this, id] { spawn(editWeight(id), QStringLiteral("sale form: weight")); });
            connect(card, &NewOrderLineCard::priceEdited, this,
                [this, id](const QString &text) { onPriceEdited(id, text); });
            m_cards.insert(line.variantId, card);
        }
        card->setLine(line);
        card->setPriceError(m_badPrices.contains(line.variantId));
        // Positions before i are already right, so each card is moved once at most. When a line
        // goes from first to last, A, B, C has to become B, C, A: B moves to 0, C moves to 1, and
        // A is then in place. A new card has index -1 and enters the layout the same way.
        if (m_cardsLayout->indexOf(card) != i) {
            m_cardsLayout->removeWidget(card);
            m_cardsLayout->insertWidget(i, card);
        }
        // A child made after its parent is on screen stays hidden until it is shown.
        card->show();
    }

    // Cards come after the page was built, so Tab would reach them after the save. The lines stand
    // between the add buttons and the discount, and Tab follows them there.
    QWidget *previous = m_addByScan;
    for (const Line &line : std::as_const(m_lines)) {
        for (QWidget *stop : m_cards.value(line.variantId)->focusStops()) {
            setTabOrder(previous, stop);
            previous = stop;
        }
    }
    setTabOrder(previous, m_discountField);

    if (focusedGone) {
        QWidget *next = m_addBySearch;
        if (!m_lines.isEmpty()) {
            const Line &taking = m_lines[std::min<qsizetype>(*focusedGone, m_lines.size() - 1)];
            next = m_cards.value(taking.variantId)->focusStops().first();
        }
        next->setFocus(Qt::OtherFocusReason);
    }
}

// A discount or tax that cannot be read counts as 0 here. refreshTotals marks such a field, and
// draft passes its raw text on, so the checks before a sale see what was typed and not this 0.
sale_order::Totals NewOrderScreen::totals() const
{
    return computeTotals(
        m_lines, readCharge(m_discountField->text()).value_or(0), readCharge(m_taxField->text()).value_or(0));
}

double NewOrderScreen::debtShown() const
{
    return sale_order::debtShown(m_paymentChoice, totals().grandTotal, readAmount(m_partialField->text()));
}

// Runs on each keystroke in the charge and partial fields as well as at the end of refresh, and
// changes no sale data, just what is shown.
void NewOrderScreen::refreshTotals()
{
    const Totals sums = totals();
    setFieldError(m_discountField, !readCharge(m_discountField->text()));
    setFieldError(m_taxField, !readCharge(m_taxField->text()));
    // An empty paid amount is not marked as an error; text that does not read as an amount is.
    const QString partialText = m_partialField->text().trimmed();
    setFieldError(m_partialField, !partialText.isEmpty() && !readAmount(partialText));

    m_chargeRows->setVisible(sums.discount > 0 || sums.tax > 0);
    m_subtotalValue->setText(formatMoney(sums.subtotal));
    m_discountRow->setVisible(sums.discount > 0);
    // A left-to-right mark first: a text with no letters takes the page's direction and would put the
    // minus sign after the number.
    m_discountValue->setText(QChar(0x200E) + QStringLiteral("-") + formatMoney(sums.discount));
    m_taxRow->setVisible(sums.tax > 0);
    m_taxValue->setText(formatMoney(sums.tax));
    m_totalValue->setText(formatMoney(sums.grandTotal) + QStringLiteral(" ل.س"));
    // The rate divides the total below, so a missing, infinite, NaN, zero or negative one hides
    // the dollar line. A total of 150000 at a selling rate of 15000 comes to 10 dollars.
    const bool usd = m_rate && std::isfinite(m_rate->sell) && m_rate->sell > 0;
    m_usdValue->setVisible(usd);
    if (usd)
        m_usdValue->setText(QStringLiteral("≈ ") + formatUsd(sums.grandTotal / m_rate->sell));
    const double debt = debtShown();
    m_debtRow->setVisible(debt > 0);
    m_debtBadge->setLabel(formatMoney(debt));
    // Debt alone does not raise the warning: the sale must also be a walk-in one, with no customer
    // to owe it, and be paid partly or later.
    m_walkInWarning->setVisible(debt > 0 && m_customerMode == CustomerMode::walkIn
        && (m_paymentChoice == PaymentChoice::partial || m_paymentChoice == PaymentChoice::deferred));
    m_partialLabel->setText(
        QStringLiteral("المبلغ المدفوع (الإجمالي: ") + formatMoney(sums.grandTotal) + QStringLiteral(")"));
    // A price edit comes here without a full refresh, so the line totals are renewed at this
    // point. setLine leaves a price field alone when it already reads as the line's price, so
    // typing goes on undisturbed.
    for (const Line &line : std::as_const(m_lines)) {
        if (NewOrderLineCard *card = m_cards.value(line.variantId))
            card->setLine(line);
    }
}

// Gathers the shown texts of the bar from top to bottom. It tests isHidden and not isVisible, so
// the answer follows what refreshTotals decided even when the window itself is not on screen.
QStringList NewOrderScreen::bottomBarTexts() const
{
    QStringList texts;
    auto rowTexts = [&](QWidget *row) {
        if (row->isHidden())
            return;
        const QList<QLabel *> labels = row->findChildren<QLabel *>();
        QString line;
        for (QLabel *label : labels) {
            if (!label->text().isEmpty())
                line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + label->text();
        }
        texts << line;
    };
    if (!m_chargeRows->isHidden()) {
        rowTexts(m_chargeRows->layout()->itemAt(0)->widget());
        rowTexts(m_discountRow);
        rowTexts(m_taxRow);
    }
    texts << QStringLiteral("الإجمالي: ") + m_totalValue->text();
    if (!m_usdValue->isHidden())
        texts << m_usdValue->text();
    if (!m_debtRow->isHidden())
        texts << QStringLiteral("سيُصبح ديناً: ") + m_debtBadge->label();
    // The warning row has two labels, the icon and then the text, so the last one carries the
    // words.
    if (!m_walkInWarning->isHidden())
        texts << m_walkInWarning->findChildren<QLabel *>().last()->text();
    texts << m_saveButton->label();
    return texts;
}

NewOrderLineCard *NewOrderScreen::cardOf(const QString &variantId) const
{
    return m_cards.value(variantId);
}

void NewOrderScreen::setCustomerMode(CustomerMode mode)
{
    m_customerMode = mode;
    refresh();
}

void NewOrderScreen::setPaymentChoice(PaymentChoice choice)
{
    m_paymentChoice = choice;
    refresh();
}

void NewOrderScreen::snack(const QString &text)
{
    kit::showBar(this, text);
}

// ---------------------------------------------------------------------------------------------
// Loading

PageTask<> NewOrderScreen::load()
{
    AppDatabase &db = m_state.db();
    // The cart's variants the till's catalog does not hold: all of them while the store has read none,
    // else those met since its read (a code scanned at the till that the cache had and the catalog did
    // not yet). Only their products are read, with their variants.
    QStringList unheld;
    if (m_initialCart) {
        for (const PosCart::Line &entry : m_initialCart->lines()) {
            if (!m_catalog.variant(entry.variantId))
                unheld.append(entry.variantId);
        }
    }
    // The reads are started together and awaited one after another below, so they need not wait
    // for each other to begin.
    auto warehousesTask = db.warehouses();
    auto rateTask = loadStoredRate(db);
    auto prescriptionTask = db.prescriptionRequiredProductIds();
    std::optional<QCoro::Task<ProductsPart>> partTask;
    if (!unheld.isEmpty())
        partTask.emplace(readProductsOfVariants(db, unheld));
    QList<CachedWarehouse> warehouses = co_await std::move(warehousesTask);
    const std::optional<RatePair> rate = co_await std::move(rateTask);
    QSet<QString> prescription = co_await std::move(prescriptionTask);
    if (partTask) {
        const ProductsPart part = co_await std::move(*partTask);
        // Must come before the lines are built: the lookups below fall back on m_read for what the
        // catalog lacks.
        keepRead(part);
    }

    QList<Line> lines;
    bool unpriced = false;
    if (m_initialCart) {
        for (const PosCart::Line &entry : m_initialCart->lines()) {
            // A cart entry is its variant's product, when that product is active; otherwise it is left out.
            std::optional<CachedVariant> variant = m_catalog.variant(entry.variantId);
            if (!variant)
                variant = m_read.variant(entry.variantId);
            const std::optional<CachedProduct> product
                = variant ? productById(variant->productId) : std::optional<CachedProduct>();
            // Written as a negated comparison so that a quantity that is not a number is left out
            // along with zero and negative ones.
            if (!product || !(entry.quantity > 0))
                continue;
            // An item without a price is skipped and remembered in `unpriced`; the other items
            // still come in, and one message at the end covers however many were skipped.
            const std::optional<double> price = posSellPriceSyp(*product, rate, variant->priceOverride);
            if (!price) {
                unpriced = true;
                continue;
            }
            lines.append(lineFor(*product, *variant, *price, entry.quantity));
        }
    }

    // Nothing waits from here to the refresh, so warehouses, rate and lines appear together when
    // the waiting page gives way to the form.
    m_warehouses = std::move(warehouses);
    m_rate = rate;
    m_prescriptionProductIds = std::move(prescription);
    m_warehouseId.reset();
    for (const CachedWarehouse &warehouse : std::as_const(m_warehouses)) {
        if (warehouse.isDefault) {
            m_warehouseId = warehouse.id;
            break;
        }
    }
    // Without a default the first warehouse is taken, and with an empty list the id stays unset,
    // in which case pickSerials does nothing.
    if (!m_warehouseId && !m_warehouses.isEmpty())
        m_warehouseId = m_warehouses.first().id;
    m_warehouse->clear();
    for (const CachedWarehouse &warehouse : std::as_const(m_warehouses))
        m_warehouse->addItem(warehouse.name, warehouse.id);
    if (m_warehouseId)
        m_warehouse->setCurrentIndex(m_warehouse->findData(*m_warehouseId));
    m_lines = std::move(lines);
    m_loading = false;
    refresh();
    // A dollar-priced item is never sold at a made-up price while no usable rate is known.
    if (unpriced)
        snack(noUsableRateMessage());
    emit loaded();
}

void NewOrderScreen::adoptStoreCatalog()
{
    const PosCatalogStore &store = m_state.posCatalog();
    // A store that let go of its catalog leaves the form with the one it had.
    if (!store.hasCatalog())
        return;
    // The new catalog is in place before the old one is handed over for release. Lines already on
    // the form keep the name and price they were made with; later lookups use the new catalog.
    releaseOffThread(std::exchange(m_catalog, store.catalog()));
}

// Stores in m_read what the catalog does not hold. If a read brings products P1 and P2 and the
// catalog has P1, just P2 is kept.
void NewOrderScreen::keepRead(const ProductsPart &part)
{
    // Products the catalog holds are taken from it, as every other line's.
    ProductsPart kept;
    for (qsizetype i = 0; i < part.rows.products.size(); ++i) {
        const CachedProduct &product = part.rows.products[i];
        if (m_catalog.product(product.id))
            continue;
        // Products, row ids and folded texts are parallel lists, so the three are appended for the
        // same index and stay in step.
        kept.rows.products.append(product);
        kept.rows.rowids.append(part.rows.rowids.value(i));
        kept.rows.folded.append(part.rows.folded.value(i));
    }
    for (auto it = part.variantsByProduct.cbegin(); it != part.variantsByProduct.cend(); ++it) {
        // Tested apart from the products, because the catalog may hold a product and yet lack its
        // variants.
        if (!m_catalog.hasVariantsOf(it.key()))
            kept.variantsByProduct.insert(it.key(), *it);
    }
    if (!kept.rows.products.isEmpty() || !kept.variantsByProduct.isEmpty())
        mergeProducts(m_read, kept);
}

// ---------------------------------------------------------------------------------------------
// Lines

std::optional<CachedProduct> NewOrderScreen::productById(const QString &id) const
{
    // The catalog goes first, so a product that was read for this form is taken from the catalog
    // as soon as that holds it.
    if (std::optional<CachedProduct> held = m_catalog.product(id))
        return held;
    return m_read.product(id);
}

// Falls back on standByProduct, so callers get a product to work with even when neither the
// catalog nor m_read knows the id.
CachedProduct NewOrderScreen::productFor(const CachedVariant &variant) const
{
    const std::optional<CachedProduct> product = productById(variant.productId);
    return product ? *product : standByProduct(variant.productId);
}

// Returns -1 when no line has the variant. Callers ask again after a co_await, because lines can
// be added, moved or removed in the meantime.
qsizetype NewOrderScreen::lineIndex(const QString &variantId) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].variantId == variantId)
            return i;
    }
    return -1;
}

void NewOrderScreen::changeQuantity(const QString &variantId, int delta)
{
    const qsizetype index = lineIndex(variantId);
    if (index < 0)
        return;
    Line &line = m_lines[index];
    // `delta` is +1 or -1 from the card and is scaled by the line's step. With a step of 1, minus
    // on a quantity of 1 gives 0, and the line is removed instead of staying at zero.
    const double quantity = steppedQuantity(line.quantity, delta * cardStep(line));
    if (quantity > 0)
        line.quantity = quantity;
    else
        m_lines.removeAt(index);
    refresh();
}

void NewOrderScreen::removeLine(const QString &variantId)
{
    const qsizetype index = lineIndex(variantId);
    if (index < 0)
        return;
    m_lines.removeAt(index);
    refresh();
}

void NewOrderScreen::onPriceEdited(const QString &variantId, const QString &text)
{
    const qsizetype index = lineIndex(variantId);
    if (index < 0)
        return;
    // Text that is not a price leaves the last valid one on the line and marks the field.
    if (const std::optional<double> price = readAmount(text)) {
        m_lines[index].unitPrice = *price;
        m_badPrices.remove(variantId);
    } else {
        m_badPrices.insert(variantId);
    }
    // The flag has to reach the card before refreshTotals, which calls setLine. With the flag set,
    // setLine leaves text such as "abc" in the field; without it the last valid price would be
    // written over the typing.
    if (NewOrderLineCard *card = m_cards.value(variantId))
        card->setPriceError(m_badPrices.contains(variantId));
    refreshTotals();
}

PageTask<> NewOrderScreen::editWeight(QString variantId)
{
    const qsizetype index = lineIndex(variantId);
    if (index < 0)
        co_return;
    // A copy, because m_lines may change while the picker is open and a reference into it would
    // dangle.
    const Line line = m_lines[index];
    // The line keeps the product's own unit; the picker speaks kilograms or litres.
    auto task = pickWeight(this, line.productName, line.unit, kilogramsOrLitres(line.unit, line.quantity));
    const std::optional<double> picked = co_await std::move(task);
    if (!picked)
        co_return;
    // The line may have been removed while the picker was open, in which case the picked weight is
    // dropped.
    const qsizetype now = lineIndex(variantId);
    if (now < 0)
        co_return;
    // The pick replaces the quantity and is not added to it. For a product kept in grams, 500
    // opens the picker at 0.5, and choosing 0.75 stores 750.
    m_lines[now].quantity = quantityInProductUnit(line.unit, *picked);
    refresh();
}

PageTask<> NewOrderScreen::addBySearch()
{
    PickProductOptions options;
    options.store = &m_state.posCatalog();
    options.rate = m_rate;
    options.showPrice = true;
    // A keyboard scanner typing into the picker's search adds its code as the camera scanner does.
    options.onCode = typedCodeHook();
    auto task = pickProduct(this, m_state.db(), options);
    const std::optional<CachedVariant> variant = co_await std::move(task);
    if (!variant)
        co_return;
    auto adding = addVariant(*variant);
    co_await std::move(adding);
}

// Puts a chosen variant on the form. Goods tracked by serial number go to pickSerials, counted
// goods gain 1, and weighed goods gain their default quantity or, without one, open the weight
// picker.
PageTask<> NewOrderScreen::addVariant(CachedVariant variant)
{
    if (!productById(variant.productId)) {
        // Chosen from a page of matches read while the till's catalog was not held: its product is read.
        auto reading = readProductsPart(m_state.db(), QStringList { variant.productId });
        const ProductsPart part = co_await std::move(reading);
        keepRead(part);
    }
    const CachedProduct product = productFor(variant);
    const std::optional<double> price = posSellPriceSyp(product, m_rate, variant.priceOverride);
    // Checked before anything is asked or changed, so goods without a price open no picker and
    // leave the lines as they were.
    if (!price) {
        snack(unsellableMessage(product, m_rate, variant.priceOverride));
        co_return;
    }
    if (product.trackingMode == QLatin1String("serial")) {
        auto picking = pickSerials(product, variant, *price);
        co_await std::move(picking);
        co_return;
    }
    const bool weighed = isWeighedUnit(product.unitOfMeasure);
    // A default quantity is a usable step just when it is positive and finite. With 0.25, choosing
    // the same product three times gives 0.25, 0.5 and 0.75 without a question.
    const std::optional<double> step
        = weighed && product.defaultQuantity && *product.defaultQuantity > 0 && std::isfinite(*product.defaultQuantity)
        ? product.defaultQuantity
        : std::nullopt;
    // A line that is already there keeps its unit price, which the cashier may have edited; the
    // price worked out above goes on a new line.
    const qsizetype index = lineIndex(variant.id);
    if (index >= 0) {
        if (!weighed) {
            m_lines[index].quantity += 1;
        } else if (step) {
            m_lines[index].quantity = steppedQuantity(m_lines[index].quantity, *step);
        } else {
            // With no default quantity to add, choosing the product again opens the weight of its
            // line for editing, and the new weight replaces the old.
            auto editing = editWeight(variant.id);
            co_await std::move(editing);
            co_return;
        }
        refresh();
        co_return;
    }
    double quantity = 1;
    if (weighed) {
        if (step) {
            quantity = *step;
        } else {
            auto task = pickWeight(this, product.name, product.unitOfMeasure);
            const std::optional<double> picked = co_await std::move(task);
            if (!picked)
                co_return;
            quantity = quantityInProductUnit(product.unitOfMeasure, *picked);
        }
    }
    if (const qsizetype again = lineIndex(variant.id); again >= 0) {
        // Added meanwhile (from the scanner): the weighed amount joins that line.
        m_lines[again].quantity = steppedQuantity(m_lines[again].quantity, quantity);
    } else {
        m_lines.append(lineFor(product, variant, *price, quantity));
    }
    refresh();
}

PageTask<> NewOrderScreen::pickSerials(CachedProduct product, CachedVariant variant, double price)
{
    // Serial numbers are read for one warehouse, so without one there is nothing to offer.
    if (!m_warehouseId)
        co_return;
    auto read = m_state.db().availableSerials(variant.id, *m_warehouseId);
    const QList<CachedSerial> available = co_await std::move(read);
    if (available.isEmpty()) {
        snack(QStringLiteral("لا توجد قطع متاحة لهذا المنتج"));
        co_return;
    }
    QStringList preselected;
    // The numbers already on the line start out selected, so what the picker returns is the full
    // new set and not an addition.
    if (const qsizetype index = lineIndex(variant.id); index >= 0)
        preselected = m_lines[index].serialNumbers;
    auto sheet = showSerialPicker(this, product.name, available, preselected);
    const std::optional<QStringList> picked = co_await std::move(sheet);
    if (!picked)
        co_return;
    // The old line is dropped and a new one appended, so an empty pick removes the product from
    // the sale. The quantity is the number of serials: three picked numbers make a quantity of 3.
    m_lines.removeIf([&](const Line &line) { return line.variantId == variant.id; });
    if (!picked->isEmpty()) {
        Line line = lineFor(product, variant, price, double(picked->size()));
        line.trackingMode = QStringLiteral("serial");
        line.serialNumbers = *picked;
        m_lines.append(line);
    }
    refresh();
}

PageTask<> NewOrderScreen::addByScan()
{
    const ScannerSetup setup = m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    // Shared between this coroutine and the hook given to the scanner, since either may outlast
    // the other.
    auto requested = std::make_shared<bool>(false);
    auto scanner = scanContinuous(scanHook(1), quickSaleHook(requested), scanHook(-1), setup);
    co_await std::move(scanner);
    refresh();
    // Read after the scanner has closed, so the sheets and messages of save do not open over it.
    if (*requested) {
        auto saving = save();
        co_await std::move(saving);
    }
}

std::function<QCoro::Task<std::optional<ScanFeedback>>(QString code)> NewOrderScreen::typedCodeHook()
{
    // The guarded pointer turns null when the form is destroyed, so a code typed after that gets
    // the empty answer given as the last argument and the form is not touched.
    return [page = QPointer<NewOrderScreen>(this)](QString code) {
        return onPage(
            page, [&](NewOrderScreen *screen) { return screen->applyCode(code, 1, true); },
            std::optional<ScanFeedback>());
    };
}

// The scanner may outlive the form by a moment: a code it reads then is not found, and a quick sale
// asked then is no refusal.
BarcodeScannerScreen::OnScan NewOrderScreen::scanHook(int delta)
{
    // `delta` is a direction: 1 adds and -1 takes away. How much one scan moves comes from
    // scanStep and depends on the product.
    return [page = QPointer<NewOrderScreen>(this), delta](QString code) {
        return onPage(
            page, [&](NewOrderScreen *screen) { return screen->applyBarcodeDelta(code, delta); },
            ScanFeedback { false, QStringLiteral("غير موجود: ") + code, std::nullopt });
    };
}

BarcodeScannerScreen::OnQuickSale NewOrderScreen::quickSaleHook(std::shared_ptr<bool> requested)
{
    return [page = QPointer<NewOrderScreen>(this), requested] {
        return onPage(
            page, [&](NewOrderScreen *screen) { return screen->quickSaleStep(requested); }, std::optional<QString>());
    };
}

// The scanner's quick-sale button sells through this form's own save, with all its checks, once the
// scanner has closed.
PageTask<std::optional<QString>> NewOrderScreen::quickSaleStep(std::shared_ptr<bool> requested)
{
    // A returned text is a refusal for the scanner to show, while an empty result means the
    // request was accepted.
    if (m_lines.isEmpty())
        co_return QStringLiteral("أضف بنداً واحداً على الأقل");
    *requested = true;
    co_return std::nullopt;
}

PageTask<ScanFeedback> NewOrderScreen::applyBarcodeDelta(QString code, int delta)
{
    auto applying = applyCode(code, delta, false);
    const std::optional<ScanFeedback> answer = co_await std::move(applying);
    // With `typed` false applyCode answers an unknown code itself, so the fallback just turns the
    // optional into a plain value.
    co_return answer.value_or(ScanFeedback { false, QStringLiteral("غير موجود: ") + code, std::nullopt });
}

// Resolves a code to one variant and then adds or removes one step of it. An empty result is given
// for a typed code that matches nothing, which tells the caller that the text is not a code; a
// scanned one gets a "not found" answer.
PageTask<std::optional<ScanFeedback>> NewOrderScreen::applyCode(QString code, int delta, bool typed)
{
    // One read on the reading connection: the code's variants, else its product, with that product's
    // rows (its variants), which the till's catalog may not hold yet.
    const ScanFeedback notFound { false, QStringLiteral("غير موجود: ") + code, std::nullopt };
    auto lookup = lookUpCode(m_state.db(), code, true);
    const CodeLookup found = co_await std::move(lookup);
    std::optional<CachedVariant> variant;
    // A code that matches a variant wins over one that matches a product, and the first matching
    // variant is taken.
    if (!found.variants.isEmpty()) {
        variant = found.variants.first();
    } else {
        if (!found.product) {
            if (typed)
                co_return std::nullopt;
            co_return notFound;
        }
        const QList<CachedVariant> variants = found.part.variantsByProduct.value(found.product->id);
        // A product's code does not say which variant is meant, so with two or more the cashier
        // has to choose by hand; with exactly one the choice is clear.
        if (variants.size() > 1)
            co_return ScanFeedback { false, QStringLiteral("اختر المتغيّر يدوياً لهذا المنتج"), std::nullopt };
        if (variants.isEmpty())
            co_return notFound;
        variant = variants.first();
    }
    // Kept before the steps below, which look the product up through productById and would not
    // find one that the catalog lacks.
    keepRead(found.part);
    // Taking away needs no price, so this branch comes before the price check and works even when
    // the rate has become unusable.
    if (delta < 1) {
        const std::optional<QString> name = removeVariantQuick(*variant);
        if (!name)
            co_return ScanFeedback { false, QStringLiteral("العنصر غير موجود في السلة"), std::nullopt };
        co_return ScanFeedback { true, QStringLiteral("نُقص: ") + *name, *name };
    }
    const CachedProduct product = productFor(*variant);
    // Nothing waits between this check and addVariantQuick, which works out the same price from
    // the same values, so its fallback of 0 is not used on this path.
    if (!posSellPriceSyp(product, m_rate, variant->priceOverride))
        co_return ScanFeedback { false, unsellableMessage(product, m_rate, variant->priceOverride), std::nullopt };
    const QString name = addVariantQuick(*variant, product);
    co_return ScanFeedback { true, QStringLiteral("أُضيف: ") + name, name };
}

// The path for codes: it asks nothing, so weighed goods go in by scanStep's amount instead of
// through the weight picker.
QString NewOrderScreen::addVariantQuick(const CachedVariant &variant, const CachedProduct &product)
{
    const double step = scanStep(product.unitOfMeasure, product.defaultQuantity);
    if (const qsizetype index = lineIndex(variant.id); index >= 0) {
        m_lines[index].quantity = steppedQuantity(m_lines[index].quantity, step);
    } else {
        m_lines.append(
            lineFor(product, variant, posSellPriceSyp(product, m_rate, variant.priceOverride).value_or(0), step));
    }
    refresh();
    return product.name;
}

std::optional<QString> NewOrderScreen::removeVariantQuick(const CachedVariant &variant)
{
    const qsizetype index = lineIndex(variant.id);
    if (index < 0)
        return std::nullopt;
    // A copy, because the line may be removed below and its name is still needed for the answer.
    const Line line = m_lines[index];
    const std::optional<CachedProduct> product = productById(variant.productId);
    // When the product is no longer known, the step is worked out from the unit stored on the
    // line, with no default quantity.
    const double step
        = product ? scanStep(product->unitOfMeasure, product->defaultQuantity) : scanStep(line.unit, std::nullopt);
    const double quantity = steppedQuantity(line.quantity, -step);
    if (quantity > 0)
        m_lines[index].quantity = quantity;
    else
        m_lines.removeAt(index);
    refresh();
    return line.productName;
}

// ---------------------------------------------------------------------------------------------
// Customer

PageTask<> NewOrderScreen::pickExistingCustomer()
{
    if (!m_state.isOnline()) {
        snack(QStringLiteral("قائمة العملاء تحتاج اتصالاً"));
        co_return;
    }
    auto task = pickCustomer(this, m_state.api());
    const std::optional<QJsonObject> picked = co_await std::move(task);
    if (!picked)
        co_return;
    // The mode is set again together with the customer, since it may have been changed while the
    // picker was open.
    m_customerMode = CustomerMode::existing;
    m_customer = *picked;
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Save

PageTask<> NewOrderScreen::save()
{
    // m_checking covers the whole run, including the time when a sheet waits for an answer and
    // m_saving is not yet set. Without it a second press in that time would start a second sale.
    if (m_loading || m_saving || m_checking)
        co_return;
    m_checking = true;
    bool sold = false;
    try {
        auto run = runSave();
        sold = co_await std::move(run);
    } catch (const std::exception &e) {
        snack(QStringLiteral("فشل: ") + errorText(e));
    }
    m_checking = false;
    // Still set after a failed write, because runSave clears it on success alone. This gives the
    // button back its normal label so that the cashier can try again.
    if (m_saving) {
        m_saving = false;
        refresh();
    }
    emit saveEnded();
    // A refused, cancelled or failed sale leaves the form open with what was entered.
    if (sold)
        RootNavigator::close(this);
}

// Copies the fields as they stand, with amounts as raw text, so that parsing and refusal are left
// to the checks.
SaleDraft NewOrderScreen::draft() const
{
    SaleDraft draft;
    draft.warehouseId = m_warehouseId;
    draft.mode = m_customerMode;
    draft.customer = m_customer;
    draft.quickName = m_nameField->text();
    draft.quickPhone = m_phoneField->text();
    draft.lines = m_lines;
    draft.badPrices = m_badPrices;
    draft.discountText = m_discountField->text();
    draft.taxText = m_taxField->text();
    draft.payment = m_paymentChoice;
    draft.partialText = m_partialField->text();
    return draft;
}

PageTask<bool> NewOrderScreen::runSave()
{
    AppState &state = m_state;
    // One snapshot serves the checks, the credit question and the order, so edits made while a
    // sheet is open cannot make the written order differ from the checked one.
    const SaleDraft form = draft();
    const SaleCheck sale = checkSale(form);
    if (!sale.passed()) {
        snack(sale.refusal);
        co_return false;
    }

    // Cleared for each attempt, so a prescription entered for an earlier try does not go out with
    // lines that have changed since.
    m_prescription.reset();
    if (needsPrescription(form.lines, m_prescriptionProductIds)) {
        auto sheet = showPrescriptionSheet(this, state.clock().now().date());
        const std::optional<QJsonObject> prescription = co_await std::move(sheet);
        if (!prescription)
            co_return false;
        m_prescription = prescription;
    }

    // Reset for the same reason: a manager's consent holds for the attempt in which it was given.
    m_overrideCreditLimit = false;
    auto credit = checkCreditLimit(form, sale);
    const bool allowed = co_await std::move(credit);
    if (!allowed)
        co_return false;

    // The write-ahead sale: the outbox row first, then the post when online. It is one call, which goes
    // on to its end and answers the form's opener whatever becomes of the form.
    m_saving = true;
    refresh();
    QString failure;
    try {
        // Made once and kept for the life of the form. If a write fails and save is pressed again,
        // the second attempt carries the same reference and can be recognised as the same sale.
        if (m_clientRef.isEmpty())
            m_clientRef = newClientRef(QString(kOutboxKindOrder));
        // Taken once, so the shift on the order and the session of the writer agree even if the
        // state changes.
        const WriterSession session = state.writerSession();
        OrderInput input = orderInput(form, sale);
        input.clientRef = m_clientRef;
        input.workShiftId = session.workShiftId;
        input.overrideCreditLimit = m_overrideCreditLimit;
        input.prescription = m_prescription;
        // A failed write throws: the sale is not saved and is not reported as saved.
        m_sale = share(sellFor(m_saleWritten, state.writer(), session, buildOrder(input)));
        // A copy of its own keeps the shared result alive during the wait, while m_sale stays in
        // the form for the destructor to find.
        const SharedFuture<sale_writer::SaleResult> selling = m_sale;
        const sale_writer::SaleResult sold = co_await selling;
        snack(sold.message);
        // A receipt needs the created order, so a result without one skips this step and still
        // counts as sold.
        if (sold.created) {
            try {
                auto receipt = m_hooks.receipt(*sold.created);
                co_await std::move(receipt);
            } catch (const std::exception &e) {
                // The sale is made whatever becomes of its receipt.
                qCWarning(lcNewOrder).noquote() << "receipt after sale" << errorText(e);
            }
        }
        // Cleared without a refresh, so the button keeps its busy look until save closes the page.
        m_saving = false;
        co_return true;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    snack(QStringLiteral("فشل: ") + failure);
    // m_saving is left set on purpose of the caller: save sees it and restores the button.
    co_return false;
}

PageTask<bool> NewOrderScreen::checkCreditLimit(SaleDraft form, SaleCheck sale)
{
    ApiClient &api = m_state.api();
    // The balance is passed as a function and not as a value, so credit_limit::check can fetch it
    // when it needs it and no request is made here beforehand.
    auto checking = credit_limit::check(std::move(form), std::move(sale), m_state.isOnline(), m_state.isManagement(),
        [&api](QString id) { return api.customerBalance(std::move(id)); });
    const credit_limit::Decision decision = co_await std::move(checking);
    switch (decision.verdict) {
    case credit_limit::Verdict::allowed:
        co_return true;
    case credit_limit::Verdict::askManagement: {
        auto asking = confirmCreditOverride(this, decision.projected, decision.limit);
        const bool yes = co_await std::move(asking);
        // Remembered for runSave, which copies it into the order; the yes alone lets the sale go
        // on but would not mark the order as an override.
        if (yes)
            m_overrideCreditLimit = true;
        co_return yes;
    }
    case credit_limit::Verdict::refused:
        break;
    }
    // Reached for a refusal alone, as the other verdicts return above. The sheet is awaited so
    // that save does not end before it has been read and closed.
    auto telling = showCreditRefusal(this, decision.projected, decision.limit);
    co_await std::move(telling);
    co_return false;
}

QCoro::Task<bool> openNewOrderScreen(
    QWidget *context, AppState &state, std::optional<PosCart> initialCart, NewOrderHooks hooks)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return false;
    auto *screen = new NewOrderScreen(state, std::move(initialCart), std::move(hooks));
    // Taken before the push, because the screen may already be destroyed when the route ends and
    // could not be asked then.
    const SharedFuture<bool> written = screen->saleWritten();
    auto route = navigator->push(screen);
    co_await route;
    // The second wait covers a form that was closed during its write: the route has ended, but the
    // answer comes when the write does.
    co_return co_await written;
}
