/*
 * Builds the operator's list of ads as cards and runs the work behind their buttons. The
 * constructor gives an AsyncView a loader and a builder; the builder turns a loaded list into a
 * scroll area of cards, whose button closures hold a copy of their ad and a guarded pointer to the
 * screen. A press spawns one of the screen's coroutines: publish, pause and delete send a request
 * and pass along a callback that refreshes the view, while the form and the statistics open
 * through the navigator and are awaited until they close. These coroutines emit actionEnded as
 * they finish, except when no navigator is found.
 */
#include "screens/platform_admin/platform_ads_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/platform_admin/ad_options.h"
#include "screens/platform_admin/flow_row.h"
#include "screens/platform_admin/platform_ad_form_screen.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

namespace {

using Ads = QList<QJsonObject>;

// A value that does not read as a number shows as 0, so a counter absent from the record still
// gets its line.
QString numberText(const QJsonValue &value)
{
    return json_text::textOf(readNumber(value).value_or(0));
}

// Gives nullopt for a missing key, a null or a non-string value, but returns an empty string as it
// is. The callers' value_or fallbacks therefore apply to a missing title and not to one that is
// "".
std::optional<QString> codeOf(const QJsonObject &ad, const char *key)
{
    const QJsonValue v = ad.value(QString::fromLatin1(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// An ad whose status is missing or not a string counts as a draft, which decides both its badge
// and its first button.
QString statusOf(const QJsonObject &ad)
{
    return codeOf(ad, "status").value_or(QStringLiteral("draft"));
}

// A label and its value on one line: the label muted, both bold.
QWidget *miniInfo(const QString &label, const QString &value, const QString &name = {})
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 2);
    // No spacing is needed here: the ": " appended to the caption already separates it from the
    // value.
    row->setSpacing(0);
    QLabel *caption = plainLabel(label + QStringLiteral(": "), 11, QFont::Bold, line);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
    row->addWidget(caption);
    QLabel *text = plainLabel(value, 11, QFont::Bold, line);
    // Lines that need to be told apart pass their own object name; the rest share "value".
    text->setObjectName(name.isEmpty() ? QStringLiteral("value") : name);
    text->setWordWrap(true);
    text->setAlignment(startAlignment(text) | Qt::AlignVCenter);
    row->addWidget(text, 1);
    line->setObjectName(QStringLiteral("miniInfo"));
    line->setAccessibleName(label);
    return line;
}

// The label starts as the raw code and the tone as neutral, so a status outside the three known
// ones still gets a readable badge. A draft replaces the label and keeps the neutral tone.
QWidget *statusBadge(const QString &status)
{
    QString label = status;
    UxTone tone = UxTone::neutral;
    if (status == QLatin1String("active")) {
        label = QStringLiteral("نشِط");
        tone = UxTone::success;
    } else if (status == QLatin1String("paused")) {
        label = QStringLiteral("موقوف");
        tone = UxTone::warning;
    } else if (status == QLatin1String("draft")) {
        label = QStringLiteral("مسوّدة");
    }
    auto *badge = new UxBadge(label, tone);
    badge->setObjectName(QStringLiteral("adStatus"));
    return badge;
}

// What the buttons of one card do. The card receives these ready made and so needs no knowledge of
// the screen; of publish and pause, one goes unused on a given card, depending on the ad's status.
struct CardActions {
    std::function<void()> publish;
    std::function<void()> pause;
    std::function<void()> stats;
    std::function<void()> edit;
    std::function<void()> remove;
};

// Lays out one ad from its JSON alone and keeps no link to the record, so a changed ad shows only
// once a new card is built for it. Fields are read leniently: a missing one becomes a dash, a zero
// or the wording of the label helpers, and the card is still built.
QWidget *adCard(const QJsonObject &ad, const CardActions &actions)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    QLabel *title = plainLabel(codeOf(ad, "title").value_or(QStringLiteral("—")), 14, QFont::Bold, content);
    title->setObjectName(QStringLiteral("adTitle"));
    title->setWordWrap(true);
    top->addWidget(title, 1);
    const QString status = statusOf(ad);
    top->addWidget(statusBadge(status), 0, Qt::AlignTop);
    column->addLayout(top);

    column->addSpacing(6);
    auto *badgesBox = new QWidget(content);
    auto *badges = new FlowRow(8, 6, badgesBox);
    QStringList texts { adContentTypeLabel(codeOf(ad, "contentType")), adAudienceLabel(codeOf(ad, "audience")),
        adFrequencyLabel(codeOf(ad, "frequency")) };
    // A missing or non-array value converts to an empty array, and then the card has three badges
    // instead of four.
    const QJsonArray buttons = ad.value(QStringLiteral("buttons")).toArray();
    if (!buttons.isEmpty())
        texts << countedText(buttons.size(), count_words::buttons());
    for (const QString &text : texts) {
        auto *badge = new UxBadge(text, UxTone::neutral, UxIcon::None, badgesBox);
        badge->setObjectName(QStringLiteral("adBadge"));
        badges->addWidget(badge);
    }
    column->addWidget(badgesBox);

    column->addSpacing(10);
    // Without a summary this is an empty object, so the counters below read as 0. The priority and
    // the period come from the ad itself, not from the summary.
    const QJsonObject summary = ad.value(QStringLiteral("summary")).toObject();
    column->addWidget(miniInfo(QStringLiteral("الأولوية"), numberText(ad.value(QStringLiteral("priority")))));
    column->addWidget(miniInfo(QStringLiteral("الفترة"),
        adPeriodText(ad.value(QStringLiteral("startsAt")), ad.value(QStringLiteral("endsAt"))),
        QStringLiteral("period")));
    column->addWidget(
        miniInfo(QStringLiteral("المستهدفون"), numberText(summary.value(QStringLiteral("targetedUsers")))));
    // Two counters share the line: 120 views with 45 unique viewers read as 120 followed by 45 in
    // brackets. The clicks line pairs clicks with dismissals in the same way.
    column->addWidget(miniInfo(QStringLiteral("المشاهدات"),
        numberText(summary.value(QStringLiteral("views"))) + QStringLiteral(" (فريد: ")
            + numberText(summary.value(QStringLiteral("uniqueViews"))) + QStringLiteral(")"),
        QStringLiteral("views")));
    column->addWidget(miniInfo(QStringLiteral("النقرات"),
        numberText(summary.value(QStringLiteral("clicks"))) + QStringLiteral(" (إغلاقات: ")
            + numberText(summary.value(QStringLiteral("dismisses"))) + QStringLiteral(")"),
        QStringLiteral("clicks")));

    column->addSpacing(12);
    auto *buttonsBox = new QWidget(content);
    auto *row = new FlowRow(8, 8, buttonsBox);
    // Capturing by reference is enough because the helper is used only inside this function. The
    // action comes by value and is moved into the button, which must still hold it after the
    // CardActions of the caller are gone.
    auto add = [&](const QString &label, std::function<void()> action, UxButtonVariant variant, const char *name) {
        auto *button
            = new UxButton(label, std::move(action), variant, UxButtonSize::sm, UxIcon::None, false, false, buttonsBox);
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
    };
    // Only an active ad can be paused. Paused, draft and unrecognised statuses all lead to the
    // publish button.
    if (status == QLatin1String("active"))
        add(QStringLiteral("إيقاف"), actions.pause, UxButtonVariant::outline, "pause");
    else
        add(QStringLiteral("نشر"), actions.publish, UxButtonVariant::primary, "publish");
    add(QStringLiteral("إحصاءات"), actions.stats, UxButtonVariant::ghost, "stats");
    add(QStringLiteral("تعديل"), actions.edit, UxButtonVariant::ghost, "edit");
    add(QStringLiteral("حذف"), actions.remove, UxButtonVariant::danger, "delete");
    column->addWidget(buttonsBox);

    auto *card = new UxCard(content, QMargins(16, 16, 16, 16));
    card->setObjectName(QStringLiteral("adCard"));
    card->setAccessibleName(codeOf(ad, "title").value_or(QStringLiteral("—")));
    return card;
}

// The statistics of one ad, loaded each time the dialog opens.
class AdStatsDialog final : public QWidget
{
public:
    AdStatsDialog(AppState &state, const QString &adId)
    {
        setObjectName(QStringLiteral("adStatsDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 12);
        column->setSpacing(12);
        column->addWidget(plainLabel(QStringLiteral("إحصاءات الإعلان"), 18, QFont::Bold, this));
        // The loader runs independently of this constructor's parameters, so it copies the
        // client's address and the id instead of referring to them. The client itself must outlive
        // the dialog.
        ApiClient *api = &state.api();
        AsyncView<QJsonObject>::Options options;
        options.key = QStringLiteral("ad-stats");
        options.load = [api, adId]() -> QCoro::Task<QJsonObject> {
            auto request = api->platformAdminAdStats(adId);
            co_return co_await std::move(request);
        };
        // Builds a fresh widget tree from the loaded statistics. The reload argument is left
        // unnamed because nothing in the dialog offers a reload from here.
        options.builder = [](const QJsonObject &stats, AsyncView<QJsonObject>::Reload) -> QWidget * {
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto *body = new QWidget;
            body->setObjectName(QStringLiteral("statsBody"));
            auto *lines = new QVBoxLayout(body);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(0);
            // The title sits in a nested "ad" object while the counters are at the top level. If
            // that object is missing, the chain yields an undefined value and the dash is shown.
            const QJsonValue title = stats.value(QStringLiteral("ad")).toObject().value(QStringLiteral("title"));
            lines->addWidget(
                miniInfo(QStringLiteral("العنوان"), title.isString() ? title.toString() : QStringLiteral("—")));
            // The order of this table is the order on screen. The Arabic labels are narrow
            // literals and need fromUtf8 below, while the keys are plain ASCII and go through
            // fromLatin1.
            const std::pair<const char *, const char *> counters[]
                = { { "المستهدفون", "targetedUsers" }, { "المشاهدات", "views" },
                      { "المشاهدون الفريدون", "uniqueViews" }, { "النقرات", "clicks" }, { "الإغلاقات", "dismisses" } };
            for (const auto &[label, key] : counters)
                lines->addWidget(miniInfo(QString::fromUtf8(label), numberText(stats.value(QString::fromLatin1(key)))));
            const QJsonArray buttons = stats.value(QStringLiteral("buttonClicks")).toArray();
            // The heading belongs to the lines under it, so an empty or missing array leaves out
            // both.
            if (!buttons.isEmpty()) {
                lines->addSpacing(10);
                lines->addWidget(plainLabel(QStringLiteral("نقرات الأزرار:"), 12, QFont::Bold, body));
                for (const QJsonValue &v : buttons) {
                    if (!v.isObject())
                        continue;
                    const QJsonObject b = v.toObject();
                    // The index counts from 0 and the label from 1: index 0 shows as button 1 and
                    // index 2 as button 3. An entry without a readable index is also labelled 1.
                    // The index is a double, and the shortest format prints 3 rather than 3.0.
                    const double index = readNumber(b.value(QStringLiteral("buttonIndex"))).value_or(0);
                    lines->addWidget(miniInfo(
                        QStringLiteral("زر ") + QString::number(index + 1, 'g', QLocale::FloatingPointShortest),
                        numberText(b.value(QStringLiteral("clicks")))));
                }
            }
            // Takes up the spare height, so that a short list of lines stays together at the top.
            lines->addStretch(1);
            scroll->setWidget(body);
            return scroll;
        };
        // resizeEvent and view() use this pointer without a null check, and the member has no
        // initial value, so it must be set before the constructor ends.
        m_view = new AsyncView<QJsonObject>(state, std::move(options), this);
        m_view->setObjectName(QStringLiteral("statsView"));
        // The fixed size keeps the dialog from changing height between loading and showing the
        // result; statistics longer than 280 pixels scroll inside the box.
        m_view->setFixedSize(420, 280);
        m_view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        column->addWidget(m_view, 0, Qt::AlignHCenter);
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *close = new UxButton(
            QStringLiteral("إغلاق"), [this] { RootNavigator::close(this); }, UxButtonVariant::ghost, UxButtonSize::md,
            UxIcon::None, false, false, this);
        close->setObjectName(QStringLiteral("close"));
        actions->addWidget(close);
        column->addLayout(actions);
    }

    AsyncViewBase *view() const { return m_view; }

protected:
    // The 48 is the column's left and right margins, 24 each. A dialog 400 wide gives a box of
    // 352; from 468 upwards the box stays at 420. If the margins change, this number has to
    // follow.
    void resizeEvent(QResizeEvent *event) override
    {
        // On a narrow window the box gives up width rather than spilling out of the dialog.
        m_view->setFixedWidth(qMin(420, width() - 48));
        QWidget::resizeEvent(event);
    }

private:
    AsyncView<QJsonObject> *m_view;
};

} // namespace

// One readable end is enough for a range, with a dash standing for the other: a start without an
// end reads as from that date to a dash. Only when both come out empty is the ad shown as
// permanent.
QString adPeriodText(const QJsonValue &startsAt, const QJsonValue &endsAt)
{
    const QString start = formatDate(startsAt);
    const QString end = formatDate(endsAt);
    if (start.isEmpty() && end.isEmpty())
        return QStringLiteral("دائم");
    return QStringLiteral("من ") + (start.isEmpty() ? QStringLiteral("—") : start) + QStringLiteral(" إلى ")
        + (end.isEmpty() ? QStringLiteral("—") : end);
}

PlatformAdsScreen::PlatformAdsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformAds"));
    ApiClient *api = &state.api();
    // Turns null when the screen is destroyed. The closures test it before use, so a press that
    // arrives after that does nothing.
    QPointer<PlatformAdsScreen> self(this);
    AsyncView<Ads>::Options options;
    options.key = QStringLiteral("ads-0");
    options.load = [api]() -> QCoro::Task<Ads> {
        auto request = api->platformAdminListAds();
        co_return co_await std::move(request);
    };
    // Creates all the cards anew from the list it is given. Each card's closures copy their ad, so
    // an action works on the record as it was when the card was built.
    options.builder = [self](const Ads &ads, AsyncView<Ads>::Reload reload) -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("adsList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(0);
        QLabel *note = mutedLabel(QStringLiteral("الإعلانات التي تظهر في تطبيق الموظفين ولوحة الشركة."), 12, list);
        note->setWordWrap(true);
        rows->addWidget(note);
        rows->addSpacing(12);
        for (const QJsonObject &ad : ads) {
            // Makes a button closure from a member function that takes just the ad. It goes
            // through data() because QPointer offers no ->* operator. Publish and pause need an
            // extra flag and edit passes an optional, so those three are written out.
            auto run = [self](auto method, QJsonObject ad) {
                return [self, method, ad] {
                    if (self)
                        spawn((self.data()->*method)(ad), QStringLiteral("ads: action"));
                };
            };
            CardActions actions;
            // Publish and pause run the same coroutine; the flag alone tells them apart, false
            // here and true for pause.
            actions.publish = [self, ad] {
                if (self)
                    spawn(self->publish(ad, false), QStringLiteral("ads: publish"));
            };
            actions.pause = [self, ad] {
                if (self)
                    spawn(self->publish(ad, true), QStringLiteral("ads: pause"));
            };
            actions.stats = run(&PlatformAdsScreen::openStats, ad);
            actions.remove = run(&PlatformAdsScreen::remove, ad);
            actions.edit = [self, ad] {
                if (self)
                    spawn(self->openForm(ad), QStringLiteral("ads: edit"));
            };
            rows->addWidget(adCard(ad, actions));
            rows->addSpacing(12);
        }
        // Leaves room under the last card, so that its buttons can be scrolled clear of the
        // floating add button.
        rows->addSpacing(72);
        rows->addStretch(1);
        scroll->setWidget(list);
        new PullToRefresh(scroll, reload);
        return scroll;
    };
    options.empty
        = [] { return new EmptyState(QStringLiteral("لا توجد إعلانات بعد.\nاضغط + لإنشاء إعلان."), UxIcon::Info); };
    // An empty list is shown by the widget from options.empty, which also tells the operator how
    // to create the first ad.
    options.isEmpty = [](const Ads &ads) { return ads.isEmpty(); };
    options.follows = RecordKind::ads;
    auto *view = new AsyncView<Ads>(state, std::move(options));
    view->setObjectName(QStringLiteral("adsView"));
    // Kept as the untyped base, which is enough for refresh() and for view().
    m_view = view;

    auto *add = new ExtendedFab(QStringLiteral("إعلان جديد"), QStringLiteral("add"));
    add->setObjectName(QStringLiteral("addAd"));
    // With this screen as the connection's context, Qt drops the connection when the screen is
    // destroyed, so capturing the bare pointer is sound. Passing nullopt opens the form for a new
    // ad.
    connect(
        add, &QAbstractButton::clicked, this, [this] { spawn(openForm(std::nullopt), QStringLiteral("ads: new")); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformAds, title(), view, {}, add));
}

// Serves both editing, with the ad, and creation, with nullopt. It waits for the form to close,
// ignores what the form returns and does not refresh the list itself.
PageTask<> PlatformAdsScreen::openForm(std::optional<QJsonObject> ad)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed = navigator->push(new PlatformAdFormScreen(m_state, ad));
    co_await closed;
    emit actionEnded();
}

// The ad is taken by value because the coroutine goes on after the button's closure has returned,
// and a refresh may replace the card it came from.
PageTask<> PlatformAdsScreen::publish(QJsonObject ad, bool pause)
{
    ApiClient &api = m_state.api();
    const QString id = ad.value(QStringLiteral("id")).toString();
    // The flag picks the request and, separately, its success and failure words; the two choices
    // must agree. The refresh callback loads the list again, which brings the card's badge and its
    // publish or pause button in line with the new status.
    auto writing = writeThenShow(
        this, pause ? api.platformAdminPauseAd(id) : api.platformAdminPublishAd(id), [this] { m_view->refresh(); },
        pause ? ListWriteWords { QStringLiteral("تم إيقاف الإعلان"), failedTo(QStringLiteral("الإيقاف")) }
              : ListWriteWords { QStringLiteral("تم نشر الإعلان"), failedTo(QStringLiteral("النشر")) });
    co_await std::move(writing);
    emit actionEnded();
}

// Sends nothing until the question is answered with yes.
PageTask<> PlatformAdsScreen::remove(QJsonObject ad)
{
    const QJsonValue title = ad.value(QStringLiteral("title"));
    auto asking = askDelete(this, QStringLiteral("حذف الإعلان"),
        QStringLiteral("هل تريد حذف «") + (title.isString() ? title.toString() : QString()) + QStringLiteral("»؟"));
    const bool yes = co_await std::move(asking);
    // A refusal also counts as an ended action, so whoever waits for actionEnded hears of it even
    // though nothing was written.
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    auto writing = writeThenShow(this, m_state.api().platformAdminDeleteAd(ad.value(QStringLiteral("id")).toString()),
        [this] { m_view->refresh(); }, { QStringLiteral("تم حذف الإعلان"), failedTo(QStringLiteral("الحذف")) });
    co_await std::move(writing);
    emit actionEnded();
}

// Only reads, so unlike publish and remove it leaves the list as it is. The dialog loads the
// numbers itself from the id, and the value it closes with is dropped.
PageTask<> PlatformAdsScreen::openStats(QJsonObject ad)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto dialog = navigator->showDialog(
        new AdStatsDialog(m_state, ad.value(QStringLiteral("id")).toString()), OverlayOptions { true, 480, 0.9 });
    auto closed = awaitRoute<bool>(std::move(dialog));
    co_await std::move(closed);
    emit actionEnded();
}
