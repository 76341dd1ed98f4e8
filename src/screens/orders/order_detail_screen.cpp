/*
 * Shows one order as a page with a collapsing header, a scrolled column of cards and a row of
 * action buttons, and runs the actions on that order. The record view loads the order through the
 * offline repository and hands it to buildContent, which builds the cards and keeps a copy in
 * m_loaded for the action bar; phase changes of the view drive the header. An action is a
 * coroutine: it may first ask in a dialog or a sheet, then does its write and ends in the page's
 * shared action handling. The two sheets defined here write nothing themselves, they close with a
 * JSON body that the waiting coroutine sends. Write buttons are registered per build, so the old
 * registrations are dropped before a reload and before new cards are made.
 */
#include "screens/orders/order_detail_screen.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/offline_repository.h"
#include "format.h"
#include "services/link_opener.h"
#include "services/order_view.h"
#include "services/payment_writer.h"
#include "services/receipt_pdf.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/painted_button.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// The row with the back button, number and share button keeps this height at any scroll offset;
// scrolling shrinks just the part below it, from 84 towards 0.
constexpr int kHeaderBar = 56;
constexpr int kHeaderStretch = 84; // 140 in all when scrolled to the top

using json_text::textOf;

// The colour is read when the line is made and written into its style sheet, so a divider keeps it
// until the card around it is built again.
QWidget *sectionDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(uxLine().name()));
    return line;
}

// A small round tile with initials or an icon.
class Avatar final : public QWidget
{
public:
    Avatar(const QString &text, int size, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setFixedSize(size, size);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark();
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(UxColors::gold, dark ? 0.28 : 0.18));
        painter.drawEllipse(rect());
        // The letters scale with the circle: at the 44 pixels the customer card uses, 44 * 0.38
        // gives a font size of about 16.7.
        painter.setFont(uxFont(height() * 0.38, QFont::Bold));
        painter.setPen(dark ? QColor::fromRgba(UxColors::lightGold) : QColor::fromRgba(UxColors::deepGold));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A rounded tile tinted with its colour, holding an icon or a short text.
class Tile final : public QWidget
{
public:
    Tile(QColor colour, QString icon, QString text, QWidget *parent)
        : QWidget(parent), m_colour(colour), m_icon(std::move(icon)), m_text(std::move(text))
    {
        // An icon tile is a 36 by 36 square. A text tile grows with its text but not below 40:
        // text 20 wide gives max(40, 34) = 40, text 50 wide gives 64. The member m_text is
        // measured, not the parameter, because the parameter has already been moved from.
        setFixedSize(m_text.isEmpty() ? 36 : std::max(40, uxTextWidth(uxFont(13, QFont::Bold), m_text) + 14), 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(m_colour, 0.14));
        painter.drawRoundedRect(rect(), 10, 10);
        // An icon takes precedence over a text. The inset of 8 on each side leaves 36 - 16 = 20
        // pixels, the size the pixmap is asked for, so it is drawn without scaling.
        if (!m_icon.isEmpty()) {
            painter.drawPixmap(rect().adjusted(8, 8, -8, -8), Icons::pixmap(m_icon, m_colour, 20, devicePixelRatioF()));
            return;
        }
        painter.setFont(uxFont(13, QFont::Bold));
        painter.setPen(m_colour);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QColor m_colour;
    QString m_icon;
    QString m_text;
};

using detail_page::card;

// A head line over a card: the text at the reading start, an optional widget at the far end.
QWidget *headLine(const QString &text, QWidget *trailing, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    // The stretch of 1 gives the text all the spare width, which pushes the trailing widget to the
    // far end. That widget may come in with another parent, as the add-payment button does; adding
    // it to this layout moves it under the row.
    layout->addWidget(plainLabel(text, 15, QFont::ExtraBold, row), 1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

// ----- the payment sheet -----

struct MethodOption {
    // The code is the value passed on with the payment and also names the pill's object; the label
    // is UTF-8 and the icon name plain Latin-1, and the sheet converts them accordingly.
    const char *code;
    const char *label;
    const char *icon;
};

// The order here is the order of the pills, three to a row, so five methods fill two rows. A
// seventh would start a third row, and the minimum height set for the pills in the sheet covers
// two.
const MethodOption kMethods[] = {
    { "cash", "نقداً", "payments" },
    { "cash_on_delivery", "عند الاستلام", "local_shipping" },
    { "bank_transfer", "تحويل", "account_balance" },
    { "wallet", "محفظة", "account_balance_wallet" },
    { "card", "بطاقة", "credit_card" },
};

// One method as a pill: navy with white text while chosen, pale otherwise.
class MethodPill final : public PaintedButton
{
public:
    MethodPill(const QString &label, const QString &icon, QWidget *parent) : PaintedButton(parent), m_icon(icon)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        // The width has to match what paintFace uses up: 14 + 20 for the margin and icon, 6 for
        // the gap and 8 at the end, 48 in all. A label 60 wide gives 60 + 56 = 116, which leaves
        // 68 for the text, 8 more than it needs.
        setMinimumWidth(uxTextWidth(uxFont(13, QFont::Bold), label) + 20 + 8 + 28);
    }
    QSize sizeHint() const override { return { minimumWidth(), 40 }; }

protected:
    qreal ringRadius() const override { return 20; }
    void paintFace(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark();
        const QColor fill = isChecked() ? QColor::fromRgba(dark ? UxColors::gold : UxColors::navy)
                                        : uxOpacity(dark ? UxColors::white : UxColors::navy, 0.06);
        const QColor ink
            = isChecked() ? QColor(dark ? QColor::fromRgba(UxColors::navy) : QColor(Qt::white)) : uxOnSurface();
        painter.setPen(isChecked() ? Qt::NoPen : QPen(uxLine(), 1));
        painter.setBrush(fill);
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget. With the fixed height of 40 the radius of 20 makes the ends half circles.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        // Painter coordinates do not mirror with the layout direction, so the icon and the text
        // box are placed by hand for each. In a pill 116 wide the icon starts at x = 14 left to
        // right and at 116 - 34 = 82 right to left.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect icon(rtl ? width() - 14 - 20 : 14, 10, 20, 20);
        painter.drawPixmap(icon, Icons::pixmap(m_icon, ink, 20, devicePixelRatioF()));
        painter.setFont(uxFont(13, QFont::Bold));
        painter.setPen(ink);
        const QRect text = rtl ? QRect(8, 0, width() - 14 - 20 - 6 - 8, height())
                               : QRect(14 + 20 + 6, 0, width() - 14 - 20 - 6 - 8, height());
        painter.drawText(text, Qt::AlignCenter, this->text());
    }

private:
    QString m_icon;
};

// Collects method, amount and reference for one payment and closes with the payment object once
// payment_writer::readSheet accepts them. Closing it any other way leaves recordPayment without a
// payment, and nothing is written.
class PaymentSheet final : public QWidget
{
public:
    explicit PaymentSheet(double remaining)
    {
        setObjectName(QStringLiteral("paymentSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 4);
        column->setSpacing(10);
        column->addWidget(plainLabel(QStringLiteral("تسجيل دفعة"), 18, QFont::ExtraBold, this));

        auto *pills = new QWidget(this);
        auto *wrap = new QGridLayout(pills);
        wrap->setContentsMargins(0, 0, 0, 0);
        wrap->setSpacing(8);
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        int index = 0;
        for (const MethodOption &option : kMethods) {
            auto *pill = new MethodPill(QString::fromUtf8(option.label), QString::fromLatin1(option.icon), pills);
            const QString code = QString::fromLatin1(option.code);
            pill->setObjectName(QStringLiteral("method-") + code);
            // Checks the pill of the default method. The clicked signal comes from a press and not
            // from setChecked, so m_method and the checked pill agree at the start only because
            // both come from the same default.
            pill->setChecked(code == m_method);
            group->addButton(pill);
            connect(pill, &QAbstractButton::clicked, this, [this, code] { m_method = code; });
            // Fills the grid row by row: index 4 goes to row 4 / 3 = 1, column 4 % 3 = 1.
            wrap->addWidget(pill, index / 3, index % 3);
            ++index;
        }
        // Two rows of pills on a phone; the sheet must never squeeze them into one another.
        pills->setMinimumHeight(2 * 40 + 8);
        column->addWidget(pills);

        column->addWidget(fieldLabel(QStringLiteral("المبلغ"), this));
        auto *amountRow = new QHBoxLayout;
        amountRow->setSpacing(8);
        // The field starts with an amount proposed from what remains on the order. It is only a
        // starting text: what gets saved is read back from the field, so the user may enter
        // another amount.
        m_amount = new QLineEdit(order_view::proposedAmountText(remaining), this);
        m_amount->setObjectName(QStringLiteral("amount"));
        m_amount->setAccessibleName(QStringLiteral("المبلغ"));
        m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_amount->setFont(uxFont(22, QFont::ExtraBold));
        m_amount->setMinimumHeight(52);
        // textEdited fires for the user's typing and not for setText, so the error stays until the
        // user changes the amount.
        connect(m_amount, &QLineEdit::textEdited, this, [this] { setError({}); });
        connect(m_amount, &QLineEdit::returnPressed, this, [this] { save(); });
        amountRow->addWidget(m_amount, 1);
        amountRow->addWidget(plainLabel(QStringLiteral("ل.س"), 15, QFont::Bold, this, { .colour = uxMutedText() }));
        column->addLayout(amountRow);

        column->addWidget(fieldLabel(QStringLiteral("مرجع (اختياري)"), this));
        m_reference = new QLineEdit(this);
        m_reference->setObjectName(QStringLiteral("reference"));
        m_reference->setAccessibleName(QStringLiteral("مرجع (اختياري)"));
        m_reference->setPlaceholderText(QStringLiteral("رقم الإيصال، اسم محفظة..."));
        column->addWidget(m_reference);

        m_error = plainLabel(QString(), 12, QFont::Bold, this, { .colour = QColor::fromRgba(UxColors::red) });
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setWordWrap(true);
        m_error->hide();
        column->addWidget(m_error);

        auto *save = UxButton::cta(
            QStringLiteral("حفظ الدفعة"), [this] { this->save(); }, UxIcon::Check, true);
        save->setObjectName(QStringLiteral("savePayment"));
        column->addSpacing(4);
        column->addWidget(save);
        // Focus given to the sheet lands in the amount field, so the user can type over the
        // proposed amount straight away.
        setFocusProxy(m_amount);
    }

private:
    // Shows the text under the fields and marks the amount field, or clears both for an empty
    // text. A style sheet rule that depends on a dynamic property is not looked at again when the
    // property changes, hence the unpolish and polish; without them the field would keep its
    // former look.
    void setError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
        m_amount->setProperty("error", !text.isEmpty());
        m_amount->style()->unpolish(m_amount);
        m_amount->style()->polish(m_amount);
    }

    // Reached from the button and from Return in the amount field. Input that gives no payment
    // leaves the sheet open with its fields untouched and the reason shown; otherwise the sheet
    // closes with the payment as its result.
    void save()
    {
        const payment_writer::SheetInput input
            = payment_writer::readSheet(m_method, m_amount->text(), m_reference->text());
        if (!input.payment) {
            setError(input.error);
            return;
        }
        RootNavigator::close(this, QVariant::fromValue(*input.payment));
    }

    // Must be one of the codes in kMethods, or the sheet would open with no pill checked and still
    // pass this code on.
    QString m_method = QStringLiteral("cash");
    QLineEdit *m_amount;
    QLineEdit *m_reference;
    QLabel *m_error;
};

// ----- the assign-customer sheet -----

class CustomerEntry final : public PaintedButton
{
public:
    CustomerEntry(const QString &name, const QString &phone, QWidget *parent) : PaintedButton(parent), m_phone(phone)
    {
        setText(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        // The two heights follow from paintFace. With a phone, the name takes 6 to 30 and the
        // phone 30 to 52, and the rule sits on the last row, 57; without one, the name is centred
        // in the whole 44.
        setFixedHeight(phone.isEmpty() ? 44 : 58);
    }

    QString phone() const { return m_phone; }

protected:
    qreal ringRadius() const override { return 8; }
    void paintFace(QPainter &painter) override
    {
        if (underMouse())
            painter.fillRect(rect(), uxOpacity(UxColors::gold, 0.10));
        const QRect box = rect().adjusted(8, 0, -8, -1);
        const auto align = int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine);
        painter.setFont(uxFont(14, QFont::Bold));
        // A long name is cut with an ellipsis to the width of the box. The metrics are taken from
        // the painter after the bold font is set, so the cut is measured with the font that draws
        // it.
        painter.setPen(uxOnSurface());
        painter.drawText(QRect(box.left(), m_phone.isEmpty() ? 0 : 6, box.width(), m_phone.isEmpty() ? height() : 24),
            align, painter.fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
        if (!m_phone.isEmpty()) {
            painter.setFont(uxFont(12));
            painter.setPen(uxMutedText());
            painter.drawText(QRect(box.left(), 30, box.width(), 22), align, uxLtr(m_phone));
        }
        painter.setPen(uxLine());
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    QString m_phone;
};

// Picks who an order belongs to and closes with one of two bodies: storeCustomerId for a saved
// customer, or name with an optional phone for a new one. The assignCustomer coroutine sends
// either one unchanged. The sheet holds the API client by reference, so the client has to outlive
// it.
class AssignCustomerSheet final : public QWidget
{
public:
    explicit AssignCustomerSheet(ApiClient &api) : m_api(api)
    {
        setObjectName(QStringLiteral("assignCustomerSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 4);
        column->setSpacing(10);
        column->addWidget(plainLabel(QStringLiteral("نِسبة الطلب لعميل"), 18, QFont::ExtraBold, this));

        // The sheet's segments keep the height their border gives them (the chosen one's is thicker).
        m_modes = new UxSegments(
            { { 0, QStringLiteral("savedMode"), QStringLiteral("عميل محفوظ"), QStringLiteral("person_search") },
                { 1, QStringLiteral("newMode"), QStringLiteral("عميل جديد"), QStringLiteral("person_add") } },
            { .height = 0, .hover = false, .focusBorder = false, .iconSize = 20 }, "modes", this);
        m_modes->choose(0);
        connect(m_modes, &UxSegments::chosen, this, [this](int id) { setNewMode(id == 1); });
        column->addWidget(m_modes);

        auto *pages = new QWidget(this);
        m_pages = new QStackedLayout(pages);
        // The order of these two pages is fixed by use: newMode and setNewMode take index 0 as the
        // saved customers and index 1 as the form for a new one, matching the ids of the segments
        // above.
        m_pages->addWidget(buildSavedPage(pages));
        m_pages->addWidget(buildNewPage(pages));
        column->addWidget(pages, 1);
        // Has to follow buildSavedPage, which creates the search field; before that m_search is
        // null.
        setFocusProxy(m_search);
        // An empty search fills the list at once, so there are customers to choose from before
        // anything is typed.
        reload(QString());
    }

    bool newMode() const { return m_pages->currentIndex() == 1; }
    bool loading() const { return m_results->currentIndex() == 0; }

private:
    // Builds the search field and, under it, a stack of three states in a fixed order: 0 the
    // spinner, 1 a message, 2 the list. reload, showMessage, showCustomers and loading address
    // them by these numbers, so a page added here must go last or shift them all.
    QWidget *buildSavedPage(QWidget *parent)
    {
        auto *page = new QWidget(parent);
        auto *column = bareColumn(page, 8);
        m_search = new QLineEdit(page);
        m_search->setObjectName(QStringLiteral("search"));
        m_search->setAccessibleName(QStringLiteral("بحث"));
        m_search->setPlaceholderText(QStringLiteral("بحث بالاسم أو الهاتف…"));
        m_search->addAction(Icons::icon(QStringLiteral("search"), uxMutedText(), 20), QLineEdit::LeadingPosition);
        // The search runs on Return and not with each letter, so typing alone sends no request.
        connect(m_search, &QLineEdit::returnPressed, this, [this] { reload(m_search->text().trimmed()); });
        column->addWidget(m_search);

        auto *results = new QWidget(page);
        results->setMinimumHeight(240);
        m_results = new QStackedLayout(results);
        auto *waiting = new QWidget(results);
        auto *waitingLayout = new QVBoxLayout(waiting);
        waitingLayout->addWidget(new Spinner(28, 3, QColor::fromRgba(UxColors::gold), waiting), 0, Qt::AlignCenter);
        m_results->addWidget(waiting);
        m_message = plainLabel(QString(), 13, QFont::Normal, results, { .colour = uxMutedText() });
        m_message->setObjectName(QStringLiteral("message"));
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        m_results->addWidget(m_message);
        auto *scroll = new QScrollArea(results);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        m_list = new QWidget(scroll);
        m_rows = bareColumn(m_list, 0);
        scroll->setWidget(m_list);
        m_results->addWidget(scroll);
        column->addWidget(results, 1);
        return page;
    }

    QWidget *buildNewPage(QWidget *parent)
    {
        auto *page = new QWidget(parent);
        auto *column = bareColumn(page, 8);
        column->addWidget(fieldLabel(QStringLiteral("الاسم"), page));
        m_name = new QLineEdit(page);
        m_name->setObjectName(QStringLiteral("name"));
        m_name->setAccessibleName(QStringLiteral("الاسم"));
        column->addWidget(m_name);
        column->addWidget(fieldLabel(QStringLiteral("الهاتف (اختياري)"), page));
        m_phone = new QLineEdit(page);
        m_phone->setObjectName(QStringLiteral("phone"));
        m_phone->setAccessibleName(QStringLiteral("الهاتف (اختياري)"));
        m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        connect(m_phone, &QLineEdit::returnPressed, this, [this] { submitNew(); });
        column->addWidget(m_phone);
        column->addSpacing(8);
        auto *create = UxButton::cta(
            QStringLiteral("إنشاء ونسب"), [this] { submitNew(); }, UxIcon::Check, true);
        create->setObjectName(QStringLiteral("createAndAssign"));
        column->addWidget(create);
        column->addStretch(1);
        return page;
    }

    // Switches page, segment and focus together. The focus proxy moves too, so focus given to the
    // sheet later goes to the field of the page in view and not to one on the hidden page.
    void setNewMode(bool on)
    {
        m_pages->setCurrentIndex(on ? 1 : 0);
        m_modes->choose(on ? 1 : 0);
        setFocusProxy(on ? m_name : m_search);
        (on ? m_name : m_search)->setFocus();
    }

    // Only the answer to the newest search is shown.
    void reload(const QString &search)
    {
        // Each search takes a new number before its request starts. That number makes an earlier
        // request recognise itself as outdated when its answer comes in.
        ++m_generation;
        m_results->setCurrentIndex(0);
        spawn(list(m_generation, search), QStringLiteral("assign: customers"));
    }

    // The arguments are taken by value because the coroutine goes on after reload has returned.
    // Failures become text inside the try, so success and failure meet at the same check below.
    PageTask<> list(quint64 generation, QString search)
    {
        QList<QJsonObject> customers;
        QString failure;
        try {
            auto request = m_api.listCustomers(search);
            customers = co_await std::move(request);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Compared after the wait and before anything is shown. If search 2 is still running when
        // search 3 starts, the answer to 2 finds m_generation at 3 and is dropped, whether it
        // brought customers or an error.
        if (generation != m_generation)
            co_return;
        if (!failure.isEmpty())
            showMessage(failure, uxOnSurface());
        else if (customers.isEmpty())
            showMessage(QStringLiteral("لا توجد نتائج"), uxMutedText());
        else
            showCustomers(customers);
    }

    void showMessage(const QString &text, const QColor &colour)
    {
        m_message->setText(text);
        m_message->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        m_results->setCurrentIndex(1);
    }

    void showCustomers(const QList<QJsonObject> &customers)
    {
        // Empties the column of the previous answer. takeAt hands over the layout item but leaves
        // the widget alive, so both are deleted; for the closing stretch widget() is null, and
        // deleting null does nothing.
        while (QLayoutItem *item = m_rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QJsonObject &customer : customers) {
            const QString name = textOf(customer.value(QStringLiteral("name")));
            const QString phone = textOf(customer.value(QStringLiteral("phone")));
            const QString id = textOf(customer.value(QStringLiteral("id")));
            auto *entry = new CustomerEntry(name.isEmpty() ? QStringLiteral("—") : name, phone, m_list);
            entry->setObjectName(QStringLiteral("customer-") + id);
            // The id is copied into the handler, since the customer it came from is gone once the
            // loop ends. The sheet closes with the id alone; name and phone are not part of the
            // body.
            connect(entry, &QAbstractButton::clicked, this, [this, id] {
                RootNavigator::close(
                    this, QVariant::fromValue(QJsonObject { { QStringLiteral("storeCustomerId"), id } }));
            });
            m_rows->addWidget(entry);
        }
        // Takes up the height left over, so that a short list keeps its rows at the top.
        m_rows->addStretch(1);
        m_results->setCurrentIndex(2);
    }

    // Checks the name and closes with the body for a new customer. The name is trimmed before it
    // is measured, so spaces do not count: "  a " has length 1 and is refused with a message, and
    // the sheet stays open.
    void submitNew()
    {
        const QString name = m_name->text().trimmed();
        // Counted in UTF-16 units, so a letter with a mark on it already passes.
        if (name.size() < 2) {
            if (RootNavigator *navigator = RootNavigator::of(this))
                navigator->showSnackBar(QStringLiteral("أدخل اسم العميل (حرفان على الأقل)"));
            return;
        }
        QJsonObject body { { QStringLiteral("name"), name } };
        const QString phone = m_phone->text().trimmed();
        // An empty phone is left out of the body instead of being sent as an empty string.
        if (!phone.isEmpty())
            body.insert(QStringLiteral("phone"), phone);
        RootNavigator::close(this, QVariant::fromValue(body));
    }

    ApiClient &m_api;
    quint64 m_generation = 0;
    UxSegments *m_modes;
    QStackedLayout *m_pages;
    QLineEdit *m_search = nullptr;
    QStackedLayout *m_results = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
};

// Any status other than completed and failed is amber, so a refunded payment has the same colour
// as a pending one; the icon tells those two apart.
QRgb paymentColour(const QString &status)
{
    if (status == QLatin1String("completed"))
        return UxColors::green;
    if (status == QLatin1String("failed"))
        return UxColors::red;
    return UxColors::amber;
}

// The clock stands for pending and also for a status not listed here, so an unknown one looks as
// if it were still waiting.
QString paymentIcon(const QString &status)
{
    if (status == QLatin1String("completed"))
        return QStringLiteral("check_circle");
    if (status == QLatin1String("failed"))
        return QStringLiteral("error");
    if (status == QLatin1String("refunded"))
        return QStringLiteral("undo");
    return QStringLiteral("schedule");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The page

OrderDetailScreen::OrderDetailScreen(AppState &state, QString orderId, QWidget *parent)
    : DetailPage(parent), m_state(state), m_orderId(std::move(orderId))
{
    setObjectName(QStringLiteral("orderDetail"));
    setAutoFillBackground(true);
    auto *outer = bareColumn(this, 0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("orderHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    // The selector limits the navy to the header itself; a bare background rule would also apply
    // to the widgets inside it.
    m_header->setStyleSheet(
        QStringLiteral("#orderHeader { background: %1; }").arg(QColor::fromRgba(UxColors::navy).name()));
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(8, 0, 12, 0);
    headerColumn->setSpacing(0);
    auto *bar = new QWidget(m_header);
    bar->setFixedHeight(kHeaderBar);
    auto *barRow = bareRow(bar, 8);
    // "arrow_forward" points to the reading start under right to left.
    auto *back = new BarIconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), QColor(Qt::white), bar);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, [this] { RootNavigator::close(this); });
    barRow->addWidget(back);
    m_title = plainLabel(QStringLiteral("—"), 18, QFont::ExtraBold, bar, { .colour = Qt::white });
    m_title->setObjectName(QStringLiteral("title"));
    barRow->addWidget(m_title, 1);
    m_share = new BarIconButton(QStringLiteral("share"), QStringLiteral("مشاركة / PDF"), QColor(Qt::white), bar);
    m_share->setObjectName(QStringLiteral("share"));
    // There is no order to share yet. refreshControls enables the button once the view shows one.
    m_share->setEnabled(false);
    connect(m_share, &QToolButton::clicked, this, [this] { spawn(printOrShare(), QStringLiteral("order: receipt")); });
    barRow->addWidget(m_share);
    headerColumn->addWidget(bar);
    m_headerExpanded = new HeaderStretch(kHeaderStretch, m_header);
    QWidget *expanded = m_headerExpanded->content();
    auto *expandedRow = new QHBoxLayout(expanded);
    expandedRow->setContentsMargins(12, 0, 8, 12);
    m_headerBadgeRow = new QHBoxLayout;
    expandedRow->addLayout(m_headerBadgeRow);
    expandedRow->addStretch(1);
    auto *totalColumn = new QVBoxLayout;
    totalColumn->setSpacing(0);
    m_headerTotal = plainLabel(QString(), 28, QFont::ExtraBold, expanded, { .colour = Qt::white });
    m_headerTotal->setObjectName(QStringLiteral("headerTotal"));
    m_headerTotal->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    totalColumn->addWidget(m_headerTotal);
    auto *currency
        = plainLabel(QStringLiteral("ل.س"), 12, QFont::Bold, expanded, { .colour = QColor(255, 255, 255, 190) });
    currency->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    totalColumn->addWidget(currency);
    // Cairo's line box is far taller than its figures: held to their own height, the two lines tell the
    // header how much of it they need whole.
    m_headerTotal->setFixedHeight(40);
    currency->setFixedHeight(20);
    expandedRow->addLayout(totalColumn);
    headerColumn->addWidget(m_headerExpanded);
    outer->addWidget(m_header);

    // The loader given to the view captures the repository and a copy of the id instead of the
    // page, so it does not reach into the page's members. The repository belongs to the app state,
    // which has to outlive the view.
    OfflineRepository *offline = &m_state.offline();
    const QString id = m_orderId;
    m_view = new DetailRecordView(
        m_state, QStringLiteral("order-") + id, [offline, id] { return offline->getOrder(id); },
        [this](const QJsonObject &order) { return buildContent(order); }, RecordKind::orders, this);
    // While the order loads again the header keeps what it showed.
    connect(m_view, &AsyncViewBase::phaseChanged, this, [this](AsyncViewBase::Phase phase) {
        if (phase == AsyncViewBase::Phase::loading)
            refreshControls();
        else
            showHeader(order());
    });
    outer->addWidget(m_view, 1);
    // Whether the app is online decides which bar buttons can be used, so a change of the app
    // state builds the bar again. Before an order has been built this does nothing.
    connect(&m_state, &AppState::changed, this, [this] { rebuildActionBar(); });
    // Must come after m_view is set: showHeader ends in refreshControls, which asks the view
    // through order() whether there is an order.
    showHeader(std::nullopt);
}

OrderDetailScreen::~OrderDetailScreen() = default;

std::optional<QJsonObject> OrderDetailScreen::order() const
{
    return m_view->shown();
}

// Loads the order again. The write controls are dropped first, as their buttons belong to the
// content about to be replaced. Clearing m_loaded makes rebuildActionBar return early, so a state
// change during the load does not build buttons from the outdated order; buildContent sets it
// again.
void OrderDetailScreen::reload()
{
    dropWriteControls();
    m_loaded.reset();
    m_view->loadAgain();
}

// Fills the header from an order, or reduces it to the bare bar with a dash when there is none.
// The badge is made anew each time because its text and tone are given at construction, and the
// old one is deleted first so that two do not stand side by side.
void OrderDetailScreen::showHeader(const std::optional<QJsonObject> &order)
{
    if (m_headerBadge) {
        delete m_headerBadge;
        m_headerBadge = nullptr;
    }
    if (!order) {
        m_title->setText(QStringLiteral("—"));
        m_headerTotal->clear();
        m_headerExpanded->setStretch(0);
        refreshControls();
        return;
    }
    const QString number = textOf(order->value(QStringLiteral("orderNumber")));
    m_title->setText(number.isEmpty() ? QStringLiteral("—") : uxLtr(number));
    const QString status = order_view::statusOf(*order);
    const QString payment = order_view::paymentStatusOf(*order);
    m_headerBadge = new UxBadge(order_view::statusLabel(status, payment),
        uxToneFromStatus(order_view::statusToneKey(status, payment)), UxIcon::None, m_headerExpanded->content());
    m_headerBadge->setObjectName(QStringLiteral("statusBadge"));
    m_headerBadgeRow->addWidget(m_headerBadge);
    m_headerTotal->setText(formatMoney(order_view::totalsOf(*order).grand));
    // The stretch follows the scroll area's present offset, so a header filled while the page is
    // scrolled down does not jump open. Without a scroll area the offset counts as 0 and the
    // header opens fully.
    followScroll(m_scroll ? m_scroll->verticalScrollBar()->value() : 0);
    refreshControls();
}

// Takes one pixel off the header for each pixel scrolled: offset 0 gives 84, offset 30 gives 54.
// The value is passed on without a limit, so offset 100 gives -16.
void OrderDetailScreen::followScroll(int offset)
{
    m_headerExpanded->setStretch(kHeaderStretch - offset);
}

// Called by the record view with a loaded order; returns the new page, which holds the scrolled
// cards and the action bar. The write controls of the previous page are dropped first, because the
// cards made below register their own.
QWidget *OrderDetailScreen::buildContent(const QJsonObject &order)
{
    dropWriteControls();
    auto *page = new QWidget;
    auto *column = bareColumn(page, 0);

    auto *content = new QWidget;
    auto *sections = bareColumn(content, 14);
    sections->addWidget(customerCard(order, content));
    // The delivery card and the payments section are optional: their builders return null when the
    // order has nothing for them, and the column then has no gap in their place.
    if (QWidget *delivery = deliveryCard(order, content))
        sections->addWidget(delivery);
    sections->addWidget(itemsCard(order, content));
    sections->addWidget(totalsCard(order, content));
    if (QWidget *payments = paymentsSection(order, content))
        sections->addWidget(payments);
    sections->addSpacing(80);
    sections->addStretch(1);
    QScrollArea *scroll = detail_page::scrollColumn(content, QStringLiteral("orderScroll"), page);
    column->addWidget(scroll, 1);
    m_scroll = scroll;
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { followScroll(value); });

    QWidget *barHost = detail_page::actionBar(page);
    m_actionBarHost = new QVBoxLayout(barHost);
    m_actionBarHost->setContentsMargins(16, 10, 16, 12);
    column->addWidget(barHost);
    // Both m_loaded and the bar's host layout must be set before the next call, which returns
    // without building anything if either is missing.
    m_loaded = order;
    rebuildActionBar();
    return page;
}

QWidget *OrderDetailScreen::customerCard(const QJsonObject &order, QWidget *parent)
{
    auto *body = new QWidget;
    auto *row = bareRow(body, 12);
    const QString name = textOf(order.value(QStringLiteral("customerName")));
    // A name of nothing but spaces counts as no name: the card then shows a question mark and the
    // label for a passing customer.
    const bool named = !name.trimmed().isEmpty();
    row->addWidget(new Avatar(named ? order_view::initials(name) : QStringLiteral("؟"), 44, body));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *nameLabel = plainLabel(named ? name : QStringLiteral("عميل عابر"), 15, QFont::Bold, body);
    nameLabel->setObjectName(QStringLiteral("customerName"));
    texts->addWidget(nameLabel);
    const QString phone = textOf(order.value(QStringLiteral("customerPhone"))).trimmed();
    // The second line is the phone or, without one, the date the order was created. Both are
    // wrapped to read left to right inside the Arabic page.
    QLabel *second
        = plainLabel(phone.isEmpty() ? uxLtr(formatDate(order.value(QStringLiteral("createdAt")))) : uxLtr(phone), 12,
            QFont::Normal, body, { .colour = uxMutedText() });
    second->setObjectName(QStringLiteral("customerLine"));
    texts->addWidget(second);
    row->addLayout(texts, 1);

    // What counts is the linked customer id, not the name. An order with a name but no id still
    // offers the assign button, unless it is canceled; a linked or canceled order has the phone
    // mark there instead, if it has a phone.
    const bool hasCustomer = !textOf(order.value(QStringLiteral("storeCustomerId"))).isEmpty();
    if (hasCustomer || order_view::statusOf(order) == QLatin1String("canceled")) {
        if (!phone.isEmpty()) {
            auto *mark = new QLabel(body);
            mark->setObjectName(QStringLiteral("phoneMark"));
            mark->setPixmap(Icons::pixmap(QStringLiteral("phone"), QColor::fromRgba(UxColors::green), 22, 2.0));
            row->addWidget(mark);
        }
    } else {
        auto *assign = new UxButton(QStringLiteral("نسب لعميل"), {}, UxButtonVariant::ghost, UxButtonSize::sm,
            UxIcon::Person, false, false, body);
        assign->setObjectName(QStringLiteral("assignCustomer"));
        // The button is made with an empty action and gets its handler here, together with its
        // registration as a write control, so that refreshControls reaches it along with the other
        // write buttons.
        addWriteControl(assign, [this] { spawn(assignCustomer(), QStringLiteral("order: assign customer")); });
        row->addWidget(assign);
    }
    return card(body, parent);
}

QWidget *OrderDetailScreen::deliveryCard(const QJsonObject &order, QWidget *parent)
{
    const std::optional<order_view::Delivery> delivery = order_view::deliveryOf(order);
    // Null tells buildContent to leave the card out. An order that has a delivery but no address
    // still gets the card, with a muted line that says so.
    if (!delivery)
        return nullptr;
    auto *body = new QWidget;
    auto *column = bareColumn(body, 6);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    auto *pin = new QLabel(body);
    pin->setPixmap(Icons::pixmap(QStringLiteral("location_on"), QColor::fromRgba(UxColors::gold), 20, 2.0));
    head->addWidget(pin);
    head->addWidget(plainLabel(QStringLiteral("التوصيل"), 15, QFont::ExtraBold, body), 1);
    column->addLayout(head);
    QLabel *address = delivery->address.isEmpty()
        ? plainLabel(QStringLiteral("لا يوجد عنوان"), 13, QFont::Normal, body, { .colour = uxMutedText() })
        : plainLabel(delivery->address, 14, QFont::Normal, body);
    address->setObjectName(QStringLiteral("deliveryAddress"));
    address->setWordWrap(true);
    column->addWidget(address);
    if (!delivery->recipientLine.isEmpty()) {
        // The phone reads left to right inside the Arabic line.
        QStringList parts;
        if (!delivery->recipientName.isEmpty())
            parts << delivery->recipientName;
        if (!delivery->recipientPhone.isEmpty())
            parts << uxLtr(delivery->recipientPhone);
        QLabel *recipient
            = plainLabel(parts.join(QStringLiteral(" · ")), 13, QFont::Normal, body, { .colour = uxMutedText() });
        recipient->setObjectName(QStringLiteral("recipient"));
        column->addWidget(recipient);
    }
    // The coordinates are optional values and are read only behind this check. They are copied
    // into plain numbers because the button's handler runs long after the local delivery is gone.
    if (delivery->hasCoordinates()) {
        const double latitude = *delivery->latitude;
        const double longitude = *delivery->longitude;
        auto *maps = new UxButton(
            QStringLiteral("فتح في الخرائط"), [this, latitude, longitude] { openInMaps(latitude, longitude); },
            UxButtonVariant::outline, UxButtonSize::sm, UxIcon::None, false, false, body);
        maps->setObjectName(QStringLiteral("openInMaps"));
        auto *mapsRow = new QHBoxLayout;
        mapsRow->addWidget(maps);
        mapsRow->addStretch(1);
        column->addSpacing(4);
        column->addLayout(mapsRow);
    }
    QWidget *shown = card(body, parent);
    shown->setObjectName(QStringLiteral("deliveryCard"));
    return shown;
}

QWidget *OrderDetailScreen::itemsCard(const QJsonObject &order, QWidget *parent)
{
    // A missing or malformed items field gives an empty array, so the card then shows a count of
    // zero and no rows.
    const QJsonArray items = order.value(QStringLiteral("items")).toArray();
    auto *body = new QWidget;
    auto *column = bareColumn(body, 8);
    auto *head = new QHBoxLayout;
    head->addWidget(plainLabel(QStringLiteral("العناصر"), 15, QFont::ExtraBold, body), 1);
    head->addWidget(plainLabel(
        countedText(items.size(), count_words::items()), 12, QFont::Normal, body, { .colour = uxMutedText() }));
    column->addLayout(head);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.at(i).toObject();
        auto *row = new QWidget(body);
        row->setObjectName(QStringLiteral("itemRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        const QString quantity = textOf(item.value(QStringLiteral("quantity")));
        // An empty icon name makes the tile draw its text. A quantity of 3 reads "×3", and a
        // missing one "×0".
        line->addWidget(new Tile(QColor::fromRgba(AppTheme::isDark() ? UxColors::lightGold : UxColors::navy), QString(),
            QStringLiteral("×") + uxLtr(quantity.isEmpty() ? QStringLiteral("0") : quantity), row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QString name = textOf(item.value(QStringLiteral("productName")));
        QLabel *nameLabel = plainLabel(name.isEmpty() ? QStringLiteral("—") : name, 14, QFont::Bold, row);
        // With the width ignored, a long product name is clipped to the space left over instead of
        // widening the row and pushing the line total out of view.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(nameLabel);
        // The variant and the unit price share one line: with the variant "Red" it reads "Red · @
        // " and the price, without one just "@ " and the price.
        QStringList detail;
        const QString variant = textOf(item.value(QStringLiteral("variantLabel"))).trimmed();
        if (!variant.isEmpty())
            detail << variant;
        detail << QStringLiteral("@ ") + formatMoney(item.value(QStringLiteral("unitPrice")));
        texts->addWidget(
            plainLabel(detail.join(QStringLiteral(" · ")), 12, QFont::Normal, row, { .colour = uxMutedText() }));
        line->addLayout(texts, 1);
        line->addWidget(plainLabel(formatMoney(item.value(QStringLiteral("lineTotal"))), 14, QFont::Bold, row));
        column->addWidget(row);
        // Dividers go between rows and not after the last: three items get two.
        if (i + 1 < items.size())
            column->addWidget(sectionDivider(body));
    }
    return card(body, parent);
}

QWidget *OrderDetailScreen::totalsCard(const QJsonObject &order, QWidget *parent)
{
    const order_view::Totals totals = order_view::totalsOf(order);
    auto *body = new QWidget;
    auto *column = bareColumn(body, 6);
    // Adds one line of name and value to the card. An empty colour is invalid and falls back to
    // the normal text colour, which is why most calls pass {}.
    const auto kv = [body, column](const QString &name, const QString &value, bool bold, QColor colour,
                        const QString &objectName) {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(name, 13, QFont::Normal, body, { .colour = uxMutedText() }), 1);
        QLabel *shown = plainLabel(value, bold ? 17 : 14, bold ? QFont::ExtraBold : QFont::Bold, body,
            { .colour = colour.isValid() ? colour : uxOnSurface() });
        shown->setObjectName(objectName);
        row->addWidget(shown);
        column->addLayout(row);
    };
    // Subtotal, discount and tax are shown from the order's own fields, while grand, paid and
    // remaining come from totalsOf. The header and the action bar use totalsOf too, so they agree
    // with this card.
    kv(QStringLiteral("المجموع الفرعي"), formatMoney(order.value(QStringLiteral("subtotal"))), false, {},
        QStringLiteral("subtotal"));
    // Only an order with a discount has the line: "-0" in red would read as a discount that is not
    // there. The minus sign stays before the amount under right to left.
    if (readNumber(order.value(QStringLiteral("discountTotal"))).value_or(0) > 0)
        kv(QStringLiteral("الخصم"),
            uxLtr(QStringLiteral("-") + formatMoney(order.value(QStringLiteral("discountTotal")))), false,
            QColor::fromRgba(UxColors::red), QStringLiteral("discount"));
    kv(QStringLiteral("الضريبة"), formatMoney(order.value(QStringLiteral("taxTotal"))), false, {},
        QStringLiteral("tax"));
    column->addWidget(sectionDivider(body));
    kv(QStringLiteral("الإجمالي"), formatMoney(totals.grand), true, {}, QStringLiteral("grandTotal"));
    kv(QStringLiteral("المدفوع"), formatMoney(totals.paid), false, QColor::fromRgba(UxColors::green),
        QStringLiteral("paidTotal"));
    // The same test decides three things: this line, the amber tint of the card and its "tinted"
    // property. They have to change together, or the card would be tinted with no amount due in
    // it.
    if (totals.somethingRemains()) {
        column->addWidget(sectionDivider(body));
        auto *row = new QHBoxLayout;
        row->addWidget(
            plainLabel(QStringLiteral("المتبقّي"), 14, QFont::Bold, body, { .colour = QColor::fromRgba(UxColors::red) }),
            1);
        QLabel *remaining = plainLabel(
            formatMoney(totals.remaining), 22, QFont::ExtraBold, body, { .colour = QColor::fromRgba(UxColors::red) });
        remaining->setObjectName(QStringLiteral("remaining"));
        row->addWidget(remaining);
        column->addLayout(row);
    }
    QWidget *shown = totals.somethingRemains()
        ? card(body, parent, uxOpacity(UxColors::amber, 0.08), uxOpacity(UxColors::amber, 0.55))
        : card(body, parent);
    shown->setObjectName(QStringLiteral("totalsCard"));
    shown->setProperty("tinted", totals.somethingRemains());
    return shown;
}

QWidget *OrderDetailScreen::paymentsSection(const QJsonObject &order, QWidget *parent)
{
    const QJsonArray payments = order.value(QStringLiteral("payments")).toArray();
    // Without a payment the whole section is left out, its add button included; the action bar is
    // then the place from which a first payment can be recorded.
    if (payments.isEmpty())
        return nullptr;
    auto *section = new QWidget(parent);
    auto *column = bareColumn(section, 8);
    const order_view::Totals totals = order_view::totalsOf(order);
    UxButton *add = nullptr;
    // A canceled or fully paid order takes no further payment here. With add left null, headLine
    // shows the title alone.
    if (order_view::statusOf(order) != QLatin1String("canceled") && totals.somethingRemains()) {
        add = new UxButton(QStringLiteral("تسجيل دفعة"), {}, UxButtonVariant::ghost, UxButtonSize::sm, UxIcon::Add,
            false, false, section);
        add->setObjectName(QStringLiteral("addPayment"));
        // Copied out of the local totals for the handler. It is the amount at the time this page
        // was built and serves to propose an amount in the sheet.
        const double remaining = totals.remaining;
        addWriteControl(add, [this, remaining] { spawn(recordPayment(remaining), QStringLiteral("order: payment")); });
    }
    column->addWidget(headLine(QStringLiteral("المدفوعات"), add, section));

    auto *body = new QWidget;
    auto *rows = bareColumn(body, 8);
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const QJsonObject payment = payments.at(i).toObject();
        const QJsonValue statusValue = payment.value(QStringLiteral("status"));
        // A payment with no status, or a null one, is treated as pending and so gets the confirm
        // button. An empty string is kept as it is: it has the pending colour and icon, but no
        // button.
        const QString status
            = statusValue.isUndefined() || statusValue.isNull() ? QStringLiteral("pending") : textOf(statusValue);
        auto *row = new QWidget(body);
        row->setObjectName(QStringLiteral("paymentRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(10);
        line->addWidget(new Tile(QColor::fromRgba(paymentColour(status)), paymentIcon(status), QString(), row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(
            plainLabel(paymentMethodLabel(textOf(payment.value(QStringLiteral("method")))), 14, QFont::Bold, row));
        texts->addWidget(plainLabel(uxLtr(formatDate(payment.value(QStringLiteral("createdAt")))), 12, QFont::Normal,
            row, { .colour = uxMutedText() }));
        line->addLayout(texts, 1);
        auto *end = new QVBoxLayout;
        end->setSpacing(0);
        QLabel *amount = plainLabel(formatMoney(payment.value(QStringLiteral("amount"))), 14, QFont::Bold, row);
        amount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        end->addWidget(amount);
        if (status == QLatin1String("pending")) {
            auto *confirm = new UxButton(
                QStringLiteral("تأكيد"), {}, UxButtonVariant::ghost, UxButtonSize::sm, UxIcon::None, false, false, row);
            // Each handler holds its own copy of the id, so every confirm button acts on the
            // payment of its own row.
            const QString paymentId = textOf(payment.value(QStringLiteral("id")));
            confirm->setObjectName(QStringLiteral("confirm-") + paymentId);
            addWriteControl(confirm,
                [this, paymentId] { start(confirmPayment(paymentId), QStringLiteral("order: confirm payment")); });
            end->addWidget(confirm, 0, Qt::AlignTrailing);
        }
        line->addLayout(end);
        rows->addWidget(row);
        if (i + 1 < payments.size())
            rows->addWidget(sectionDivider(body));
    }
    column->addWidget(card(body, section));
    return section;
}

// Builds the buttons again from m_loaded, the online state and m_busy. It runs for new content,
// for a change of the app state and for a change of the busy flag, and returns at once while no
// order is loaded.
void OrderDetailScreen::rebuildActionBar()
{
    if (!m_actionBarHost || !m_loaded)
        return;
    // The bar is rebuilt from its own buttons' presses: the old one goes once the press is over.
    if (m_actionBar) {
        // Hiding the old bar and taking its parent away removes it from the layout now, so it
        // takes no room beside the new one. Only the deletion waits for the event loop, because
        // the button being pressed may still be running its handler.
        m_actionBar->hide();
        m_actionBar->setParent(nullptr);
        m_actionBar->deleteLater();
    }
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("actionButtons"));
    auto *row = bareRow(bar, 8);
    const order_view::Totals totals = order_view::totalsOf(*m_loaded);
    const double remaining = totals.remaining;
    // Which buttons there are, their order, labels and styles are decided in order_view; the loop
    // below just turns each entry into a widget and ties its action to a coroutine of this page.
    const QList<order_view::BarButton> buttons
        = order_view::actionBar(order_view::statusOf(*m_loaded), totals.somethingRemains(), m_state.isOnline(), m_busy);
    for (const order_view::BarButton &spec : buttons) {
        std::function<void()> action;
        // An entry whose action is none of the three below keeps this name and has no handler.
        QString name = QStringLiteral("barState");
        if (spec.action == order_view::BarAction::recordPayment) {
            name = QStringLiteral("barRecordPayment");
            action = [this, remaining] { spawn(recordPayment(remaining), QStringLiteral("order: payment")); };
        } else if (spec.action == order_view::BarAction::fulfil) {
            name = QStringLiteral("barFulfil");
            action = [this] { start(fulfil(), QStringLiteral("order: fulfil")); };
        } else if (spec.action == order_view::BarAction::cancel) {
            name = QStringLiteral("barCancel");
            action = [this] { spawn(cancel(), QStringLiteral("order: cancel")); };
        }
        // A disabled entry loses its handler. The icon button below takes its enabled state from
        // whether a handler is left, so the two cannot disagree.
        if (!spec.enabled)
            action = nullptr;
        // The red icon button keeps a fixed 52 by 52, while the text buttons are added with a
        // stretch of 1 and share the rest of the row evenly.
        if (spec.style == order_view::BarStyle::dangerIcon) {
            auto *button
                = new BarIconButton(spec.icon, QStringLiteral("إلغاء الطلب"), QColor::fromRgba(UxColors::red), bar);
            button->setObjectName(name);
            button->setFixedSize(52, 52);
            button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 14px; }")
                                      .arg(uxOpacity(UxColors::red, 0.12).name(QColor::HexArgb)));
            button->setEnabled(bool(action));
            if (action)
                connect(button, &QToolButton::clicked, this, action);
            row->addWidget(button);
            continue;
        }
        const UxButtonVariant variant = spec.style == order_view::BarStyle::cta ? UxButtonVariant::cta
            : spec.style == order_view::BarStyle::outline                       ? UxButtonVariant::outline
                                                                                : UxButtonVariant::primary;
        // The entry names its icon as text and the button takes an enum value. A name other than
        // these two gives the check mark.
        const UxIcon icon = spec.icon == QLatin1String("payments") ? UxIcon::Money
            : spec.icon == QLatin1String("cancel")                 ? UxIcon::Close
                                                                   : UxIcon::Check;
        auto *button = new UxButton(spec.label, action, variant, UxButtonSize::lg, icon, true, false, bar);
        button->setObjectName(name);
        row->addWidget(button, 1);
    }
    m_actionBar = bar;
    m_actionBarHost->addWidget(bar);
}

// An unchanged value returns early and spares a rebuild of the bar. Otherwise the flag is set
// first, because both calls after it read m_busy.
void OrderDetailScreen::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    refreshControls();
    rebuildActionBar();
}

void OrderDetailScreen::refreshControls()
{
    refreshWriteControls();
    // Sharing needs an order in view and no action under way. It does not ask for a connection,
    // since the receipt can be made without the company's details.
    m_share->setEnabled(!m_busy && order().has_value());
}

PageTask<> OrderDetailScreen::fulfil()
{
    // The bar already takes the online state into account, but the connection can drop between its
    // last rebuild and the press. The refusal emits actionEnded too, so a listener sees the
    // attempt finish.
    if (!m_state.isOnline()) {
        snack(QStringLiteral("يتطلب الإجراء اتصالاً بالإنترنت"));
        emit actionEnded();
        co_return;
    }
    // The client pointer and the id are copied for the action, so the request does not read the
    // page's members when it is run.
    ApiClient *api = &m_state.api();
    const QString id = m_orderId;
    auto running = runAction([api, id] { return api->fulfillOrder(id); }, QStringLiteral("تمّ الإتمام"));
    co_await std::move(running);
}

// Asks before it cancels, as the stock goes back with it. The connection is checked before the
// question, so the user is not asked about something that cannot be done.
PageTask<> OrderDetailScreen::cancel()
{
    if (!m_state.isOnline()) {
        snack(QStringLiteral("يتطلب الإجراء اتصالاً بالإنترنت"));
        emit actionEnded();
        co_return;
    }
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto *asking = new DetailQuestion(QStringLiteral("cancelQuestion"),
        { QStringLiteral("إلغاء الطلب"), QStringLiteral("سيتم إعادة المخزون. متابعة؟"), QStringLiteral("إلغاء"),
            QStringLiteral("متابعة") },
        UxButtonVariant::primary, false);
    auto question = awaitRoute<bool>(navigator->showDialog(asking, OverlayOptions { true, 420 }));
    const std::optional<bool> answer = co_await std::move(question);
    // A dialog closed without an answer gives no value, which counts as a no: the order is
    // canceled only after an explicit yes.
    if (!answer.value_or(false)) {
        emit actionEnded();
        co_return;
    }
    ApiClient *api = &m_state.api();
    const QString id = m_orderId;
    auto running = runAction([api, id] { return api->cancelOrder(id); }, QStringLiteral("أُلغي الطلب"));
    co_await std::move(running);
}

// The id is taken by value, so the coroutine keeps its own copy even if the button that started
// it, with its handler, is removed while the request runs.
PageTask<> OrderDetailScreen::confirmPayment(QString paymentId)
{
    ApiClient *api = &m_state.api();
    auto running
        = runAction([api, paymentId] { return api->confirmPayment(paymentId); }, QStringLiteral("تمّ تأكيد الدفعة"));
    co_await std::move(running);
}

PageTask<> OrderDetailScreen::assignCustomer()
{
    ApiClient *api = &m_state.api();
    OverlayOptions options;
    options.maxHeightFraction = 0.7;
    auto asking = askInSheet([api] { return new AssignCustomerSheet(*api); }, options);
    const std::optional<QJsonObject> choice = co_await std::move(asking);
    if (!choice)
        co_return;
    const QString id = m_orderId;
    // Either of the sheet's two bodies goes to the same call: the id of a saved customer, or the
    // name and perhaps the phone of a new one.
    const QJsonObject body = *choice;
    auto running
        = runAction([api, id, body] { return api->assignOrderCustomer(id, body); }, QStringLiteral("نُسب الطلب للعميل"));
    co_await std::move(running);
}

// Asks for the payment, then writes it through the payment writer. It does not use runAction like
// the other writes, because the message shown at the end comes from the writer's result and is not
// a fixed text. A sheet closed without a payment ends it before the page becomes busy.
PageTask<> OrderDetailScreen::recordPayment(double remaining)
{
    auto asking = askInSheet([remaining] { return new PaymentSheet(remaining); });
    const std::optional<QJsonObject> payment = co_await std::move(asking);
    if (!payment)
        co_return;
    // The session is taken now: a sign-out while the payment is written changes nothing of it.
    WriterSession session = m_state.writerSession();
    // Set after the sheet has closed and before the write begins, so the bar is rebuilt as busy
    // and the share button is disabled while the payment is written.
    setBusy(true);
    QString message;
    std::exception_ptr failure;
    try {
        auto writing = payment_writer::record(m_state.writer(), std::move(session), m_orderId, *payment, alive());
        const payment_writer::PaymentResult result = co_await std::move(writing);
        message = result.message;
    } catch (...) {
        // The exception is kept instead of leaving the coroutine, so a failed write reaches
        // endAction just like a successful one. On failure message stays empty and the failure
        // text is passed in its place.
        failure = std::current_exception();
    }
    endAction(failure ? failureText(failure) : QString(), message, reloadAfter(failure));
}

std::function<bool()> OrderDetailScreen::alive()
{
    // The test holds a guarded pointer, which becomes null when the page is deleted. A plain
    // pointer to the page would still look valid then, and the writer may ask after the user has
    // left.
    return [page = QPointer<OrderDetailScreen>(this)] { return !page.isNull(); };
}

PageTask<> OrderDetailScreen::printOrShare()
{
    // A copy of the order as shown now. The waits below can outlast a reload, and the receipt
    // still describes the order the user saw when pressing the button.
    const std::optional<QJsonObject> shown = order();
    if (!shown)
        co_return;
    std::optional<QJsonObject> company;
    try {
        auto request = m_state.api().myCompany();
        company = co_await std::move(request);
    } catch (...) {
        // The receipt is made without the company's name and address.
        logBackgroundFailure(QStringLiteral("receipt: company"), std::current_exception());
        company.reset();
    }
    // Ends in one of three ways: an error is shown as a message, a receipt that was saved but
    // could not be opened is reported with its path, and one that opened needs no message.
    QString failure;
    std::optional<SharedReceipt> shared;
    try {
        auto sharing = ReceiptPdf::share(company, *shown);
        shared = co_await std::move(sharing);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        snack(QStringLiteral("فشلت الطباعة: ") + failure);
    else if (shared && !shared->opened)
        // Saved, with nothing on this machine to show it: where it is, so it can be opened or sent from there.
        snack(QStringLiteral("حُفظ الإيصال في ") + uxLtr(QDir::toNativeSeparators(shared->path))
            + QStringLiteral(" — تعذّر فتحه"));
    emit actionEnded();
}

void OrderDetailScreen::openInMaps(double latitude, double longitude)
{
    const QUrl url = order_view::mapsSearchUrl(latitude, longitude);
    // The address is passed on fully percent-encoded. Any result other than opened shows a
    // message, so the press does not go unanswered.
    if (openExternalLink(url.toString(QUrl::FullyEncoded)) != LinkOpenResult::opened)
        snack(QStringLiteral("تعذّر فتح الخرائط"));
}

#include "moc_order_detail_screen.cpp"
