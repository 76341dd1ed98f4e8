/*
 * Keeps one ordered list of open routes, pages and overlays together, and makes the window show
 * its top end: the last page plus the overlays opened after it. Opening a route hands back a
 * future, which the closing paths complete with a result or an empty value, so the list must be
 * settled before a future completes. Pages live in a stacked widget; dialogs and sheets sit in
 * full-window frames above it. The frames and the navigator share the work of holding keys and
 * focus in the top overlay: frames cycle Tab and answer Esc and Enter, while the navigator recalls
 * stray focus and drops outside shortcuts. Queued messages appear one at a time above it all,
 * clear of marked bottom bars.
 */
#include "widgets/navigator.h"

#include "state/app_state.h"
#include "widgets/confirmed_intent.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

using namespace kit;

namespace {

// The widgets inside `root` that Tab may reach, in focus-chain order.
QList<QWidget *> tabStops(QWidget *root)
{
    QList<QWidget *> stops;
    for (QWidget *w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        // The focus chain runs through the whole window and circles back to `root`, so outsiders
        // are skipped rather than ending the walk.
        if (!root->isAncestorOf(w))
            continue;
        // A widget with a focus proxy is left out because focus given to it lands on the proxy,
        // and focusNextPrevChild() would then not find the focused widget in this list.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root) && !w->focusProxy())
            stops.append(w);
    }
    return stops;
}

// Names of dynamic properties: the mark functions below set them, mainActionIn() and
// snackBarFloor() read them.
constexpr char kMainAction[] = "velmarMainAction";
constexpr char kBottomBar[] = "velmarBottomBar";

// A field that takes typed text (its own Enter comes before the overlay's).
bool takesText(const QWidget *widget)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

bool usable(const QAbstractButton *button, const QWidget *root)
{
    // Visibility is asked relative to `root`, so the answer does not depend on whether `root`
    // itself is on screen yet.
    return button->isEnabled() && button->isVisibleTo(root);
}

// The button Enter presses in `root`: the marked one, else the one call-to-action.
QAbstractButton *mainActionIn(QWidget *root)
{
    // A usable marked button wins at once. A marked one that is disabled or hidden is passed over,
    // and a single usable call-to-action can then stand in. Two call-to-actions without a mark
    // give null, so Enter never picks between them.
    QAbstractButton *cta = nullptr;
    int ctas = 0;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!usable(button, root))
            continue;
        if (button->property(kMainAction).toBool())
            return button;
        if (auto *kit = qobject_cast<UxButton *>(button); kit && kit->variant() == UxButtonVariant::cta) {
            cta = kit;
            ++ctas;
        }
    }
    return ctas == 1 ? cta : nullptr;
}

// Both distances are in pixels: how far down a sheet must be dragged to close, and how deep the
// strip at its top is where a drag may start.
constexpr int kDragDismissDistance = 80;
constexpr int kSheetHandleZone = 32;

} // namespace

// One dialog or sheet: a dimmed backdrop over the whole window with the content's card on it. While it
// is the top route, Tab cycles inside the card and Esc (when dismissible) closes it.
class OverlayFrame : public QWidget
{
public:
    OverlayFrame(QWidget *content, bool sheet, OverlayOptions options, QWidget *parent)
        : QWidget(parent), m_sheet(sheet), m_options(options)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        // The frame takes no focus itself; keys reach it by travelling up from the card or a
        // widget inside it.
        setFocusPolicy(Qt::NoFocus);
        m_card = new QFrame(this);
        m_card->setObjectName(sheet ? QStringLiteral("overlaySheet") : QStringLiteral("overlayCard"));
        m_card->setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(m_card);
        layout->setContentsMargins(sheet ? 20 : 22, sheet ? 12 : 20, sheet ? 20 : 22, 20);
        layout->setSpacing(0);
        if (sheet) {
            auto *handle = new QFrame(m_card);
            handle->setObjectName(QStringLiteral("sheetHandle"));
            handle->setFixedSize(36, 4);
            layout->addWidget(handle, 0, Qt::AlignHCenter);
            layout->addSpacing(12);
        }
        // The layout makes the content a child of the card, so deleting the frame deletes the
        // content too.
        layout->addWidget(content);
        m_card->installEventFilter(this);
    }

    // Set by showOverlay() to close this overlay's route; the frame itself never touches the route
    // list.
    std::function<void()> onDismiss;
    QWidget *card() const { return m_card; }

    void place()
    {
        setGeometry(parentWidget()->rect());
        const int margin = 16;
        // The width is fixed first because the height below is measured for it. With maxWidth 480,
        // a window 1000 wide gives a dialog of 480 and a sheet of 640; a window 400 wide gives 368
        // (16 free on each side) and 400.
        if (m_sheet)
            m_card->setFixedWidth(std::min(std::max(m_options.maxWidth, 640), width()));
        else
            m_card->setFixedWidth(std::min(m_options.maxWidth, std::max(0, width() - 2 * margin)));
        // Measured on the card itself, so its styled border is counted along with the content.
        const int forWidth = m_card->hasHeightForWidth() ? m_card->heightForWidth(m_card->width()) : -1;
        const int hint = forWidth > 0 ? forWidth : m_card->sizeHint().height();
        const int tallest = int(height() * m_options.maxHeightFraction);
        // A sheet rests on the bottom edge and is limited by the height fraction alone; a dialog
        // is centred and also keeps the margins. At height 600 and fraction 1.0 a tall sheet gets
        // 600, a tall dialog 568.
        if (m_sheet) {
            const int cardHeight = std::min(hint, tallest);
            m_card->setFixedHeight(cardHeight);
            m_card->move((width() - m_card->width()) / 2, height() - cardHeight);
        } else {
            const int cardHeight = std::min(hint, std::min(tallest, height() - 2 * margin));
            m_card->setFixedHeight(cardHeight);
            m_card->move((width() - m_card->width()) / 2, (height() - cardHeight) / 2);
        }
    }

    void focusFirst(QWidget *content)
    {
        // Content that takes Tab focus itself, or names a proxy, decides where the focus starts;
        // the search through the card is for the rest.
        if (content->focusProxy() || (content->focusPolicy() & Qt::TabFocus)) {
            content->setFocus(Qt::TabFocusReason);
            return;
        }
        const QList<QWidget *> stops = tabStops(m_card);
        // A dialog of buttons alone starts on its main button, so Enter answers it at once.
        if (!stops.isEmpty() && qobject_cast<QAbstractButton *>(stops.first())) {
            if (QAbstractButton *main = mainActionIn(m_card)) {
                main->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        // The card's first stop is the fallback, for instance a text field that comes before the
        // buttons.
        if (!stops.isEmpty())
            stops.first()->setFocus(Qt::TabFocusReason);
        else
            m_card->setFocus(Qt::OtherFocusReason); // keeps Esc reaching this frame
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 115));
    }

    bool event(QEvent *event) override
    {
        // The keys an overlay answers itself are claimed before the window's shortcut map sees them: a
        // page's Esc or Enter shortcut must not swallow them (the shortcut would be dropped anyway).
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Enter on the number pad carries the keypad modifier, so that one is masked out
            // before asking whether the key is plain.
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain
                && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                // Accepting the override makes Qt deliver the key as an ordinary key press, which
                // then ends in keyPressEvent().
                event->accept();
                return true;
            }
        }
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepted even when the overlay may not be dismissed, so Esc does not travel on to the
        // navigator's parents.
        if (event->key() == Qt::Key_Escape) {
            dismiss();
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && isVisible()) {
            // Here only when the focused widget did not take the key itself (a focused button does,
            // by the kit's input rules).
            QWidget *focus = QApplication::focusWidget();
            const bool inside = focus && m_card->isAncestorOf(focus);
            // Enter typed in a text field of the card does not press the main button; from a
            // label, a pick-only combo box or the bare card it does.
            if (!(inside && takesText(focus))) {
                if (QAbstractButton *main = mainActionIn(m_card)) {
                    // The click may close this overlay. That only hides the frame and deletes it
                    // later, so the rest of this method still runs on a live object.
                    main->click();
                    event->accept();
                    return;
                }
            }
        }
        QWidget::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A press beside the card dismisses; a press on the card that no child took also ends
        // here. Both are accepted, so the page underneath never receives them.
        if (!m_card->geometry().contains(event->position().toPoint()))
            dismiss();
        event->accept();
    }

    // Tab and Shift+Tab from any widget in the card end here: cycle among the card's own widgets so
    // the focus never reaches the page underneath.
    bool focusNextPrevChild(bool next) override
    {
        // The list is built anew on each Tab, so widgets enabled or hidden since the last one are
        // counted correctly. With no stops, true still tells Qt the move is handled and keeps it
        // from looking outside the card.
        const QList<QWidget *> stops = tabStops(m_card);
        if (stops.isEmpty())
            return true;
        // Without a current stop, as when the card itself has the focus, Tab goes to the first and
        // Shift+Tab to the last. Otherwise the index wraps: with 3 stops, Shift+Tab on index 0
        // gives (0 + 2) % 3 = 2.
        const int current = int(stops.indexOf(QApplication::focusWidget()));
        int target = 0;
        if (current < 0)
            target = next ? 0 : int(stops.size()) - 1;
        else
            target = int((current + (next ? 1 : stops.size() - 1)) % stops.size());
        stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_card)
            return QWidget::eventFilter(watched, event);
        switch (event->type()) {
        // The refit is queued, so the card is resized after this event has been delivered and not
        // in the middle of it.
        case QEvent::LayoutRequest:
            // The content grew or shrank: fit the card to it again.
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
            break;
        case QEvent::MouseButtonPress: {
            // A sheet is dragged down by its top edge, where the handle is.
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The start is kept in screen coordinates: the card moves under the pointer while
            // dragged, so positions relative to it would shift along.
            if (m_sheet && mouse->position().y() < kSheetHandleZone)
                m_dragFrom = mouse->globalPosition().y();
            break;
        }
        case QEvent::MouseMove:
            if (m_dragFrom) {
                const qreal distance = static_cast<QMouseEvent *>(event)->globalPosition().y() - *m_dragFrom;
                // Only downward movement counts; dragging up leaves the sheet at its resting
                // place.
                m_card->move(m_card->x(), height() - m_card->height() + int(std::max<qreal>(0, distance)));
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragFrom) {
                const qreal distance = static_cast<QMouseEvent *>(event)->globalPosition().y() - *m_dragFrom;
                m_dragFrom.reset();
                // A drag of 80 pixels closes a dismissible sheet; one of 79, or any drag of a
                // sheet that may not be dismissed, puts it back through place().
                if (distance >= kDragDismissDistance && m_options.dismissible)
                    dismiss();
                else
                    place();
            }
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void dismiss()
    {
        // Esc, backdrop and drag all pass through here, so an overlay that is not dismissible
        // stays until code closes its route.
        if (m_options.dismissible && onDismiss)
            onDismiss();
    }

    bool m_sheet;
    OverlayOptions m_options;
    QFrame *m_card;
    // Screen height of the press that began a drag; empty while no drag is under way, which makes
    // moves and releases do nothing.
    std::optional<qreal> m_dragFrom;
};

void markMainAction(QAbstractButton *button)
{
    button->setProperty(kMainAction, true);
}

// Places the message bar again when a marked bottom bar comes, goes or changes its height while a
// message shows.
class BottomBarWatch final : public QObject
{
public:
    // The watch is a child of the bar it watches and dies with it, so `m_bar` cannot outlive its
    // widget.
    explicit BottomBarWatch(QWidget *bar) : QObject(bar), m_bar(bar) { bar->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Resize:
        case QEvent::Move:
            // The navigator is looked up at each event, so a bar may be marked before its page is
            // placed in one.
            if (RootNavigator *navigator = RootNavigator::of(m_bar); navigator && navigator->m_snackBar->isVisible())
                navigator->layoutSnackBar();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_bar;
};

void markBottomBar(QWidget *bar)
{
    // Marking the same bar twice must not install a second watch.
    if (bar->property(kBottomBar).toBool())
        return;
    bar->setProperty(kBottomBar, true);
    new BottomBarWatch(bar);
}

RootNavigator::RootNavigator(RootFactory rootFactory, QWidget *parent)
    : QWidget(parent), m_rootFactory(std::move(rootFactory)), m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_snackBar = new QFrame(this);
    m_snackBar->setObjectName(QStringLiteral("snackBar"));
    m_snackBar->setAttribute(Qt::WA_StyledBackground);
    // Clicks pass through the message to whatever lies beneath it.
    m_snackBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *snackLayout = new QHBoxLayout(m_snackBar);
    snackLayout->setContentsMargins(16, 12, 16, 12);
    m_snackLabel = new QLabel(m_snackBar);
    // Markup in a message is shown as typed, not interpreted.
    m_snackLabel->setTextFormat(Qt::PlainText);
    m_snackLabel->setWordWrap(true);
    snackLayout->addWidget(m_snackLabel);
    m_snackBar->hide();
    m_snackTimer = new QTimer(this);
    m_snackTimer->setSingleShot(true);
    m_snackTimer->setInterval(4000);
    connect(m_snackTimer, &QTimer::timeout, this, &RootNavigator::nextSnack);
    // A message outlives the page it was shown on; it stays above the bottom bar of what is on top now.
    for (auto changed : { &RootNavigator::pagesChanged, &RootNavigator::overlaysChanged }) {
        connect(this, changed, this, [this] {
            if (m_snackBar->isVisible())
                layoutSnackBar();
        });
    }

    // Installed on the application because shortcut events go to the shortcut, action or button
    // concerned, not to this widget.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });

    // The navigator is registered before the root page is made, so that page can find it while
    // being built. The message bar must exist by then too, since push() ends in refresh(), which
    // raises it.
    rootNavigatorKey().attach(this);
    OverlayHost::attach(this);
    if (m_rootFactory)
        push(m_rootFactory());
}

void RootNavigator::setAppState(AppState *state)
{
    // Setting the same state again keeps the running sign-out wait.
    if (state == m_appState)
        return;
    m_appState = state;
    // The wait is tied to one state's confirmed intents, so it ends with that state; a null state
    // gets no new one.
    delete m_signOutWait;
    if (state)
        m_signOutWait = new SignOutWait(state->confirmedIntents(), this);
}

QWidget *RootNavigator::createSectionScreen(AppSection section) const
{
    // Gives null until both the state and the section factory are set, so callers must be ready
    // for no screen.
    if (!m_appState || !m_sectionFactory)
        return nullptr;
    return m_sectionFactory(section, *m_appState);
}

RootNavigator::~RootNavigator()
{
    // The children die after this body; focus changes during that must not reach this navigator.
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    rootNavigatorKey().detach(this);
    OverlayHost::detach(this);
    // Whoever still waits on a route learns that it closed without a result.
    const QList<Route> routes = m_routes;
    // The list is emptied before the futures complete, so code that resumes on one finds no routes
    // left to close.
    m_routes.clear();
    for (const Route &route : routes) {
        // Without this, deleting the page with the other children would call back into a navigator
        // already being destroyed.
        if (route.widget)
            disconnect(route.widget, nullptr, this, nullptr);
        Route closing = route;
        closing.completer.complete(QVariant());
    }
}

RootNavigator *RootNavigator::instance()
{
    return dynamic_cast<RootNavigator *>(rootNavigatorKey().currentState());
}

RootNavigator *RootNavigator::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<RootNavigator *>(const_cast<QWidget *>(w)))
            return navigator;
    }
    // A widget outside any navigator, or a null context, falls back to the registered one.
    return instance();
}

int RootNavigator::indexOfWidget(const QWidget *widget) const
{
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (m_routes[i].widget == widget)
            return i;
    }
    return -1;
}

int RootNavigator::topPageIndex() const
{
    // The index found here is also the dividing line for refresh(): overlays after it show, those
    // before it are covered by the page.
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (!m_routes[i].overlay)
            return i;
    }
    return -1;
}

int RootNavigator::pageCount() const
{
    return int(std::count_if(m_routes.begin(), m_routes.end(), [](const Route &r) { return !r.overlay; }));
}

int RootNavigator::depth() const
{
    return pageCount();
}

int RootNavigator::overlayCount() const
{
    return int(m_routes.size()) - pageCount();
}

void RootNavigator::setRootFactory(RootFactory rootFactory)
{
    m_rootFactory = std::move(rootFactory);
    // A factory given late opens the root page only if nothing is open; otherwise it waits for the
    // next resetToRoot().
    if (m_routes.isEmpty() && m_rootFactory)
        push(m_rootFactory());
}

SharedFuture<QVariant> RootNavigator::push(QWidget *page)
{
    Route route;
    route.widget = page;
    // Read before refresh() switches pages, since that moves the focus; closeRouteAt() gives it
    // back.
    route.focusBefore = QApplication::focusWidget();
    // The copy of the route in the list completes this same future when it closes.
    auto future = route.completer.future();
    m_routes.append(route);
    m_stack->addWidget(page);
    connect(page, &QObject::destroyed, this, &RootNavigator::onRouteWidgetDestroyed);
    refresh();
    emit pagesChanged();
    return future;
}

void RootNavigator::replace(QWidget *page, const QVariant &result)
{
    closeAllOverlays();
    const int top = topPageIndex();
    if (top < 0) {
        push(page);
        return;
    }
    // Routes above the top page can only be overlays, and those are closed: the top page is last.
    Route old = m_routes.takeAt(top);
    // The old page is deleted on purpose below, which must not be taken for a route lost by
    // surprise.
    if (old.widget)
        disconnect(old.widget, &QObject::destroyed, this, nullptr);
    // The new page goes in before the old one leaves, so the stack never shows the page underneath
    // in between.
    push(page);
    if (old.widget) {
        m_stack->removeWidget(old.widget);
        old.widget->hide();
        old.widget->deleteLater();
    }
    // The result goes to whoever opened the old page; the caller of replace() gets no future for
    // the new one.
    old.completer.complete(result);
    emit pagesChanged();
}

bool RootNavigator::pop(const QVariant &result)
{
    if (m_routes.isEmpty())
        return false;
    const int top = int(m_routes.size()) - 1;
    // The last page cannot be popped, but an overlay on it can: with one page and one dialog, the
    // first pop closes the dialog and the second returns false.
    if (!m_routes[top].overlay && pageCount() <= 1)
        return false;
    closeRouteAt(top, result);
    return true;
}

void RootNavigator::closeRouteAt(int index, const QVariant &result)
{
    // Whatever lies above closes first, from the top down and with an empty result: closing index
    // 1 of four routes closes 3, then 2, then 1.
    while (index < m_routes.size() - 1)
        closeRouteAt(int(m_routes.size()) - 1, QVariant());
    // Checked after the loop because completed futures and signals let other code run, which may
    // have changed the list.
    if (index < 0 || index >= m_routes.size())
        return;
    // From here on the route exists only in this local copy, so code called below already sees the
    // list without it.
    Route route = m_routes.takeAt(index);
    if (route.widget)
        disconnect(route.widget, &QObject::destroyed, this, nullptr);
    // Hidden with the focus, the route would hand it to the next widget in the chain (the rail's first
    // item, scrolled to): the focus goes back to where it was before the route opened, or, when that
    // is gone (nothing had it, or a page now hidden), nowhere.
    QWidget *const focused = QApplication::focusWidget();
    QWidget *const shown = route.frame ? static_cast<QWidget *>(route.frame) : route.widget.data();
    if (focused && shown && shown->isAncestorOf(focused))
        focused->clearFocus();
    if (route.overlay) {
        // Deleting the frame takes the overlay's content with it.
        if (route.frame) {
            route.frame->hide();
            route.frame->deleteLater();
        }
    } else if (route.widget) {
        m_stack->removeWidget(route.widget);
        route.widget->hide();
        route.widget->deleteLater();
    }
    refresh();
    // Must follow refresh(): a widget on the page below counts as visible only once that page is
    // current again.
    if (route.focusBefore && route.focusBefore->isEnabled() && route.focusBefore->isVisible())
        route.focusBefore->setFocus(Qt::OtherFocusReason);
    // Completed last, so a waiting caller that opens the next route at once starts from a settled
    // list and screen.
    route.completer.complete(result);
    emit route.overlay ? overlaysChanged() : pagesChanged();
}

void RootNavigator::onRouteWidgetDestroyed(QObject *widget)
{
    for (int i = 0; i < m_routes.size(); ++i) {
        // Qt clears a QPointer before destroyed() is sent, so the lost route normally shows up
        // here as a null widget.
        if (m_routes[i].widget.isNull() || m_routes[i].widget == widget) {
            // What was opened above it goes with it.
            while (i < m_routes.size() - 1)
                closeRouteAt(int(m_routes.size()) - 1, QVariant());
            Route route = m_routes.takeAt(i);
            // Only the content was deleted; its empty frame would otherwise stay over the window.
            if (route.frame)
                route.frame->deleteLater();
            refresh();
            route.completer.complete(QVariant());
            emit route.overlay ? overlaysChanged() : pagesChanged();
            return;
        }
    }
}

void RootNavigator::resetToRoot()
{
    closeAllOverlays();
    const QList<Route> old = m_routes;
    // Emptied first so the new root becomes the bottom route. The old pages leave after it is
    // shown, from the top down, each completing with an empty result.
    m_routes.clear();
    if (m_rootFactory)
        push(m_rootFactory());
    for (int i = int(old.size()) - 1; i >= 0; --i) {
        Route route = old[i];
        if (route.widget) {
            disconnect(route.widget, &QObject::destroyed, this, nullptr);
            m_stack->removeWidget(route.widget);
            route.widget->hide();
            route.widget->deleteLater();
        }
        route.completer.complete(QVariant());
    }
    refresh();
    emit pagesChanged();
}

QWidget *RootNavigator::topPage() const
{
    const int top = topPageIndex();
    return top < 0 ? nullptr : m_routes[top].widget.data();
}

QList<QWidget *> RootNavigator::pages() const
{
    QList<QWidget *> result;
    for (const Route &route : m_routes) {
        if (!route.overlay)
            result.append(route.widget.data());
    }
    return result;
}

void RootNavigator::handOverFocus(const QWidget *from, QWidget *to)
{
    for (Route &route : m_routes) {
        QWidget *before = route.focusBefore;
        // Only routes that would return the focus into `from` are changed.
        if (!before || (before != from && !from->isAncestorOf(before)))
            continue;
        QWidget *namesake = to;
        // The counterpart must have the same object name and the same class, so a QLineEdit named
        // "amount" maps to the QLineEdit "amount" in `to`. An unnamed widget has no counterpart,
        // and the focus will go to `to` itself.
        for (QWidget *candidate : to->findChildren<QWidget *>(before->objectName())) {
            if (!before->objectName().isEmpty() && candidate->metaObject() == before->metaObject()) {
                namesake = candidate;
                break;
            }
        }
        route.focusBefore = namesake;
    }
}

QWidget *RootNavigator::topRoute() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last().widget.data();
}

QWidget *RootNavigator::topOverlay() const
{
    return !m_routes.isEmpty() && m_routes.last().overlay ? m_routes.last().widget.data() : nullptr;
}

SharedFuture<QVariant> RootNavigator::showDialog(QWidget *content, OverlayOptions options)
{
    return showOverlay(content, false, options);
}

SharedFuture<QVariant> RootNavigator::showBottomSheet(QWidget *content, OverlayOptions options)
{
    return showOverlay(content, true, options);
}

SharedFuture<QVariant> RootNavigator::showOverlay(QWidget *content, bool sheet, OverlayOptions options)
{
    // The frame is a child of the navigator, not of the stack, so it covers the whole area
    // whichever page is current.
    auto *frame = new OverlayFrame(content, sheet, options, this);
    Route route;
    route.overlay = true;
    route.widget = content;
    route.frame = frame;
    route.focusBefore = QApplication::focusWidget();
    auto future = route.completer.future();
    frame->onDismiss = [this, content] { dismissOverlay(content); };
    connect(content, &QObject::destroyed, this, &RootNavigator::onRouteWidgetDestroyed);
    m_routes.append(route);
    // Sized before it is shown; the focus is set only after refresh() has made the frame visible.
    frame->place();
    refresh();
    frame->focusFirst(content);
    emit overlaysChanged();
    return future;
}

void RootNavigator::dismissOverlay(QWidget *content)
{
    // Only the top route can be dismissed, and one already closed is not found, so a repeated Esc
    // or click does nothing.
    const int index = indexOfWidget(content);
    if (index >= 0 && index == m_routes.size() - 1)
        closeRouteAt(index, QVariant());
}

void RootNavigator::closeAllOverlays()
{
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        // Closing an overlay also closes pages opened above it: with page, dialog, page, the upper
        // page goes too. The list can thus shrink by more than one, hence the bounds check.
        if (i < m_routes.size() && m_routes[i].overlay)
            closeRouteAt(i, QVariant());
    }
}

bool RootNavigator::close(QWidget *widget, const QVariant &result)
{
    RootNavigator *navigator = of(widget);
    return navigator && navigator->closeRouteOf(widget, result);
}

bool RootNavigator::closeRouteOf(QWidget *widget, const QVariant &result)
{
    if (!widget)
        return false;
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        QWidget *routeWidget = m_routes[i].widget;
        // `widget` may be the route's own widget or anything inside it, so a button can close the
        // dialog it sits in. The search runs from the top down.
        if (!routeWidget || !(routeWidget == widget || routeWidget->isAncestorOf(widget)))
            continue;
        // The only page is kept, as in pop(), and the overlays above it then stay open too.
        if (!m_routes[i].overlay && pageCount() <= 1)
            return false;
        closeRouteAt(i, result);
        return true;
    }
    return false;
}

void RootNavigator::refresh()
{
    // What shows: the top page and the overlays above it. The pages stay enabled (a disabled page would
    // be drawn faded under the backdrop); the backdrop takes the mouse, the focus is kept inside the
    // overlay on top and eventFilter drops the page's shortcuts.
    const int top = topPageIndex();
    if (top >= 0 && m_routes[top].widget)
        m_stack->setCurrentWidget(m_routes[top].widget);
    for (int i = 0; i < m_routes.size(); ++i) {
        OverlayFrame *frame = m_routes[i].frame;
        if (!frame)
            continue;
        // An overlay covered by a later page is hidden, not closed, and shows again when that page
        // goes.
        frame->setVisible(i > top);
        if (i > top)
            frame->raise();
    }
    // Raised after the frames, so a message stays readable above a dimmed backdrop.
    m_snackBar->raise();
}

OverlayFrame *RootNavigator::frameOnTop() const
{
    if (m_routes.isEmpty() || !m_routes.last().overlay)
        return nullptr;
    return m_routes.last().frame;
}

void RootNavigator::keepFocusInside(QWidget *now)
{
    OverlayFrame *frame = frameOnTop();
    // Left alone are focus that leaves the application (null), focus in another window such as a
    // popup, and focus already in the frame.
    if (!frame || !now || now->window() != window() || frame == now || frame->isAncestorOf(now))
        return;
    QPointer<QWidget> content = m_routes.last().widget;
    // Queued because this runs in the middle of a focus change. By the time it is carried out
    // another route may be on top, so the content is compared again.
    QMetaObject::invokeMethod(
        this,
        [this, content] {
            if (content && frameOnTop() && m_routes.last().widget == content)
                frameOnTop()->focusFirst(content);
        },
        Qt::QueuedConnection);
}

bool RootNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Shortcut)
        return QWidget::eventFilter(watched, event);
    OverlayFrame *frame = frameOnTop();
    if (!frame)
        return false;
    QList<QWidget *> owners;
    if (auto *shortcut = qobject_cast<QShortcut *>(watched)) {
        if (auto *owner = qobject_cast<QWidget *>(shortcut->parent()))
            owners << owner;
    } else if (auto *action = qobject_cast<QAction *>(watched)) {
        // An action can belong to several widgets; one of them inside the overlay is enough to let
        // it through.
        for (QObject *object : action->associatedObjects()) {
            if (auto *owner = qobject_cast<QWidget *>(object))
                owners << owner;
        }
    } else if (auto *owner = qobject_cast<QWidget *>(watched)) {
        owners << owner; // a button's own mnemonic
    }
    bool ours = false;
    bool inside = false;
    for (QWidget *owner : owners) {
        ours = ours || owner->window() == window();
        inside = inside || owner == frame || frame->isAncestorOf(owner);
    }
    // True swallows the shortcut. Those owned by other windows pass, as do those with no widget as
    // owner.
    return ours && !inside;
}

void RootNavigator::showSnackBar(const QString &text)
{
    m_snackQueue.enqueue(text);
    // A running timer means a message is on show, so the new one waits its turn. Three sent
    // together at 4000 ms appear at 0, 4 and 8 seconds, and the bar hides at 12.
    if (!m_snackTimer->isActive())
        nextSnack();
}

void RootNavigator::setSnackBarDuration(int ms)
{
    m_snackTimer->setInterval(ms);
}

void RootNavigator::nextSnack()
{
    if (m_snackQueue.isEmpty()) {
        m_snackBar->hide();
        m_snackLabel->clear();
        return;
    }
    m_snackLabel->setText(m_snackQueue.dequeue());
    // Follows the new text because the bar's height depends on how it wraps.
    layoutSnackBar();
    m_snackBar->show();
    m_snackBar->raise();
    m_snackTimer->start();
}

QString RootNavigator::currentSnackBarText() const
{
    return m_snackBar->isVisible() ? m_snackLabel->text() : QString();
}

int RootNavigator::snackBarFloor() const
{
    int floor = height();
    // Under an overlay the page's bars lie beneath the dimmed backdrop, with nothing to press.
    QWidget *page = topOverlay() ? nullptr : topPage();
    if (!page)
        return floor;
    for (QWidget *bar : page->findChildren<QWidget *>()) {
        // With several bars showing, the one reaching highest sets the limit.
        if (bar->property(kBottomBar).toBool() && bar->isVisible())
            floor = std::min(floor, bar->mapTo(this, QPoint(0, 0)).y());
    }
    return floor;
}

void RootNavigator::layoutSnackBar()
{
    // A window 1000 wide gives a bar of 560 at x 220; one of 360 gives 328 at x 16. With the floor
    // at 740 and a bar 44 high, its top is at 740 - 44 - 16 = 680.
    const int barWidth = std::min(560, std::max(120, width() - 32));
    m_snackBar->setFixedWidth(barWidth);
    m_snackBar->setFixedHeight(m_snackBar->layout()->heightForWidth(barWidth));
    m_snackBar->move((width() - barWidth) / 2, std::max(0, snackBarFloor() - m_snackBar->height() - 16));
}

void RootNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The frames are in no layout, so they must be fitted to the new size by hand, hidden ones
    // included.
    for (const Route &route : m_routes) {
        if (route.frame)
            route.frame->place();
    }
    if (m_snackBar->isVisible())
        layoutSnackBar();
}

bool pageStands(const QWidget *page)
{
    // `page` must still be alive, since its parents are walked. Without a navigator there is no
    // list to have left, so the page counts as standing.
    RootNavigator *navigator = RootNavigator::of(page);
    return !navigator || navigator->pages().contains(const_cast<QWidget *>(page));
}
