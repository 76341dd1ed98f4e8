/*
 * Builds the exchange-rate page from one loaded ExchangeData. The base class gets the loader
 * through setUp() and hands the data to buildContent(), which registers each part of the page with
 * m_cards. The rate in force, the proposals and the history are registered as functions that make
 * their widgets from the data; the two cards with inputs are registered with their fields and a
 * function that refills them. The cards and the proposal tiles receive m_cards->saved() as their
 * Reload, so a write in one of them leads to a fresh read that is shown in place.
 */
#include "screens/exchange_rate/exchange_rate_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/exchange_rate/add_rate_card.h"
#include "screens/exchange_rate/currency_settings_card.h"
#include "screens/exchange_rate/rate_parts.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/async_view.h"
#include "widgets/page_task.h"
#include "widgets/parts/card_refresh.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

using exchange_rate::ExchangeData;
using exchange_rate::Reload;

namespace {

constexpr int kContentWidth = 760;

using json_text::textOf;

// A small line of the page's muted text.
QLabel *smallMuted(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = mutedLabel(text, 12, parent);
    label->setObjectName(name);
    return label;
}

// A heading over a part of the page.
class SectionLabel : public QLabel
{
public:
    SectionLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("sectionLabel"));
        // Plain text keeps QLabel from guessing that a heading with angle brackets is rich text.
        setTextFormat(Qt::PlainText);
        setFont(uxFont(14, QFont::ExtraBold));
        setWordWrap(true);
        setContentsMargins(4, 10, 4, 0);
    }
};

// A framed box with a rate's label and its amount in figures of equal width.
class RateBox : public QWidget
{
public:
    RateBox(const QString &label, const QJsonValue &value, QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(4);
        QLabel *name = mutedLabel(label, 12, this);
        name->setObjectName(QStringLiteral("rateBoxLabel"));
        column->addWidget(name);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        m_amount = new QLabel(formatMoney(value), this);
        m_amount->setObjectName(QStringLiteral("rateBoxAmount"));
        m_amount->setTextFormat(Qt::PlainText);
        // The page's style sheet names the text typeface for every widget, which would win over a font
        // set on the label.
        m_amount->setStyleSheet(
            QStringLiteral("font-family: \"%1\"; font-size: 22px; font-weight: 700;").arg(AppTheme::monoFamily()));
        row->addWidget(m_amount);
        row->addWidget(mutedLabel(QStringLiteral("ل.س"), 12, this), 0, Qt::AlignBottom);
        row->addStretch(1);
        column->addLayout(row);
    }
    // The text as shown, after formatMoney(), not a number to calculate with.
    QString amount() const { return m_amount->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(uxLine(), 1));
        painter.setBrush(uxOpacity(UxColors::gold, AppTheme::isDark() ? 0.08 : 0.06));
        // The half-pixel inset puts the 1-pixel outline on whole pixels inside the widget. For a
        // box of 200 by 80 it runs from 0.5 to 199.5 and from 0.5 to 79.5; without it, the outer
        // half of the line would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QLabel *m_amount;
};

// The note shown while the company has no rate in force.
QWidget *noRateNote()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *icon = new QLabel(content);
    icon->setPixmap(uxIconPixmap(UxIcon::Info, QColor::fromRgba(UxColors::amber), 22));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *text
        = plainLabel(QStringLiteral("لا يوجد سعر صرف معتمد بعد. أدخِل سعراً يدوياً ليبدأ احتساب أسعار الدولار بالليرة."),
            13, QFont::DemiBold, content);
    text->setObjectName(QStringLiteral("noRateText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *card = new UxCard(
        content, QMargins(16, 14, 16, 14), uxOpacity(UxColors::amber, 0.12), uxOpacity(UxColors::amber, 0.5));
    card->setObjectName(QStringLiteral("noRateNote"));
    return card;
}

// The rate in force, the company's own or the platform's.
QWidget *currentRateCard(const std::optional<QJsonObject> &current, bool isOwn)
{
    // Without a rate the note takes the whole card's place, and isOwn has no effect.
    if (!current)
        return noRateNote();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(plainLabel(QStringLiteral("سعر صرف الدولار"), 16, QFont::Bold, content), 1);
    auto *scope = isOwn ? new UxBadge(QStringLiteral("خاص بالمتجر"), UxTone::gold, UxIcon::None, content)
                        : new UxBadge(QStringLiteral("عام (المنصّة)"), UxTone::navy, UxIcon::None, content);
    scope->setObjectName(QStringLiteral("scopeBadge"));
    top->addWidget(scope, 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    auto *sell = new RateBox(QStringLiteral("بَيع (للسِعر)"), current->value(QStringLiteral("sellRate")), content);
    sell->setObjectName(QStringLiteral("sellBox"));
    auto *buy = new RateBox(QStringLiteral("شِراء (للتكلفة)"), current->value(QStringLiteral("buyRate")), content);
    buy->setObjectName(QStringLiteral("buyBox"));
    boxes->addWidget(sell, 1);
    boxes->addWidget(buy, 1);
    column->addLayout(boxes);

    auto *last = new QHBoxLayout;
    last->setSpacing(8);
    const QString source = exchange_rate::sourceLabel(current->value(QStringLiteral("source")));
    // An empty label means there is no source to name, so no badge is made and the row closes up.
    if (!source.isEmpty()) {
        auto *badge = new UxBadge(source, UxTone::neutral, UxIcon::Bolt, content);
        badge->setObjectName(QStringLiteral("sourceBadge"));
        last->addWidget(badge, 0, Qt::AlignVCenter);
    }
    const QString provider = textOf(current->value(QStringLiteral("providerName")));
    // A name made only of spaces counts as missing. Any other name is shown just as textOf()
    // returned it, since the trimmed copy serves the test alone.
    if (!provider.trimmed().isEmpty())
        last->addWidget(smallMuted(provider, QStringLiteral("providerName"), content), 0, Qt::AlignVCenter);
    // The stretch pushes the date to the far end of the row, whether or not a badge or a provider
    // name stands before it.
    last->addStretch(1);
    last->addWidget(
        smallMuted(formatDate(current->value(QStringLiteral("effectiveAt"))), QStringLiteral("effectiveAt"), content),
        0, Qt::AlignVCenter);
    column->addLayout(last);

    auto *card = new UxCard(content, QMargins(18, 16, 18, 16));
    card->setObjectName(QStringLiteral("currentRateCard"));
    return card;
}

// A proposal waiting for an owner's or a manager's decision.
class PendingRateTile : public QWidget
{
public:
    // `page` is the page the tile shows in, whose work its approval or rejection is.
    PendingRateTile(AppState &state, const QJsonObject &entry, Reload reload, QWidget *page, QWidget *parent)
        : QWidget(parent), m_state(state), m_entry(entry), m_reload(std::move(reload)), m_page(page)
    {
        setObjectName(QStringLiteral("pendingTile"));
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        QLabel *line = plainLabel(exchange_rate::ratePairLine(entry), 14, QFont::Bold, content);
        line->setObjectName(QStringLiteral("pendingLine"));
        line->setWordWrap(true);
        top->addWidget(line, 1);
        const QString source = exchange_rate::sourceLabel(entry.value(QStringLiteral("source")));
        if (!source.isEmpty()) {
            auto *badge = new UxBadge(source, UxTone::neutral, UxIcon::None, content);
            badge->setObjectName(QStringLiteral("sourceBadge"));
            top->addWidget(badge, 0, Qt::AlignTop);
        }
        column->addLayout(top);
        column->addWidget(
            smallMuted(formatDate(entry.value(QStringLiteral("effectiveAt"))), QStringLiteral("effectiveAt"), content));

        auto *actions = new QHBoxLayout;
        actions->setSpacing(10);
        actions->setContentsMargins(0, 6, 0, 0);
        // Both buttons run decide() and differ only in the flag. Capturing the tile directly works
        // because the buttons sit inside it and go when it goes.
        auto *approve = new UxButton(
            QStringLiteral("موافقة"), [this] { decide(true); }, UxButtonVariant::success, UxButtonSize::sm,
            UxIcon::Check, true, false, content);
        approve->setObjectName(QStringLiteral("approveButton"));
        auto *reject = new UxButton(
            QStringLiteral("رفض"), [this] { decide(false); }, UxButtonVariant::outline, UxButtonSize::sm, UxIcon::Close,
            true, false, content);
        reject->setObjectName(QStringLiteral("rejectButton"));
        actions->addWidget(approve, 1);
        actions->addWidget(reject, 1);
        column->addLayout(actions);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new UxCard(
            content, QMargins(16, 14, 16, 14), uxOpacity(UxColors::amber, 0.08), uxOpacity(UxColors::amber, 0.4)));
    }

private:
    // Everything the request needs is handed over as arguments, and act() is static. A coroutine
    // keeps its by-value parameters in its own frame, so the id and the reload function stay valid
    // even if this tile is deleted before the server answers.
    void decide(bool approve)
    {
        spawn(act(m_page, &m_state.api(), textOf(m_entry.value(QStringLiteral("id"))), approve, m_reload),
            approve ? QStringLiteral("approve rate") : QStringLiteral("reject rate"));
    }

    // Approves or rejects the proposal (a POST with no body); who may is the server's decision. It is
    // the page's work, not the tile's: the page reloads after it, when the server may hold the decision,
    // even when a reload meanwhile has built the tile again.
    static PageTask<> act(QWidget *page, ApiClient *api, QString id, bool approve, Reload reload)
    {
        // The flag picks the request; writeThenShow() gets the page, the request and what to run
        // afterwards. The callback copies the reload function and holds no pointer to the tile.
        auto deciding
            = writeThenShow(page, approve ? api->approveExchangeRate(id) : api->rejectExchangeRate(id), [reload] {
                  // The null argument says that no card saved its fields, so none is treated as
                  // the one whose inputs were written. An empty Reload is skipped, as calling an
                  // empty std::function throws.
                  if (reload)
                      reload(nullptr);
              });
        co_await std::move(deciding);
    }

    AppState &m_state;
    // Kept whole, though once the tile is built only its id is read.
    QJsonObject m_entry;
    Reload m_reload;
    // A plain pointer to the page, not owned. It is passed to act() so that the work belongs to
    // the page and not to this tile.
    QWidget *m_page;
};

// One entry of the rate history.
QWidget *historyTile(const QJsonObject &entry)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *line = plainLabel(exchange_rate::ratePairLine(entry), 14, QFont::Bold, content);
    line->setObjectName(QStringLiteral("historyLine"));
    line->setWordWrap(true);
    texts->addWidget(line);
    QLabel *details = smallMuted(exchange_rate::historyDetailLine(entry), QStringLiteral("historyDetails"), content);
    details->setWordWrap(true);
    texts->addWidget(details);
    row->addLayout(texts, 1);
    const exchange_rate::StatusLabel status = exchange_rate::statusLabel(entry.value(QStringLiteral("status")));
    auto *badge = new UxBadge(status.text, exchange_rate::uxTone(status.tone), UxIcon::None, content);
    badge->setObjectName(QStringLiteral("statusBadge"));
    // The badge is made in any case and hidden when the status has no text; a hidden widget takes
    // no room in the row, so the texts get the full width.
    badge->setVisible(!status.text.isEmpty());
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto *card = new UxCard(content, QMargins(16, 12, 16, 12));
    card->setObjectName(QStringLiteral("historyTile"));
    return card;
}

// The history under its heading, or the note that there is none yet.
QWidgetList historyPart(const QList<QJsonObject> &history)
{
    // The heading comes first even when there is no entry: an empty history gives two widgets, the
    // heading and the note, and three entries give four. The widgets have no parent yet when they
    // are returned.
    QWidgetList part { new SectionLabel(QStringLiteral("السجل"), nullptr) };
    if (history.isEmpty()) {
        part << pulled_pages::emptyNoteCard(
            QStringLiteral("لا يوجد سجل بعد."), QStringLiteral("emptyHistoryText"), QStringLiteral("emptyHistory"));
    }
    // Entries keep the order in which the data lists them; nothing is sorted here.
    for (const QJsonObject &entry : history)
        part << historyTile(entry);
    return part;
}

} // namespace

ExchangeRateScreen::ExchangeRateScreen(AppState &state, QWidget *parent) : LoadedSectionPage(state, parent)
{
    ApiClient *api = &state.api();
    // The loader captures the ApiClient pointer and not the screen, so running it does not depend
    // on any member of this object.
    setUp({ QStringLiteral("exchangeRateScreen"), QStringLiteral("exchangeRateView"), QStringLiteral("exchange-"),
        AppSection::exchangeRate, title(), [api] { return exchange_rate::loadExchangeData(api); }, nullptr, {},
        RecordKind::rates });
    // Made after setUp() because it is bound to view(). buildContent() uses m_cards without
    // testing it, so it must be set before the first content is built.
    m_cards = new parts::CardRefresh<ExchangeData>(*view());
}

ExchangeRateScreen::~ExchangeRateScreen() = default;

QWidget *ExchangeRateScreen::buildContent(const ExchangeData &data)
{
    // The pull handler goes through a guarded pointer, so a pull that ends after the screen is
    // gone does nothing.
    QPointer<ExchangeRateScreen> self(this);
    const pulled_pages::PageColumn page
        = pulled_pages::pulledColumn(QStringLiteral("exchangeRateContent"), kContentWidth, 12, [self] {
              if (self)
                  self->reload();
          });
    QVBoxLayout *column = page.column;
    QWidget *columnBox = page.box;
    // One function for both cards. A card that saved passes itself when it calls it, which is how
    // m_cards can tell the saved card from the one still being edited.
    const Reload saved = m_cards->saved();

    // The function takes all it shows from its argument and captures nothing, so it can be run
    // again with newer data and cannot show values left over from this build.
    m_cards->shown(column, data,
        [](const ExchangeData &shown) { return QWidgetList { currentRateCard(shown.current, shown.isOwn) }; });

    column->addWidget(new SectionLabel(QStringLiteral("إعدادات العملة"), columnBox));
    auto *currency = new CurrencySettingsCard(m_state, data.company, saved, columnBox);
    // Refilling goes through the card's own fill(), which uses the same fields object registered
    // here; that is how edits can be told apart from stored values.
    m_cards->card(
        currency, currency->fields(), [currency](const ExchangeData &stored) { currency->fill(stored.company); });
    column->addWidget(currency);

    column->addWidget(new SectionLabel(QStringLiteral("إدخال سعر صرف يدوي"), columnBox));
    auto *addRate = new AddRateCard(m_state, saved, columnBox);
    m_cards->card(addRate, addRate->fields(), [addRate](const ExchangeData &) { addRate->clearFields(); });
    column->addWidget(addRate);

    // This one captures the screen because the tiles need m_state, a Reload and the page they
    // belong to.
    m_cards->shown(column, data, [this](const ExchangeData &shown) { return pendingPart(shown.pending); });
    m_cards->shown(column, data, [](const ExchangeData &shown) { return historyPart(shown.history); });
    column->addStretch(1);
    return page.scroll;
}

// Three proposals give four widgets, a heading that ends in "(3)" and three tiles. The count is
// part of the heading's text, so it changes only when the part is built again.
QWidgetList ExchangeRateScreen::pendingPart(const QList<QJsonObject> &pending)
{
    // An empty list leaves out the heading as well, unlike the history, which keeps its heading
    // and adds a note.
    if (pending.isEmpty())
        return {};
    QWidgetList part { new SectionLabel(
        QStringLiteral("بانتظار الموافقة (") + QString::number(pending.size()) + QStringLiteral(")"), nullptr) };
    for (const QJsonObject &entry : pending)
        part << new PendingRateTile(m_state, entry, m_cards->saved(), this, nullptr);
    return part;
}
