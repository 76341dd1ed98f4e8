/*
 * Shows whether the WhatsApp channel is ready and opens the four pages that belong to it. The
 * status is loaded through an async view, and each reply is turned into a status card followed by
 * one card for each entry of a fixed table. A tap creates that entry's page and pushes it on the
 * root navigator; pulling the list down runs the view's reload.
 */
#include "screens/whatsapp/whatsapp_hub_screen.h"

#include "data/api_client.h"
#include "screens/whatsapp/compose_screen.h"
#include "screens/whatsapp/logs_screen.h"
#include "screens/whatsapp/providers_screen.h"
#include "screens/whatsapp/templates_screen.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/navy_tile.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

namespace {

// One row of the hub: what its card shows and how its page is made.
struct Entry {
    // Becomes the card's object name; a plain literal is enough because it is converted as
    // Latin-1.
    const char *name;
    QString label;
    QString desc;
    QString icon;
    // Makes a new page without a parent, so whoever calls it has to hand the page on or delete it.
    std::function<QWidget *(AppState &)> screen;
};

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid. The order here is the order of the cards.
const QList<Entry> &entries()
{
    static const QList<Entry> list {
        { "hubProviders", QStringLiteral("المزوّدون"), QStringLiteral("أضِف توكن WaSenderAPI، فعِّل/أوقِف، اختر الافتراضي."),
            QStringLiteral("settings_input_antenna"), [](AppState &s) { return new WhatsappProvidersScreen(s); } },
        { "hubTemplates", QStringLiteral("القوالب"),
            QStringLiteral("نصوص جاهزة مع متغيّرات {{name}} للتبديل عند الإرسال."), QStringLiteral("article"),
            [](AppState &s) { return new WhatsappTemplatesScreen(s); } },
        { "hubCompose", QStringLiteral("إرسال"), QStringLiteral("نصّ، وسائط، قالب — لرقم واحد أو قائمة."),
            QStringLiteral("send"), [](AppState &s) { return new WhatsappComposeScreen(s); } },
        { "hubLogs", QStringLiteral("السجل"), QStringLiteral("كل رسالة + حالة التسليم/القراءة (من webhook المزوّد)."),
            QStringLiteral("receipt_long"), [](AppState &s) { return new WhatsappLogsScreen(s); } },
    };
    return list;
}

} // namespace

WhatsappHubScreen::WhatsappHubScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("whatsappHub"));
    ApiClient *api = &state.api();
    AsyncView<QJsonObject>::Options options;
    options.key = QStringLiteral("wa-status-0");
    options.load = [api] { return api->whatsappStatus(); };
    options.builder = [this](const QJsonObject &status, AsyncView<QJsonObject>::Reload reload) {
        return buildContent(status, std::move(reload));
    };
    options.follows = RecordKind::messages;
    m_view = new AsyncView<QJsonObject>(state, options);
    m_view->setObjectName(QStringLiteral("whatsappStatusView"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::whatsapp, title(), m_view));
}

// Called with each loaded status and builds the whole content anew, so nothing here has to update
// existing widgets.
QWidget *WhatsappHubScreen::buildContent(const QJsonObject &status, std::function<void()> reload)
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = pulled_pages::pageColumn(&column, 760, 32);
    scroll->setObjectName(QStringLiteral("whatsappHubList"));
    column->setSpacing(10);

    // Only a JSON true counts as ready: a missing value, null, 1 or the text "true" all lead to
    // the amber card.
    const bool enabled
        = status.value(QStringLiteral("enabled")).toBool(false) && status.value(QStringLiteral("enabled")).isBool();
    // One colour gives both the card's border and, at 14 percent opacity, its background.
    const QColor tone = QColor::fromRgba(enabled ? UxColors::green : UxColors::amber);
    auto *statusBox = new QWidget;
    auto *statusRow = bareRow(statusBox, 12);
    statusRow->addWidget(new IconGlyph(enabled ? QStringLiteral("check_circle") : QStringLiteral("warning"), 26,
                             enabled ? Ink::green : Ink::deepGold, statusBox),
        0, Qt::AlignTop);
    QLabel *statusText
        = plainLabel(enabled ? QStringLiteral("قناة واتساب جاهزة — يوجد مزوّد افتراضي نشط.")
                             : QStringLiteral("لا يوجد مزوّد افتراضي نشط — أضِف مزوّداً من «المزوّدون» لبدء الإرسال."),
            14, QFont::DemiBold, statusBox);
    statusText->setObjectName(QStringLiteral("statusText"));
    statusText->setWordWrap(true);
    statusRow->addWidget(statusText, 1);
    auto *statusCard = new UxCard(statusBox, QMargins(16, 14, 16, 14), uxOpacity(tone.rgba(), 0.14), tone);
    statusCard->setObjectName(enabled ? QStringLiteral("statusReady") : QStringLiteral("statusMissing"));
    statusCard->setProperty("tone", enabled ? QStringLiteral("green") : QStringLiteral("amber"));
    column->addWidget(statusCard);

    // The chevron points where reading goes on: left in a right-to-left page, right otherwise. The
    // direction is read once per build.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPointer<WhatsappHubScreen> self(this);
    for (const Entry &entry : entries()) {
        auto *box = new QWidget;
        auto *row = bareRow(box, 12);
        row->addWidget(new NavyTile(entry.icon, 44, 24, box), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *label = plainLabel(entry.label, 15, QFont::Bold, box);
        label->setObjectName(QStringLiteral("entryLabel"));
        texts->addWidget(label);
        QLabel *desc = mutedLabel(entry.desc, 12, box);
        desc->setWordWrap(true);
        texts->addWidget(desc);
        row->addLayout(texts, 1);
        row->addWidget(
            new IconGlyph(rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), 22, Ink::muted, box),
            0, Qt::AlignVCenter);
        auto factory = entry.screen;
        // The page is created on the tap, not while the hub is built, so pages that are not opened
        // cost nothing. The callback holds its own copy of the factory and checks that the hub
        // still exists before using its state.
        auto *card = new UxCard(box, QMargins(14, 12, 14, 12), std::nullopt, std::nullopt, false, [self, factory] {
            if (self)
                spawn(self->open(factory(self->m_state)), QStringLiteral("open whatsapp page"));
        });
        card->setObjectName(QString::fromLatin1(entry.name));
        card->setAccessibleName(entry.label);
        column->addWidget(card);
    }
    column->addStretch(1);
    // Takes over the reload callback by move, so it must remain the last use of `reload`.
    new PullToRefresh(scroll, std::move(reload));
    return scroll;
}

// Takes charge of `page` and shows it; the task ends when the page is closed.
PageTask<> WhatsappHubScreen::open(QWidget *page)
{
    RootNavigator *navigator = RootNavigator::of(this);
    // The page has no parent yet, so without a navigator nothing else would free it.
    if (!navigator) {
        delete page;
        co_return;
    }
    // Only the closing is awaited; the value the page closes with is ignored.
    const SharedFuture<QVariant> closed = navigator->push(page);
    co_await closed;
}
