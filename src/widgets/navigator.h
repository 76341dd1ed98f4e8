#pragma once

#include "state/navigator_interface.h"
#include "utils/async.h"
#include "widgets/app_sections.h"
#include "widgets/ux/overlay_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QQueue>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class QAbstractButton;
class QStackedWidget;
class QLabel;
class QTimer;
class OverlayFrame;

// The one root page stack of the window, with its overlays (dialogs, bottom sheets) and the message
// bar. Pages and overlays are routes in one stack: anything opened later sits above (a sheet may push
// a page, such as the scanner, and get its result back). Every route's result resolves exactly once,
// whatever closes it: its own close, a section change, a sign-out, or its widget being destroyed.
// Closing a route first closes every route above it. It is the kit's overlay host.
class RootNavigator : public QWidget, public NavigatorInterface, public kit::OverlayHost
{
    Q_OBJECT

public:
    using RootFactory = std::function<QWidget *()>;
    explicit RootNavigator(RootFactory rootFactory, QWidget *parent = nullptr);
    // Sets how the root page is built, and builds it when the navigator holds no page yet. A window
    // that places the navigator inside other widgets builds its root this way, once the navigator is in
    // place: a widget moved under a new parent is styled again with everything inside it.
    void setRootFactory(RootFactory rootFactory);

    // The application state the section screens are built on (set by the window). A sign-out of it
    // that waits for an intent the user confirmed says so on this window (SignOutWait).
    void setAppState(AppState *state);
    AppState *appState() const { return m_appState; }
    // How a section's screen is built; the window gives the program's table of screens, so the widgets
    // never know the screens.
    using SectionFactory = std::function<QWidget *(AppSection section, AppState &state)>;
    void setSectionFactory(SectionFactory factory) { m_sectionFactory = std::move(factory); }
    // The section's screen on the state, or none before both are set.
    QWidget *createSectionScreen(AppSection section) const;
    ~RootNavigator() override;

    // The navigator reachable through rootNavigatorKey(), or none before the window exists.
    static RootNavigator *instance();
    // The navigator that holds `context`, else instance().
    static RootNavigator *of(const QWidget *context);

    // ----- pages -----
    // Pushes a page on top; the future yields what the page is closed with (an invalid QVariant when
    // it is removed without a result).
    SharedFuture<QVariant> push(QWidget *page);
    // Section navigation: closes every overlay (and whatever they opened), then puts `page` in place
    // of the top page, whose awaiting caller receives `result`.
    void replace(QWidget *page, const QVariant &result = {});
    // Closes the route on top (an overlay or a page) with a result; the last page is never popped.
    bool pop(const QVariant &result = {});
    // Sign-out: closes every overlay and page and starts again from a fresh root screen.
    void resetToRoot() override;
    QWidget *topPage() const;
    QList<QWidget *> pages() const;
    int depth() const;

    // ----- overlays -----
    SharedFuture<QVariant> showDialog(QWidget *content, kit::OverlayOptions options = {}) override;
    SharedFuture<QVariant> showBottomSheet(QWidget *content, kit::OverlayOptions options = {}) override;
    void closeAllOverlays() override;
    // The content of the overlay on top of everything, or none (also when a page was pushed above it).
    QWidget *topOverlay() const;
    int overlayCount() const;

    // The route on top of everything: an overlay's content or a page. Tests find overlays here
    // (QApplication::activeModalWidget() does not see them).
    QWidget *topRoute() const;
    // Content of a page replaced in place (`from` by `to`): an overlay that will give the focus back to
    // a widget of `from` gives it to its namesake in `to` instead.
    void handOverFocus(const QWidget *from, QWidget *to);
    // Whether `widget` is a page or an overlay's content of this navigator.
    bool holdsRoute(const QWidget *widget) const { return indexOfWidget(widget) >= 0; }
    template<typename T> T *topRouteAs() const { return qobject_cast<T *>(topRoute()); }

    // Closes the overlay or page that holds `widget` with `result`. Returns false when `widget` is in
    // no route of a root navigator, or is the last page.
    static bool close(QWidget *widget, const QVariant &result = {});
    bool closeRouteOf(QWidget *widget, const QVariant &result) override;

    // ----- message bar -----
    // One bar per window; messages wait their turn, each shown for four seconds.
    void showSnackBar(const QString &text) override;
    QString currentSnackBarText() const;
    int queuedSnackBars() const { return int(m_snackQueue.size()); }
    // How long each message shows (tests shorten it).
    void setSnackBarDuration(int ms);

signals:
    void pagesChanged();
    void overlaysChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // While an overlay is on top, shortcuts of this window that belong to anything outside it are
    // dropped (the pages underneath stay enabled and look as they are).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Route {
        bool overlay = false;
        QPointer<QWidget> widget; // the page, or the overlay's content
        QPointer<OverlayFrame> frame;
        Completer<QVariant> completer;
        QPointer<QWidget> focusBefore;
    };

    SharedFuture<QVariant> showOverlay(QWidget *content, bool sheet, kit::OverlayOptions options);
    int indexOfWidget(const QWidget *widget) const;
    int topPageIndex() const;
    int pageCount() const;
    // Closes the routes above `index`, then the route itself.
    void closeRouteAt(int index, const QVariant &result);
    void dismissOverlay(QWidget *content);
    void onRouteWidgetDestroyed(QObject *widget);
    void refresh();
    OverlayFrame *frameOnTop() const;
    void keepFocusInside(QWidget *now);
    void layoutSnackBar();
    void nextSnack();
    // The top of the highest marked bottom bar of the page on top, else the window's foot.
    int snackBarFloor() const;

    friend class BottomBarWatch;

    RootFactory m_rootFactory;
    AppState *m_appState = nullptr;
    QPointer<QObject> m_signOutWait;
    SectionFactory m_sectionFactory;
    QStackedWidget *m_stack;
    QList<Route> m_routes;
    QWidget *m_snackBar;
    QLabel *m_snackLabel;
    QTimer *m_snackTimer;
    QQueue<QString> m_snackQueue;
};

// Marks the button that Enter presses in the dialog or sheet holding it (the desktop's default button):
// it takes the focus when the overlay opens on buttons alone, and Enter presses it whenever the focus
// is on no other button nor in a text field (a field's own Enter, such as a search or a confirm, comes
// first). Unmarked, an overlay's one enabled call-to-action button (UxButton, cta) is its main button.
void markMainAction(QAbstractButton *button);

// Marks a bar at the foot of a page that holds its actions: while the page is on top, the window's
// message bar stands above it instead of over its buttons.
void markBottomBar(QWidget *bar);

// Whether `page` still stands on its navigator's stack: a closed page leaves the stack at once and is
// deleted later. A page outside any navigator stands.
bool pageStands(const QWidget *page);
