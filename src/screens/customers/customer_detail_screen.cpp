/*
 * Shows one customer's page: a header that folds away on scrolling, above figures, contact lines,
 * credit, a debt reminder and orders. The constructor builds the header once and gives an
 * AsyncView a loader and a builder; the loader gathers three reads into one Loaded value, and
 * buildContent turns that into a new scroll area. The header is filled by another route, from the
 * view's phase signal through showHeader. Since the body can be rebuilt at any time, what must
 * outlive it (m_busy, m_asking) is kept on the screen, while m_scroll, m_reminder and m_orderIds
 * describe the latest body and are replaced along with it. Sending a reminder is a coroutine that
 * asks first, then sends, then reports the outcome.
 */
#include "screens/customers/customer_detail_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/customer_view.h"
#include "services/order_view.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/await_all_replies.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/detail_page_parts.h"
#include "widgets/parts/routes.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/painted_button.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <exception>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// The bar keeps its height; only the stretch below it gives way, in followScroll.
constexpr int kBar = 56;
constexpr int kHeaderStretch = 124; // 180 in all when scrolled to the top

// A label whose text is digits or Latin letters (a phone, an amount, a time) lays itself out left
// to right and would stand at the far edge; it starts where the page reads from instead.
void alignToStart(QLabel *shown)
{
    // AlignAbsolute stops Qt from mirroring left and right under right to left, so the side chosen
    // here is the physical one. The direction is read once, at the call; a later change of
    // direction does not move the label.
    shown->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute
        | (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
}

// A round tile with letters in it.
class Initials final : public QWidget
{
public:
    // The fixed square makes the ellipse in paintEvent a circle.
    Initials(int size, QWidget *parent) : QWidget(parent) { setFixedSize(size, size); }
    void setText(const QString &text)
    {
        m_text = text;
        // The letters are painted, not held by a child label, so assistive tools can learn them
        // only through the accessible name.
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(UxColors::gold));
        painter.drawEllipse(rect());
        // The letters scale with the tile: at the header's size of 56 the font size is 56 × 0.36,
        // about 20.
        painter.setFont(uxFont(height() * 0.36, QFont::Bold));
        painter.setPen(QColor::fromRgba(UxColors::navy));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A figure tile: the caption, the figure scaled down to the tile's width when it is long, the unit.
class BigStat final : public QWidget
{
public:
    BigStat(
        const QString &caption, const QString &value, const QString &unit, QColor colour, bool alert, QWidget *parent)
        : QWidget(parent), m_caption(caption), m_value(value), m_unit(unit), m_colour(colour), m_alert(alert)
    {
        setAccessibleName(caption + QLatin1Char(' ') + value);
        // The painted bands end at 72 (caption 0 to 20, figure 22 to 52, unit 54 to 72), so a
        // height under that would cut the unit. Moving a band in paintEvent means changing this
        // height and sizeHint too.
        setMinimumHeight(74);
    }
    QString value() const { return m_value; }
    bool alert() const { return m_alert; }
    QSize sizeHint() const override { return { 100, 74 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QColor red = QColor::fromRgba(UxColors::red);
        painter.setFont(uxFont(12, QFont::Bold));
        // The alert reddens the caption and the unit only; the figure keeps the colour the caller
        // passed.
        painter.setPen(m_alert ? red : uxMutedText());
        painter.drawText(QRect(0, 0, width(), 20), Qt::AlignCenter,
            painter.fontMetrics().elidedText(m_caption, Qt::ElideRight, width()));
        qreal size = 18;
        const int natural = uxTextWidth(uxFont(size, QFont::ExtraBold), m_value);
        // The figure is measured at size 18 and shrunk in proportion when too wide: in a tile 90
        // wide, a figure of 120 gets 18 × 90 / 120 = 13.5. The size stops at 9, reached when the
        // figure is twice the tile's width; a figure of 240 would come to 6.75 and is drawn at 9.
        if (natural > width() && natural > 0)
            size = std::max<qreal>(9, size * width() / natural);
        painter.setFont(uxFont(size, QFont::ExtraBold));
        painter.setPen(m_colour);
        painter.drawText(QRect(0, 22, width(), 30), Qt::AlignCenter, m_value);
        painter.setFont(uxFont(10, QFont::Bold));
        painter.setPen(m_alert ? uxOpacity(red, 0.7) : uxMutedText());
        painter.drawText(QRect(0, 54, width(), 18), Qt::AlignCenter, m_unit);
    }

private:
    QString m_caption;
    QString m_value;
    QString m_unit;
    QColor m_colour;
    bool m_alert;
};

// Text of at most two lines, the second cut with an ellipsis.
class TwoLines final : public QWidget
{
public:
    TwoLines(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setAccessibleName(text);
        // With the width ignored, a long text cannot widen its row; the layout settles the width
        // first and then asks heightForWidth for the height.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    // Height and painting both go through lines(), so the space reserved is one row or two,
    // exactly as paintEvent will fill it at that width.
    int heightForWidth(int width) const override { return int(lines(width).size()) * lineHeight(); }
    QSize sizeHint() const override { return { 200, heightForWidth(200) }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // AlignLeading below is resolved against the painter's direction, so the painter is given
        // the widget's own.
        painter.setLayoutDirection(layoutDirection());
        painter.setFont(uxFont(13));
        painter.setPen(uxOnSurface());
        const QStringList shown = lines(width());
        for (int i = 0; i < shown.size(); ++i)
            painter.drawText(
                QRect(0, i * lineHeight(), width(), lineHeight()), Qt::AlignVCenter | Qt::AlignLeading, shown.at(i));
    }

private:
    int lineHeight() const { return QFontMetrics(uxFont(13)).lineSpacing() + 2; }
    // Splits the text for a given width into one or two lines. Qt's text layout finds where the
    // first line ends, and all that remains is elided into the second. Empty text still gives one
    // empty line, so the height never falls to zero.
    QStringList lines(int width) const
    {
        QString flat = m_text;
        // Line breaks typed into the text become spaces; otherwise they would take up lines of
        // their own and break the limit of two.
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QFont font = uxFont(13);
        QTextLayout layout(flat, font);
        QTextOption option;
        // Breaking inside a word is allowed when no word boundary fits, so a long unbroken text
        // such as an e-mail address still wraps.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(layoutDirection());
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (!first.isValid()) {
            layout.endLayout();
            return { QString() };
        }
        first.setLineWidth(std::max(1, width));
        // The first character that did not fit. If a text of 50 characters fits 30 on the first
        // line, cut is 30: characters 0 to 29 form the first line and the other 20 go to the
        // elided second. When cut reaches the end, the text is returned whole as a single line.
        const int cut = first.textStart() + first.textLength();
        layout.endLayout();
        if (cut >= flat.size())
            return { flat };
        return { flat.left(cut).trimmed(),
            QFontMetrics(font).elidedText(flat.mid(cut).trimmed(), Qt::ElideRight, std::max(1, width)) };
    }

    QString m_text;
};

// The full-width reminder button, outlined in red; a small spinner in place of the bell while busy.
class ReminderButton final : public PaintedButton
{
public:
    explicit ReminderButton(QWidget *parent) : PaintedButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        m_spinner = new Spinner(18, 2, QColor::fromRgba(UxColors::red), this);
        m_spinner->hide();
        // The spinner has to exist before this call, because setBusy shows, hides and moves it.
        // The call also gives the button its first caption.
        setBusy(false);
    }
    // Switches caption, enabled state and spinner together. The spinner is placed after setText
    // because the content is centred by the caption's width, so another caption moves the icon's
    // place.
    void setBusy(bool busy)
    {
        m_busy = busy;
        setText(busy ? QStringLiteral("جارٍ الإرسال…") : QStringLiteral("تذكير بالدين (واتساب/SMS)"));
        setAccessibleName(text());
        setEnabled(!busy);
        m_spinner->setVisible(busy);
        placeSpinner();
        update();
    }
    bool busy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        PaintedButton::resizeEvent(event);
        placeSpinner();
    }
    qreal ringRadius() const override { return 14; }
    void paintFace(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red = QColor::fromRgba(UxColors::red);
        // Busy also means disabled, yet it keeps the full red so that the progress caption stays
        // readable; only a button disabled for another reason fades to half.
        const QColor ink = isEnabled() || m_busy ? red : uxOpacity(red, 0.5);
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(underMouse() && isEnabled() ? uxOpacity(red, 0.06) : QColor(Qt::transparent));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        const QRect content = contentRect();
        if (!m_busy) {
            // QRect::right() is the last pixel inside the rectangle, hence 19 and not 20: for
            // content spanning 100 to 299, the 20 pixel bell starts at 280 and ends at 299.
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            painter.drawPixmap(QRect(rtl ? content.right() - 19 : content.left(), (height() - 20) / 2, 20, 20),
                Icons::pixmap(QStringLiteral("notifications_active"), ink, 20, devicePixelRatioF()));
        }
        painter.setFont(uxFont(14, QFont::Bold));
        painter.setPen(ink);
        // The text is aligned to the end opposite the icon. As contentRect is exactly icon, gap
        // and text wide, this leaves the 8 pixel gap between them.
        painter.drawText(content, Qt::AlignVCenter | Qt::AlignTrailing, text());
    }

private:
    // The centred block of icon (20), gap (8) and caption. With a caption 172 wide in a button of
    // 400, the block is 200 wide and starts at 100. paintFace and placeSpinner both use it, which
    // keeps the spinner where the bell was.
    QRect contentRect() const
    {
        const int width = 20 + 8 + uxTextWidth(uxFont(14, QFont::Bold), text());
        return { (this->width() - width) / 2, 0, width, height() };
    }
    void placeSpinner()
    {
        const QRect content = contentRect();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The spinner is 18 wide in the bell's slot of 20, so it is set in by one pixel on each
        // side.
        m_spinner->move(rtl ? content.right() - 18 : content.left() + 1, (height() - 18) / 2);
    }

    Spinner *m_spinner;
    bool m_busy = false;
};

// Builds one tappable order row: number and status badge over the time, with the total at the far
// end. The badge's label and tone both come from the order status and the payment status taken
// together, so the two values must be passed as a pair.
QWidget *orderCard(const QJsonObject &order, std::function<void()> onTap, QWidget *parent)
{
    auto *body = new QWidget;
    auto *row = bareRow(body, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    const QString number = customer_view::textOf(order.value(QStringLiteral("orderNumber")));
    QLabel *numberLabel = plainLabel(number.isEmpty() ? QStringLiteral("—") : uxLtr(number), 14, QFont::Bold, body);
    numberLabel->setObjectName(QStringLiteral("orderNumber"));
    first->addWidget(numberLabel);
    const QString status = order_view::statusOf(order);
    const QString payment = order_view::paymentStatusOf(order);
    auto *badge = new UxBadge(order_view::statusLabel(status, payment),
        uxToneFromStatus(order_view::statusToneKey(status, payment)), UxIcon::None, body);
    badge->setObjectName(QStringLiteral("orderStatus"));
    first->addWidget(badge);
    first->addStretch(1);
    texts->addLayout(first);
    QLabel *time = plainLabel(uxLtr(formatDate(order.value(QStringLiteral("createdAt")))), 12, QFont::Normal, body,
        { .colour = uxMutedText() });
    alignToStart(time);
    texts->addWidget(time);
    row->addLayout(texts, 1);
    QLabel *total = plainLabel(formatMoney(order.value(QStringLiteral("grandTotal"))), 15, QFont::Bold, body);
    total->setObjectName(QStringLiteral("orderTotal"));
    row->addWidget(total);
    auto *card
        = new UxCard(body, QMargins(16, 12, 16, 12), std::nullopt, std::nullopt, false, std::move(onTap), parent);
    card->setObjectName(QStringLiteral("orderCard"));
    return card;
}

// The three figures: what the customer bought, their orders and what they still owe.
QHBoxLayout *figuresRow(const QJsonObject &balance, int orderCount, double outstanding, QWidget *content)
{
    // Zero and negative balances count as not owing: the figure is green and the tile plain.
    // Anything above zero gives a red figure and a red-tinted tile.
    const bool owes = outstanding > 0;
    auto *figures = new QHBoxLayout;
    figures->setSpacing(10);
    // Each tile gets the same stretch, so the three share the row's width equally whatever their
    // figures.
    const auto tile = [&](const QString &name, const QString &caption, const QString &value, const QString &unit,
                          QColor colour, bool alert) {
        auto *stat = new BigStat(caption, value, unit, colour, alert, nullptr);
        auto *card = new UxCard(stat, QMargins(8, 12, 8, 10),
            alert ? std::optional<QColor>(uxOpacity(UxColors::red, 0.05)) : std::nullopt,
            alert ? std::optional<QColor>(uxOpacity(UxColors::red, 0.30)) : std::nullopt, false, {}, content);
        card->setObjectName(name);
        figures->addWidget(card, 1);
    };
    const QColor navyOrGold = QColor::fromRgba(AppTheme::isDark() ? UxColors::lightGold : UxColors::navy);
    tile(QStringLiteral("totalSales"), QStringLiteral("إجمالي الشراء"),
        formatMoney(balance.value(QStringLiteral("totalSales"))), QStringLiteral("ل.س"), navyOrGold, false);
    // This count is the length of the order list that was read, not a figure from the balance
    // reply, so it agrees with the orders heading below.
    tile(QStringLiteral("orderCount"), QStringLiteral("الطلبات"), QString::number(orderCount), QStringLiteral("طلب"),
        QColor::fromRgba(UxColors::gold), false);
    tile(QStringLiteral("outstanding"), QStringLiteral("المتبقّي"), formatMoney(outstanding), QStringLiteral("ل.س"),
        QColor::fromRgba(owes ? UxColors::red : UxColors::green), owes);
    return figures;
}

// The contact lines, only for what the customer has; none when they have nothing.
QWidget *contactCard(const QJsonObject &customer, QWidget *content)
{
    // The key serves twice: as the field read from the customer and as the object name of the line
    // showing it.
    const struct {
        const char *key;
        const char *icon;
    } contacts[] = { { "email", "mail" }, { "address", "place" }, { "note", "sticky_note_2" } };
    auto *contactBody = new QWidget;
    auto *contactColumn = bareColumn(contactBody, 10);
    for (const auto &contact : contacts) {
        const QString text = customer_view::textOf(customer.value(QLatin1String(contact.key)));
        if (text.isEmpty())
            continue;
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *icon = new QLabel(contactBody);
        // The icon is drawn for a pixel ratio of 2.0 and scaled into its 20 by 20 label, so it
        // stays sharp on dense screens without asking the label for its ratio.
        icon->setPixmap(Icons::pixmap(QLatin1String(contact.icon), uxMutedText(), 20, 2.0));
        icon->setFixedSize(20, 20);
        icon->setScaledContents(true);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *shown = new TwoLines(text, contactBody);
        shown->setObjectName(QLatin1String(contact.key));
        line->addWidget(shown, 1);
        contactColumn->addLayout(line);
    }
    // The body has no parent yet, so it must be deleted here or it would leak. The null result
    // tells buildContent to leave the section out.
    if (contactColumn->count() == 0) {
        delete contactBody;
        return nullptr;
    }
    auto *card = new UxCard(contactBody, QMargins(16, 14, 16, 14), std::nullopt, std::nullopt, false, {}, content);
    card->setObjectName(QStringLiteral("contactCard"));
    return card;
}

// The credit left under the customer's limit.
UxCard *creditCard(const QJsonObject &customer, double outstanding, QWidget *content)
{
    // The same outstanding amount feeds the figures row, so the credit shown and the debt shown
    // cannot disagree.
    const customer_view::Credit credit = customer_view::creditOf(customer, outstanding);
    auto *creditBody = new QWidget;
    auto *creditRow = bareRow(creditBody, 12);
    auto *creditIcon = new QLabel(creditBody);
    creditIcon->setPixmap(Icons::pixmap(QStringLiteral("credit_card"), QColor::fromRgba(UxColors::gold), 24, 2.0));
    creditIcon->setFixedSize(24, 24);
    creditIcon->setScaledContents(true);
    creditRow->addWidget(creditIcon);
    auto *creditTexts = new QVBoxLayout;
    creditTexts->setSpacing(0);
    creditTexts->addWidget(
        plainLabel(QStringLiteral("حدّ الدين"), 12, QFont::Bold, creditBody, { .colour = uxMutedText() }));
    QLabel *limit = plainLabel(formatMoney(credit.limit), 17, QFont::ExtraBold, creditBody);
    limit->setObjectName(QStringLiteral("creditLimit"));
    alignToStart(limit);
    creditTexts->addWidget(limit);
    creditRow->addLayout(creditTexts, 1);
    // The badge's tone follows credit.room while the card's tint below follows credit.overdrawn.
    // They are separate flags, so a badge can warn on a card that is not tinted.
    auto *badge = new UxBadge(credit.badge, credit.room ? UxTone::success : UxTone::danger, UxIcon::None, creditBody);
    badge->setObjectName(QStringLiteral("creditBadge"));
    creditRow->addWidget(badge);
    auto *creditCard = new UxCard(creditBody, QMargins(16, 14, 16, 14),
        credit.overdrawn ? std::optional<QColor>(uxOpacity(UxColors::red, 0.05)) : std::nullopt, std::nullopt, false,
        {}, content);
    creditCard->setObjectName(QStringLiteral("creditCard"));
    // Exposes the tint as a property, so it can be read without comparing colours.
    creditCard->setProperty("tinted", credit.overdrawn);
    return creditCard;
}

} // namespace

// One load's worth of data, replaced as a whole. It is defined ahead of loadCustomer because that
// coroutine builds and returns it by value.
struct CustomerDetailScreen::Loaded {
    QJsonObject customer;
    QJsonObject balance;
    QList<QJsonObject> orders;
};

namespace {

// The three reads go out together; the page shows them once all have answered.
QCoro::Task<CustomerDetailScreen::Loaded> loadCustomer(ApiClient *api, QString id)
{
    // All three calls are made before the first co_await; awaiting each in turn would add up their
    // waiting times. The id is a by-value parameter, so it lives in the coroutine until the end,
    // and nothing here touches the screen. The api is a bare pointer and must outlive the load.
    auto customerRead = api->getCustomer(id);
    auto balanceRead = api->customerBalance(id);
    auto ordersRead = api->customerOrders(id);
    auto all = awaitAllReplies(std::move(customerRead), std::move(balanceRead), std::move(ordersRead));
    // The answers come out in the order the reads went in. Customer and balance are both kept as
    // QJsonObject, so swapping them in one place only could pass the compiler and show wrong data.
    auto [customer, balance, orders] = co_await std::move(all);
    CustomerDetailScreen::Loaded loaded { std::move(customer), std::move(balance), std::move(orders) };
    co_return loaded;
}

} // namespace

CustomerDetailScreen::CustomerDetailScreen(AppState &state, QString customerId, QWidget *parent)
    : QWidget(parent), m_state(state), m_customerId(std::move(customerId))
{
    setObjectName(QStringLiteral("customerDetail"));
    setAutoFillBackground(true);
    auto *outer = bareColumn(this, 0);

    outer->addWidget(buildHeader());

    // The builder goes through this guarded pointer, and yields no widget if the screen is gone.
    // The loader captures just the api pointer and a copied id, so it does not depend on the
    // screen either.
    QPointer<CustomerDetailScreen> self(this);
    ApiClient *api = &m_state.api();
    const QString id = m_customerId;
    AsyncView<Loaded>::Options options;
    // For customer 17 this is "customer-17-0". reload() composes the same form with its counter at
    // the end, so the two places must stay in step.
    options.key = QStringLiteral("customer-") + m_customerId + QStringLiteral("-0");
    options.load = [api, id] { return loadCustomer(api, id); };
    options.builder = [self](const Loaded &data, std::function<void()>) -> QWidget * {
        return self ? self->buildContent(data) : nullptr;
    };
    // The page is made of customer and order records, so both kinds are named here.
    options.follows = RecordKind::customers | RecordKind::orders;
    auto *view = new AsyncView<Loaded>(m_state, std::move(options), this);
    m_view = view;
    // Only content and error change the header. In other phases it is left alone, so a name
    // already shown stays there during a reload.
    connect(m_view, &AsyncViewBase::phaseChanged, this, [this, view](AsyncViewBase::Phase phase) {
        if (phase == AsyncViewBase::Phase::content && view->data())
            showHeader(view->data()->customer);
        else if (phase == AsyncViewBase::Phase::error)
            showHeader(std::nullopt);
    });
    outer->addWidget(view, 1);
    // Blanks the header until data arrives. It has to follow buildHeader, which creates the labels
    // and the avatar that showHeader writes to.
    showHeader(std::nullopt);
}

CustomerDetailScreen::~CustomerDetailScreen() = default;

QWidget *CustomerDetailScreen::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("customerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names this widget alone, so the navy background does not spread to the children
    // as a bare rule would.
    header->setStyleSheet(
        QStringLiteral("#customerHeader { background: %1; }").arg(QColor::fromRgba(UxColors::navy).name()));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(8, 0, 16, 0);
    headerColumn->setSpacing(0);
    auto *bar = new QWidget(header);
    bar->setFixedHeight(kBar);
    auto *barRow = bareRow(bar, 8);
    // "arrow_forward" points to the reading start under right to left.
    auto *back = new BarIconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), QColor(Qt::white), bar);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QAbstractButton::clicked, this, [this] { RootNavigator::close(this); });
    barRow->addWidget(back);
    m_barTitle = plainLabel(QString(), 17, QFont::ExtraBold, bar, { .colour = Qt::white });
    // Hidden while the header is open, it still holds its place, so the back button stays at the start.
    QSizePolicy titlePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titlePolicy.setRetainSizeWhenHidden(true);
    m_barTitle->setSizePolicy(titlePolicy);
    barRow->addWidget(m_barTitle, 1);
    headerColumn->addWidget(bar);

    m_headerExpanded = new QWidget(header);
    m_headerExpanded->setFixedHeight(kHeaderStretch);
    auto *expandedRow = new QHBoxLayout(m_headerExpanded);
    expandedRow->setContentsMargins(12, 0, 8, 20);
    expandedRow->setSpacing(14);
    auto *avatar = new Initials(56, m_headerExpanded);
    avatar->setObjectName(QStringLiteral("avatar"));
    // Initials is known only inside this source, so the member holds it under a more general type
    // and showHeader casts it back. Nothing but an Initials may be stored here.
    m_avatar = avatar;
    expandedRow->addWidget(avatar, 0, Qt::AlignBottom);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1);
    m_name = plainLabel(QString(), 20, QFont::ExtraBold, m_headerExpanded, { .colour = Qt::white });
    m_name->setObjectName(QStringLiteral("name"));
    // A long name must not set the page's minimum width, so the label's own width is ignored and
    // it takes what the row leaves.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_name);
    m_phone = plainLabel(
        QString(), 13, QFont::Normal, m_headerExpanded, { .colour = QColor::fromRgba(UxColors::lightGold) });
    m_phone->setObjectName(QStringLiteral("phone"));
    alignToStart(m_phone);
    names->addWidget(m_phone);
    expandedRow->addLayout(names, 1);
    headerColumn->addWidget(m_headerExpanded);
    return header;
}

AsyncViewBase *CustomerDetailScreen::view() const
{
    return m_view;
}

void CustomerDetailScreen::reload()
{
    // Raised before the key is composed, so the view is given a key different from the last one.
    ++m_reloadCounter;
    m_view->setKey(QStringLiteral("customer-") + m_customerId + QLatin1Char('-') + QString::number(m_reloadCounter));
}

// Fills the header from a customer, or empties it when there is none. Avatar and phone are hidden
// rather than left blank, so no empty circle or gap remains.
void CustomerDetailScreen::showHeader(const std::optional<QJsonObject> &customer)
{
    const QString name = customer ? customer_view::textOf(customer->value(QStringLiteral("name"))) : QString();
    const QString shownName = customer ? customer_view::nameOrDash(*customer) : QString();
    m_barTitle->setText(shownName);
    m_name->setText(shownName);
    static_cast<Initials *>(m_avatar)->setText(order_view::initials(name));
    m_avatar->setVisible(customer.has_value());
    const QString phone = customer ? customer_view::textOf(customer->value(QStringLiteral("phone"))) : QString();
    m_phone->setText(phone.isEmpty() ? QString() : uxLtr(phone));
    m_phone->setVisible(!phone.isEmpty());
    // Fits the header to where the current body is scrolled. Before any body exists there is no
    // scroll area, which counts as the top.
    followScroll(m_scroll ? m_scroll->verticalScrollBar()->value() : 0);
}

// The header shrinks as the page scrolls and stays as its bar, where the name then shows.
void CustomerDetailScreen::followScroll(int offset)
{
    // Each scrolled pixel takes one from the stretch: offset 0 leaves 124, 50 leaves 74, and 124
    // or more leaves 0. The clamp also holds a negative offset at 124.
    const int stretch = std::clamp(kHeaderStretch - offset, 0, kHeaderStretch);
    m_headerExpanded->setFixedHeight(stretch);
    // The name appears in the bar only once the stretch is fully closed, so it is not shown twice.
    m_barTitle->setVisible(stretch == 0);
}

QWidget *CustomerDetailScreen::buildContent(const Loaded &data)
{
    auto *content = new QWidget;
    auto *sections = bareColumn(content, 14);

    // Worked out once and passed on, so the figures, the credit card and the decision to offer a
    // reminder rest on the same amount.
    const double outstanding = customer_view::outstandingOf(data.balance);
    sections->addLayout(figuresRow(data.balance, int(data.orders.size()), outstanding, content));
    if (QWidget *contacts = contactCard(data.customer, content))
        sections->addWidget(contacts);
    sections->addWidget(creditCard(data.customer, outstanding, content));
    addReminder(sections, data.customer, outstanding > 0);
    addOrders(sections, data.orders);
    // Takes up spare height, so that a short page keeps its sections at the top.
    sections->addStretch(1);
    QScrollArea *scroll
        = detail_page::scrollColumn(content, QStringLiteral("customerScroll"), nullptr, QMargins(16, 16, 16, 24));
    m_scroll = scroll;
    // Each body brings its own scroll bar, so the connection is made anew here; the old one ends
    // when its bar is destroyed.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { followScroll(value); });
    return scroll;
}

void CustomerDetailScreen::addReminder(QVBoxLayout *sections, const QJsonObject &customer, bool owes)
{
    QWidget *content = sections->parentWidget();
    // Cleared before the test, because a rebuilt page may no longer offer the button, and setBusy
    // must not go on addressing the one from the previous body.
    m_reminder.clear();
    if (owes && m_state.isManagement()) {
        auto *reminder = new ReminderButton(content);
        reminder->setObjectName(QStringLiteral("debtReminder"));
        // A rebuild can happen while a reminder is being sent; the new button then starts out busy
        // instead of inviting a second send.
        reminder->setBusy(m_busy);
        // The handler holds its own copy of the customer, so the question names the person this
        // body was built for.
        connect(reminder, &QAbstractButton::clicked, this,
            [this, customer] { spawn(sendDebtReminder(customer), QStringLiteral("customer: reminder")); });
        m_reminder = reminder;
        sections->addWidget(reminder);
    }
}

void CustomerDetailScreen::addOrders(QVBoxLayout *sections, const QList<QJsonObject> &orderList)
{
    QWidget *content = sections->parentWidget();
    QLabel *heading = plainLabel(QStringLiteral("الطلبات (") + QString::number(orderList.size()) + QStringLiteral(")"),
        16, QFont::ExtraBold, content);
    heading->setObjectName(QStringLiteral("ordersHeading"));
    sections->addWidget(heading);
    // The ids are rebuilt in step with the cards, because a card knows only its row number.
    m_orderIds.clear();
    if (orderList.isEmpty()) {
        QLabel *none = plainLabel(
            QStringLiteral("لا توجد طلبات لهذا العميل"), 13, QFont::Normal, nullptr, { .colour = uxMutedText() });
        none->setObjectName(QStringLiteral("noOrders"));
        none->setAlignment(Qt::AlignCenter);
        sections->addWidget(new UxCard(none, QMargins(16, 20, 16, 20), std::nullopt, std::nullopt, false, {}, content));
    } else {
        auto *orders = new QVBoxLayout;
        orders->setSpacing(6);
        for (const QJsonObject &order : orderList) {
            // Taken before the append, so it is the index the id is about to get: for the third
            // order the list holds two ids and row is 2.
            const int row = int(m_orderIds.size());
            m_orderIds.append(customer_view::textOf(order.value(QStringLiteral("id"))));
            orders->addWidget(orderCard(
                order, [this, row] { openOrder(row); }, content));
        }
        sections->addLayout(orders);
    }
}

void CustomerDetailScreen::setBusy(bool busy)
{
    // Stored even when no button exists, because addReminder reads it for the next one.
    m_busy = busy;
    if (m_reminder)
        static_cast<ReminderButton *>(m_reminder.data())->setBusy(busy);
}

void CustomerDetailScreen::snack(const QString &text)
{
    // With no navigator around the screen the message is dropped silently.
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

void CustomerDetailScreen::openOrder(int row)
{
    // Rows outside the current list are ignored; a reload may have left it shorter than the one a
    // row number came from.
    if (row < 0 || row >= m_orderIds.size())
        return;
    pushOrder(m_orderIds.at(row));
}

void CustomerDetailScreen::pushOrder(QString orderId)
{
    openRoute(this, m_state, route::OrderDetail { orderId });
}

// Asks, sends and reports. The signal reminderEnded follows both a refusal and a finished attempt,
// failed or not, but not a call turned away by the first check.
PageTask<> CustomerDetailScreen::sendDebtReminder(QJsonObject customer)
{
    // Two flags cover two stretches of waiting: m_asking while the question is open, when the
    // button is still enabled, and m_busy while the request runs. There is no suspension between
    // clearing the first and setting the second, so no other call can slip in between.
    if (m_busy || m_asking)
        co_return;
    m_asking = true;
    auto question = askQuestion(this, QStringLiteral("تذكير بالدين"),
        QStringLiteral("إرسال تذكير دين لـ «") + customer_view::textOf(customer.value(QStringLiteral("name")))
            + QStringLiteral("»؟ (واتساب + SMS إن أمكن)"),
        QStringLiteral("إرسال"), false);
    const bool yes = co_await std::move(question);
    m_asking = false;
    if (!yes) {
        emit reminderEnded();
        co_return;
    }
    setBusy(true);
    // Stays empty if the request throws, and so decides which text is shown: the server's outcome,
    // or the failure text set in the catch block.
    std::optional<QJsonObject> reply;
    QString message;
    try {
        auto request = m_state.api().sendDebtReminder(m_customerId);
        reply = co_await std::move(request);
    } catch (...) {
        message = failureText(std::current_exception(), failedTo(QStringLiteral("الإرسال")));
    }
    if (reply)
        message = customer_view::reminderMessage(*reply);
    snack(message);
    // Busy is lifted before the signal goes out, so a listener that starts another reminder is not
    // turned away.
    setBusy(false);
    emit reminderEnded();
}

#include "moc_customer_detail_screen.cpp"
