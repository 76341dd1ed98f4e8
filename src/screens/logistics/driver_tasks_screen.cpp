/*
 * Shows a driver's tasks with counters above them, lets the driver change a task's status, and
 * reports the device's position while the screen exists. The counters and the list are two views
 * with separate loads; toggleShowAll switches the list between active and all tasks through
 * reloadAll. buildList makes one TaskCard for each task, and a card's buttons lead back to act, or
 * to fail, which asks for a reason and then calls act. act disables the buttons of all cards
 * through m_taskCards, sends the change, frees the buttons and refreshes both views. m_busy
 * carries that state over to cards built in the meantime.
 */
#include "screens/logistics/driver_tasks_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/logistics/delivery_status.h"
#include "services/delivery_actions.h"
#include "services/delivery_view.h"
#include "services/location_reporter.h"
#include "services/location_source.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/parts/detail_page_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_prompt_dialog.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

using namespace kit;
namespace UxColors = kit::UxColors;

using delivery_view::textOf;

namespace {

// The object name goes on the cell because the number inside is called "count" in each of them; a
// counter is found through its cell.
QWidget *summaryCell(const QString &name, int count, const QColor &colour, const QString &objectName, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(objectName);
    auto *column = bareColumn(cell, 0);
    QLabel *number = plainLabel(QString::number(count), 26, QFont::ExtraBold, cell, { .colour = colour });
    number->setObjectName(QStringLiteral("count"));
    number->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    QLabel *caption = plainLabel(name, 12, QFont::Normal, cell, { .colour = QColor(255, 255, 255, 210) });
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    return cell;
}

// A task: its number and status, the recipient, the address and the phone, the notes, and the
// driver's buttons. The task under way is raised with a gold border.
class TaskCard final : public QWidget
{
public:
    using Act = std::function<void(QString, QString)>;
    using Fail = std::function<void(QString)>;

    // Builds the card from one task and does not update it later, apart from its buttons' busy
    // state. The busy argument matters when the list is rebuilt while a change is running: the new
    // card then starts with its buttons disabled.
    TaskCard(const QJsonObject &task, bool busy, Act onAct, Fail onFail, QWidget *parent) : QWidget(parent)
    {
        const QString id = textOf(task.value(QStringLiteral("id")));
        // A task without a status is taken as "assigned" here, and the badge, the border and the
        // buttons all follow from this one value.
        const QString status = delivery_view::statusOf(task, QStringLiteral("assigned"));
        setObjectName(QStringLiteral("task-") + id);
        setProperty("status", status);
        // Decides three things together: the mark on top, the gold border and the raised card.
        const bool current = status == QLatin1String("in_transit");

        auto *body = new QWidget;
        auto *column = bareColumn(body, 6);
        if (current)
            column->addLayout(currentMark(body));
        column->addLayout(headLine(task, status, body));
        addDetailRow(column, QStringLiteral("person"), textOf(task.value(QStringLiteral("recipientName"))),
            QStringLiteral("recipientName"));
        addDetailRow(column, QStringLiteral("location_on"), textOf(task.value(QStringLiteral("deliveryAddress"))),
            QStringLiteral("deliveryAddress"));
        const QString phone = textOf(task.value(QStringLiteral("recipientPhone")));
        // An empty phone is passed on as an empty string, without uxLtr, so that addDetailRow
        // recognises it and leaves the row out.
        addDetailRow(column, QStringLiteral("phone"), phone.isEmpty() ? QString() : uxLtr(phone),
            QStringLiteral("recipientPhone"));
        const QString notes = textOf(task.value(QStringLiteral("notes")));
        if (!notes.isEmpty())
            column->addWidget(notesBox(notes, body));
        const QList<delivery_view::ActionSpec> actions = delivery_view::driverActions(status);
        // A status with no action for the driver gets neither buttons nor the extra gap above
        // them.
        if (!actions.isEmpty()) {
            column->addSpacing(4);
            column->addLayout(actionButtons(actions, id, busy, std::move(onAct), std::move(onFail), body));
        }

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *card = new UxCard(body, QMargins(16, 14, 16, 14), std::nullopt,
            current ? std::optional<QColor>(QColor::fromRgba(UxColors::gold)) : std::nullopt, current, {}, this);
        layout->addWidget(card);
    }

    // While a status change runs, no button of any card can be pressed.
    void setBusy(bool busy)
    {
        // An empty function disables the button, and the stored press makes it work again. The
        // pointer is checked because a button may already have been destroyed.
        for (const auto &[button, press] : std::as_const(m_buttons)) {
            if (button)
                button->setOnPressed(busy ? std::function<void()>() : press);
        }
    }

private:
    // The labels are given the body as parent at once, since the returned layout is not yet
    // attached to any widget.
    static QLayout *currentMark(QWidget *body)
    {
        const QColor darkGold = QColor::fromRgba(UxColors::deepGold);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *arrow = new QLabel(body);
        arrow->setPixmap(Icons::pixmap(QStringLiteral("navigation"), darkGold, 16, 2.0));
        line->addWidget(arrow);
        QLabel *now = plainLabel(QStringLiteral("التوصيلة الحالية"), 12, QFont::Bold, body, { .colour = darkGold });
        now->setObjectName(QStringLiteral("currentMark"));
        line->addWidget(now, 1);
        return line;
    }

    static QLayout *headLine(const QJsonObject &task, const QString &status, QWidget *body)
    {
        auto *head = new QHBoxLayout;
        head->setSpacing(8);
        QLabel *number = plainLabel(uxLtr(delivery_view::orderNumber(task)), 15, QFont::Bold, body);
        number->setObjectName(QStringLiteral("orderNumber"));
        head->addWidget(number);
        auto *badge = new UxBadge(deliveryStatusLabel(status), logistics::toneFor(status), UxIcon::None, body);
        badge->setObjectName(QStringLiteral("statusBadge"));
        head->addWidget(badge);
        head->addStretch(1);
        return head;
    }

    // An icon and a line of the task; nothing when the task has no such text.
    static void addDetailRow(QVBoxLayout *column, const QString &icon, const QString &text, const QString &name)
    {
        if (text.isEmpty())
            return;
        // The column has to be installed on its widget already, as bareColumn has done in the
        // constructor; for a loose layout parentWidget() would be null and the labels would have
        // no parent.
        QWidget *body = column->parentWidget();
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *mark = new QLabel(body);
        mark->setPixmap(Icons::pixmap(icon, uxMutedText(), 16, 2.0));
        // The text can wrap to several lines; aligned to the top, the icon stays beside the first
        // of them.
        mark->setAlignment(Qt::AlignTop);
        line->addWidget(mark);
        QLabel *shown = plainLabel(
            text, 13, QFont::Normal, body, { .wrap = true, .alignment = Qt::AlignLeading | Qt::AlignVCenter });
        shown->setObjectName(name);
        line->addWidget(shown, 1);
        column->addLayout(line);
    }

    static QWidget *notesBox(const QString &notes, QWidget *parent)
    {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("notesBox"));
        // Makes the plain widget paint the background given in its style sheet. The #notesBox
        // selector below keeps the rule from spreading to the labels inside.
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#notesBox { background: %1; border-radius: 10px; }")
                               .arg(uxOpacity(UxColors::amber, 0.12).name(QColor::HexArgb)));
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(6);
        auto *mark = new QLabel(box);
        mark->setPixmap(Icons::pixmap(QStringLiteral("sticky_note_2"), QColor::fromRgba(UxColors::amber), 16, 2.0));
        mark->setAlignment(Qt::AlignTop);
        line->addWidget(mark);
        QLabel *text = plainLabel(notes, 13, QFont::Normal, box, { .colour = QColor::fromRgba(UxColors::deepGold) });
        text->setObjectName(QStringLiteral("notes"));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        return box;
    }

    // Makes one button for each action and records it in m_buttons together with its real press,
    // also when the button is created disabled. Without that record setBusy(false) would have
    // nothing to put back.
    QLayout *actionButtons(const QList<delivery_view::ActionSpec> &actions, const QString &id, bool busy, Act onAct,
        Fail onFail, QWidget *body)
    {
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        for (const delivery_view::ActionSpec &spec : actions) {
            std::function<void()> press;
            // Failing passes just the id, because the screen's fail() asks for a reason and names
            // the status itself. Other actions carry the target status from their spec.
            if (spec.action == delivery_view::Action::fail)
                press = [onFail, id] { onFail(id); };
            else
                press = [onAct, id, target = spec.target.value_or(QString())] { onAct(id, target); };
            UxButton *button
                = logistics::actionButton(spec, UxButtonSize::lg, true, busy ? std::function<void()>() : press, body);
            m_buttons.append({ button, press });
            buttons->addWidget(button, 1);
        }
        return buttons;
    }

    // Each button with the press it has when the card is not busy.
    QList<std::pair<QPointer<UxButton>, std::function<void()>>> m_buttons;
};

} // namespace

// A source passed in is borrowed and has to live as long as the screen reads from it. With none
// given, the screen creates one and owns it through m_ownLocation.
DriverTasksScreen::DriverTasksScreen(AppState &state, LocationSource *location, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("driverTasks"));
    if (!location) {
        m_ownLocation = std::make_unique<QtLocationSource>();
        location = m_ownLocation.get();
    }

    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    m_statusBar = new OnlineStatusBar(m_state.isOnline(), m_state.syncing(), std::nullopt, false, body);
    column->addWidget(m_statusBar);
    // The bar shows the connection and the sync state, so it is brought up to date whenever the
    // app state announces a change. The connection ends with the screen.
    connect(&m_state, &AppState::changed, this,
        [this] { m_statusBar->setState(m_state.isOnline(), m_state.syncing(), std::nullopt); });

    ApiClient *api = &m_state.api();
    auto *band = new QWidget(body);
    band->setObjectName(QStringLiteral("summaryBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(
        QStringLiteral("#summaryBand { background: %1; }").arg(QColor::fromRgba(UxColors::navy).name()));
    band->setMinimumHeight(84);
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(16, 12, 16, 12);
    // The counters have their own request and key, so a change of the list's range does not alter
    // what they count.
    AsyncView<QList<QJsonObject>>::Options summary;
    summary.key = QStringLiteral("summary-0");
    // The counters always count all of the driver's deliveries, whatever the list shows.
    summary.load = [api]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->myDriverDeliveries(true);
        co_return co_await std::move(request);
    };
    // All three counts come from the same answer, so they agree with one another.
    summary.builder = [](const QList<QJsonObject> &tasks, std::function<void()>) -> QWidget * {
        const delivery_view::Summary counts = delivery_view::summarize(tasks);
        auto *row = new QWidget;
        auto *cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->addWidget(summaryCell(QStringLiteral("نشطة"), counts.active, QColor::fromRgba(UxColors::gold),
                             QStringLiteral("summaryActive"), row),
            1);
        cells->addWidget(summaryCell(QStringLiteral("مُسلَّم"), counts.delivered, QColor(Qt::white),
                             QStringLiteral("summaryDelivered"), row),
            1);
        cells->addWidget(summaryCell(QStringLiteral("فشل"), counts.failed, QColor::fromRgba(UxColors::red),
                             QStringLiteral("summaryFailed"), row),
            1);
        return row;
    };
    summary.follows = RecordKind::deliveries;
    auto *summaryView = new AsyncView<QList<QJsonObject>>(m_state, std::move(summary), band);
    m_summary = summaryView;
    bandLayout->addWidget(summaryView);
    column->addWidget(band);

    // The callbacks below are held by the views and may run when the screen is already going; each
    // checks this pointer before using the screen.
    QPointer<DriverTasksScreen> self(this);
    AsyncView<QList<QJsonObject>>::Options list;
    // The key holds the "show all" choice and the reload count, in the form reloadAll writes: the
    // screen begins with the active tasks and no reload.
    list.key = QStringLiteral("driver-tasks-false-0");
    list.load = [api]() -> QCoro::Task<QList<QJsonObject>> {
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame. The client is therefore used before the first co_await, after which that object
        // may be gone.
        auto request = api->myDriverDeliveries(false);
        co_return co_await std::move(request);
    };
    list.builder = [self](const QList<QJsonObject> &tasks, std::function<void()>) -> QWidget * {
        return self ? self->buildList(tasks) : nullptr;
    };
    list.empty = [self] {
        // Read when the empty state is built, so the text fits the range chosen at that time: no
        // tasks at all, or none that are active.
        const bool all = self && self->m_showAll;
        return new EmptyState(
            all ? QStringLiteral("لا توجد مهام بعد.") : QStringLiteral("لا توجد مهام نشطة الآن."), UxIcon::Receipt);
    };
    list.isEmpty = [](const QList<QJsonObject> &tasks) { return tasks.isEmpty(); };
    list.follows = RecordKind::deliveries;
    auto *listView = new AsyncView<QList<QJsonObject>>(m_state, std::move(list), body);
    m_list = listView;
    column->addWidget(listView, 1);

    m_toggle = new FrameAction(QStringLiteral("history_toggle_off"), QStringLiteral("كل المهام"));
    m_toggle->setObjectName(QStringLiteral("toggleAll"));
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { toggleShowAll(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::driverTasks, title(), body, { m_toggle }));

    // Each reported point becomes one request. The reporter is created and started last, once the
    // rest of the screen is in place.
    m_reporter
        = std::make_unique<LocationReporter>(m_state.timers(), *location, [api](GeoPoint point) -> QCoro::Task<> {
              auto request = api->reportDriverLocation(point.latitude, point.longitude);
              co_await std::move(request);
          });
    m_reporter->start();
}

DriverTasksScreen::~DriverTasksScreen()
{
    // The reports stop before the source they read goes.
    m_reporter.reset();
}

AsyncViewBase *DriverTasksScreen::summaryView() const
{
    return m_summary;
}

AsyncViewBase *DriverTasksScreen::listView() const
{
    return m_list;
}

// The flag is flipped first because the icon, the tooltip and reloadAll all read the new value.
void DriverTasksScreen::toggleShowAll()
{
    m_showAll = !m_showAll;
    m_toggle->setIconName(m_showAll ? QStringLiteral("history") : QStringLiteral("history_toggle_off"));
    // The tooltip names what the next press will do, not what is shown now: with all tasks on
    // screen it offers the active ones.
    uxSetPlainToolTip(m_toggle, m_showAll ? QStringLiteral("النشطة فقط") : QStringLiteral("كل المهام"));
    reloadAll();
}

// Asks for both views afresh under new keys, unlike the refresh in act, which leaves the keys as
// they are.
void DriverTasksScreen::reloadAll()
{
    // The count makes each key new even when the range is one shown before. Counting from 0, two
    // toggles lead from "driver-tasks-false-0" through "driver-tasks-true-1" to
    // "driver-tasks-false-2".
    ++m_reloadKey;
    ApiClient *api = &m_state.api();
    const bool all = m_showAll;
    // The loader is replaced before the key changes, so a load under the new key asks for the new
    // range. The cast relies on the constructor having stored exactly this view type in m_list.
    static_cast<AsyncView<QList<QJsonObject>> *>(m_list)->setLoad([api, all]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->myDriverDeliveries(all);
        co_return co_await std::move(request);
    });
    m_summary->setKey(QStringLiteral("summary-") + QString::number(m_reloadKey));
    m_list->setKey(QStringLiteral("driver-tasks-") + (all ? QStringLiteral("true") : QStringLiteral("false"))
        + QLatin1Char('-') + QString::number(m_reloadKey));
}

// Builds the whole list anew for each set of tasks. The old card pointers are cleared first, so
// that setBusy reaches the cards of this list and no earlier ones.
QWidget *DriverTasksScreen::buildList(const QList<QJsonObject> &tasks)
{
    auto *content = new QWidget;
    auto *cards = bareColumn(content, 10);
    QPointer<DriverTasksScreen> self(this);
    m_taskCards.clear();
    for (const QJsonObject &task : tasks) {
        // The cards get m_busy as it is now; a list that arrives during a running change must not
        // offer buttons that work. Their callbacks hold a guarded pointer and do nothing once the
        // screen is gone.
        auto *card = new TaskCard(
            task, m_busy,
            [self](QString id, QString status) {
                if (self)
                    spawn(self->act(id, status), QStringLiteral("driver: status"));
            },
            [self](QString id) {
                if (self)
                    spawn(self->fail(id), QStringLiteral("driver: failed"));
            },
            content);
        m_taskCards.append(card);
        cards->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    cards->addStretch(1);
    return detail_page::scrollColumn(content, QStringLiteral("taskScroll"), nullptr, QMargins(16, 16, 16, 16));
}

void DriverTasksScreen::setBusy(bool busy)
{
    // The flag is kept as well as passed on: cards on screen are told now, and cards built later
    // read it in buildList. The cast holds because buildList adds nothing but TaskCards.
    m_busy = busy;
    for (const QPointer<QWidget> &card : std::as_const(m_taskCards)) {
        if (card)
            static_cast<TaskCard *>(card.data())->setBusy(busy);
    }
}

void DriverTasksScreen::snack(const QString &text)
{
    // Outside a navigator there is nowhere to show the text, and it is dropped.
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

// Its arguments are copies, since it goes on after the press that started it has returned, and the
// refreshed list may by then have replaced the card.
PageTask<> DriverTasksScreen::act(QString deliveryId, QString status, std::optional<QString> reason)
{
    setBusy(true);
    QString message;
    std::exception_ptr failure;
    try {
        auto updating = DeliveryActions::updateStatus(
            m_state.writer(), m_state.writerSession(), QStringLiteral("driver"), deliveryId, status, reason);
        const DeliveryUpdateResult result = co_await std::move(updating);
        message = DeliveryActions::messageFor(result, deliveryStatusLabel(status));
    } catch (...) {
        // Stored rather than handled, so that the message, the release of the buttons and the
        // final signal are reached after a failure as well.
        failure = std::current_exception();
    }
    snack(failure ? failureText(failure) : message);
    // Released before the views are read again, so the driver does not have to wait for that read.
    setBusy(false);
    // Shown again in place: without a network the read fails and the tasks stay on screen, so the
    // driver can go on with the next change, kept on the device as this one was.
    if (!failure || reloadAfter(failure)) {
        m_summary->refresh();
        m_list->refresh();
    }
    emit actionEnded();
}

PageTask<> DriverTasksScreen::fail(QString deliveryId)
{
    auto asking = uxPromptText(this, delivery_view::reasonTitle(QStringLiteral("failed")), QStringLiteral("السبب"));
    const std::optional<QString> answer = co_await std::move(asking);
    // A dismissed dialog changes nothing but still announces the end of the action. A blank answer
    // is not a dismissal: it goes on to act, with reasonFrom deciding what reason is sent.
    if (!answer) {
        emit actionEnded();
        co_return;
    }
    auto acting = act(deliveryId, QStringLiteral("failed"), delivery_view::reasonFrom(*answer));
    co_await std::move(acting);
}

#include "moc_driver_tasks_screen.cpp"
