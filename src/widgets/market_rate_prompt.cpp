/*
 * Offers a market exchange rate in a dialog and, when the user accepts, posts it as the shop's
 * rate. MarketRatePromptGate wraps a child widget and calls follow() at construction and whenever
 * AppState reports a change; follow() queues show(), which takes the offer from the state, awaits
 * the dialog and sends an accepted rate through the API client. The dialog itself only reports an
 * answer. m_showing is set from the queued call to the end of show(), so a gate has one prompt
 * under way at a time, and a requested shift prompt goes first.
 */
#include "widgets/market_rate_prompt.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/currency.h"
#include "format.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

void showMessage(const QString &text)
{
    if (NavigatorInterface *navigator = rootNavigatorKey().currentState())
        navigator->showSnackBar(text);
}

// One rate: its label over the amount and "ل.س" on one baseline, in a bordered box.
class RateBox : public QWidget
{
public:
    RateBox(const QString &label, double rate, QWidget *parent)
        : QWidget(parent), m_label(label), m_value(formatMoney(rate))
    {
        setObjectName(QStringLiteral("rateBox"));
        // The box paints its texts itself and holds no label, so a screen reader has only this
        // name to read.
        setAccessibleName(label + QLatin1Char(' ') + m_value);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString value() const { return m_value; }

    // The width fits the amount and its unit but not the label, which is elided instead. An amount
    // 90 wide with a unit 18 wide needs 90 + 18 + 4 + 24 = 136.
    QSize sizeHint() const override
    {
        const QFontMetrics label(labelFont());
        const QFontMetrics value(valueFont());
        return { uxTextWidth(valueFont(), m_value) + uxTextWidth(unitFont(), unit()) + 4 + 2 * kPadding,
            2 * kPadding + label.height() + 4 + value.height() };
    }
    QSize minimumSizeHint() const override { return { 60, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = AppTheme::isDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set in by half a pixel, the 1-pixel border covers whole pixels and is not clipped at the
        // widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor::fromRgba(dark ? UxColors::darkLine : UxColors::line), 1));
        painter.setBrush(QColor::fromRgba(dark ? UxColors::darkSurface : UxColors::white));
        painter.drawRoundedRect(box, 12, 12);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QFontMetrics labelMetrics(labelFont());
        painter.setFont(labelFont());
        painter.setPen(uxMutedText());
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), labelMetrics.height()),
            Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
            labelMetrics.elidedText(m_label, Qt::ElideRight, inner.width()));

        // The amount, then "ل.س" after it in reading order, both on the amount's baseline.
        const QFontMetrics valueMetrics(valueFont());
        // Drawing at a point takes the baseline, not the top, so the ascent is added: an inner top
        // of 12, a label 15 high and an ascent of 19 give 12 + 15 + 4 + 19 = 50.
        const int baseline = inner.top() + labelMetrics.height() + 4 + valueMetrics.ascent();
        const int valueWidth = uxTextWidth(valueFont(), m_value);
        const int unitWidth = uxTextWidth(unitFont(), unit());
        // Both x values are left edges. In a right-to-left box 200 wide, inner.right() is 187, so
        // an amount 90 wide starts at 188 - 90 = 98 and a unit 18 wide at 98 - 4 - 18 = 76; left
        // to right they start at 12 and 106.
        const int valueX = rtl ? inner.right() + 1 - valueWidth : inner.left();
        const int unitX = rtl ? valueX - 4 - unitWidth : valueX + valueWidth + 4;
        painter.setFont(valueFont());
        painter.setPen(QColor::fromRgba(dark ? UxColors::lightGold : UxColors::deepGold));
        painter.drawText(QPoint(valueX, baseline), m_value);
        painter.setFont(unitFont());
        painter.setPen(uxMutedText());
        painter.drawText(QPoint(unitX, baseline), unit());
    }

private:
    static constexpr int kPadding = 12;
    static QString unit() { return QStringLiteral("ل.س"); }
    static QFont labelFont() { return uxFont(11); }
    static QFont valueFont() { return uxFont(18, 800); }
    static QFont unitFont() { return uxFont(10); }

    QString m_label;
    QString m_value;
};

// Shows one offer and closes with true for adopting or false for later; it sends nothing to the
// server. The texts are built in the constructor, so an open dialog does not follow later changes
// of the state.
class MarketRateDialog : public QWidget
{
public:
    explicit MarketRateDialog(const MarketRatePrompt &prompt)
    {
        setObjectName(QStringLiteral("marketRateDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *icon = new QLabel(this);
        icon->setPixmap(Icons::pixmap(
            QStringLiteral("currency_exchange"), QColor::fromRgba(UxColors::gold), 28, devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        auto *title = new QLabel(QStringLiteral("سعر الدولار اليوم"), this);
        title->setObjectName(QStringLiteral("marketRateTitle"));
        title->setProperty("role", "title");
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        column->addSpacing(16);

        auto *boxes = new QHBoxLayout;
        boxes->setSpacing(10);
        boxes->addWidget(new RateBox(QStringLiteral("بَيع (للسِعر)"), prompt.sellRate, this), 1);
        boxes->addWidget(new RateBox(QStringLiteral("شِراء (للتكلفة)"), prompt.buyRate, this), 1);
        column->addLayout(boxes);

        // The comparison needs both current rates; with one missing, the whole block is left out,
        // badge included.
        if (prompt.currentBuyRate && prompt.currentSellRate) {
            column->addSpacing(12);
            auto *heading = new QHBoxLayout;
            heading->setSpacing(8);
            auto *label = plainLabel(QStringLiteral("سعر متجرك الحالي"), 11, QFont::Normal, this,
                { .colour = QColor::fromRgba(UxColors::muted) });
            heading->addWidget(label);
            heading->addStretch();
            auto *badge = prompt.isOwn ? new UxBadge(QStringLiteral("خاص بالمتجر"), UxTone::gold, UxIcon::None, this)
                                       : new UxBadge(QStringLiteral("عام (المنصّة)"), UxTone::navy, UxIcon::None, this);
            badge->setObjectName(QStringLiteral("marketRateBadge"));
            heading->addWidget(badge);
            column->addLayout(heading);
            column->addSpacing(6);
            auto *current = plainLabel(QStringLiteral("بيع ") + formatMoney(*prompt.currentSellRate)
                    + QStringLiteral(" · شراء ") + formatMoney(*prompt.currentBuyRate),
                12, QFont::DemiBold, this, { .wrap = true });
            current->setObjectName(QStringLiteral("marketRateCurrent"));
            column->addWidget(current);
        }

        column->addSpacing(10);
        // The provider's name is often Latin; the mark keeps the line right to left, name first.
        QString source = QChar(0x200F) + prompt.providerName;
        // The separator is added only when a date follows it: an empty fetchedAt, or one that
        // formatDate() turns into nothing, leaves the provider's name alone.
        const QString fetched = prompt.fetchedAt.isEmpty() ? QString() : formatDate(prompt.fetchedAt);
        if (!fetched.isEmpty())
            source += QStringLiteral(" · ") + uxLtr(fetched);
        auto *sourceLine = plainLabel(
            source, 11, QFont::Normal, this, { .colour = QColor::fromRgba(UxColors::muted), .wrap = true });
        sourceLine->setObjectName(QStringLiteral("marketRateSource"));
        column->addWidget(sourceLine);

        // A shop that already has its own rate gets no warning, as it has no automatic update to
        // lose.
        if (!prompt.isOwn) {
            column->addSpacing(12);
            auto *warning
                = plainLabel(QStringLiteral("اعتماد هذا السعر يوقف التحديث التلقائي من المنصة، ويصير سعر متجرك يدويّاً."),
                    12, QFont::DemiBold, this, { .colour = QColor::fromRgba(UxColors::amber), .wrap = true });
            warning->setObjectName(QStringLiteral("marketRateWarning"));
            column->addWidget(warning);
        }
        // May give up a few pixels: the dialog card sizes itself without its 1-pixel border, and the
        // gap, not the buttons, should absorb that.
        column->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Preferred));

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        auto *later = new QPushButton(QStringLiteral("لاحقاً"), this);
        later->setObjectName(QStringLiteral("marketRateLater"));
        later->setProperty("variant", "text");
        later->setCursor(Qt::PointingHandCursor);
        connect(later, &QPushButton::clicked, this, [this] { RootNavigator::close(this, false); });
        auto *adopt = new QPushButton(QStringLiteral("اعتماد"), this);
        adopt->setObjectName(QStringLiteral("marketRateAdopt"));
        adopt->setCursor(Qt::PointingHandCursor);
        connect(adopt, &QPushButton::clicked, this, [this] { RootNavigator::close(this, true); });
        actions->addWidget(later);
        actions->addWidget(adopt);
        column->addLayout(actions);
    }
};

// The prompt is copied into the coroutine's frame, while the client is a reference and must
// outlive the request. An exception, from the check below or from the call, reaches whoever awaits
// the task.
QCoro::Task<> adoptMarketRate(ApiClient &api, MarketRatePrompt prompt)
{
    // The check offers only usable rates; this keeps a rate of 0 from ever becoming the shop's.
    if (!isUsableRate(prompt.sellRate) || !isUsableRate(prompt.buyRate))
        throw StateError(QStringLiteral("سعر السوق غير صالح"));
    QJsonObject body;
    body.insert(QStringLiteral("sellRate"), prompt.sellRate);
    body.insert(QStringLiteral("buyRate"), prompt.buyRate);
    auto post = api.upsertExchangeRate(body);
    co_await std::move(post);
}

} // namespace

// Adding the child to the layout makes the gate its parent and so its owner. The state is held by
// reference and must outlive the gate.
MarketRatePromptGate::MarketRatePromptGate(AppState &state, QWidget *child, QWidget *parent)
    : QWidget(parent), m_state(state), m_child(child)
{
    setObjectName(QStringLiteral("marketRatePromptGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    connect(&m_state, &AppState::changed, this, &MarketRatePromptGate::follow);
    // An offer already pending before the connection was made would raise no signal here, so the
    // state is looked at once by hand.
    follow();
}

void MarketRatePromptGate::follow()
{
    if (!m_state.ratePromptPending() || m_state.shiftPromptRequested() || m_showing)
        return;
    // Set before the timer fires, not inside show(); otherwise several changes in a row would
    // queue several dialogs.
    m_showing = true;
    // The zero delay lets the constructor or the signal's sender finish before a dialog opens.
    // With the gate as context, the call is dropped if the gate is destroyed first.
    QTimer::singleShot(0, this, [this] { spawn(show(), QStringLiteral("market-rate prompt")); });
}

PageTask<> MarketRatePromptGate::show()
{
    // A shift prompt raised meanwhile goes first; the next change brings this one back.
    if (m_state.shiftPromptRequested()) {
        // follow() returns early while this flag is set, so leaving it set would block the offer,
        // which has not been consumed yet.
        m_showing = false;
        co_return;
    }
    // Copied before it is consumed, so the dialog and the post work with the same rates whatever
    // happens to the state meanwhile. The offer is consumed before the question is asked, so
    // answering "later" does not leave it pending.
    const std::optional<MarketRatePrompt> prompt = m_state.marketRatePrompt();
    m_state.consumeRatePrompt();
    RootNavigator *navigator = RootNavigator::instance();
    if (navigator && prompt) {
        auto ask = showMarketRateDialog(navigator, *prompt);
        const std::optional<bool> answer = co_await std::move(ask);
        // An optional equals true only when it holds true, so both false and none skip the post.
        if (answer == true) {
            // Every failure of the post becomes a message here, so the method still goes on to
            // reset m_showing.
            try {
                auto adopt = adoptMarketRate(m_state.api(), *prompt);
                co_await std::move(adopt);
                showMessage(QStringLiteral("اعتُمِد سعر السوق لمتجرك"));
            } catch (...) {
                // A refusal is said as its reason alone; a rate the server holds, or may hold, as such.
                showMessage(failureText(std::current_exception(), causeAlone()));
            }
        }
    }
    // The state is not looked at again here: an offer raised while the dialog was open waits for
    // the next change.
    m_showing = false;
}

// Gives none at once when the context has no navigator. The dialog is created only after that
// check, because it has no parent and would be left without an owner.
QCoro::Task<std::optional<bool>> showMarketRateDialog(QWidget *context, MarketRatePrompt prompt)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    const SharedFuture<QVariant> route
        = navigator->showDialog(new MarketRateDialog(prompt), OverlayOptions { .maxWidth = 404 });
    const QVariant answer = co_await route;
    co_return routeResult<bool>(answer);
}
