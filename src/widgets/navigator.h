#pragma once

#include "state/app_state.h"
#include "utils/async.h"

#include <QPointer>
#include <QQueue>
#include <QVariant>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QLabel;
class QTimer;
class OverlayFrame;

struct OverlayOptions {
    // Esc and a click on the dimmed backdrop close the overlay with no result.
    bool dismissible = true;
    // Widest a dialog card may grow (a sheet spans the window up to this width).
    int maxWidth = 560;
};

// The one root page stack of the window, with its overlays (dialogs, bottom sheets) and the message
// bar. Every page and overlay is a route whose result resolves exactly once, whatever closes it
// (its own close, a section change, a sign-out, or the widget being destroyed).
class RootNavigator : public QWidget, public NavigatorInterface
{
    Q_OBJECT

public:
    using RootFactory = std::function<QWidget *()>;
    explicit RootNavigator(RootFactory rootFactory, QWidget *parent = nullptr);
    ~RootNavigator() override;

    // The navigator reachable through rootNavigatorKey(), or none before the window exists.
    static RootNavigator *instance();

    // ----- pages -----
    // Pushes a page on top; the future yields what the page is closed with (an invalid QVariant when
    // it is removed without a result).
    SharedFuture<QVariant> push(QWidget *page);
    // Replaces the top page (section navigation); open overlays are closed first.
    void replace(QWidget *page);
    // Closes the top page with a result; the last page is never popped.
    bool pop(const QVariant &result = {});
    void resetToRoot() override;
    QWidget *topPage() const;
    QList<QWidget *> pages() const;
    int depth() const { return int(m_pages.size()); }

    // ----- overlays -----
    SharedFuture<QVariant> showDialog(QWidget *content, OverlayOptions options = {});
    SharedFuture<QVariant> showBottomSheet(QWidget *content, OverlayOptions options = {});
    void closeAllOverlays() override;
    // The content of the overlay on top, or none.
    QWidget *topOverlay() const;
    int overlayCount() const { return int(m_overlays.size()); }

    // Closes the overlay or page that holds `widget` with `result`. Returns false when `widget` is in
    // no route of the root navigator.
    static bool close(QWidget *widget, const QVariant &result = {});

    // ----- message bar -----
    void showSnackBar(const QString &text) override;
    QString currentSnackBarText() const;

signals:
    void pagesChanged();
    void overlaysChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct PageRoute {
        QPointer<QWidget> widget;
        Completer<QVariant> completer;
    };
    struct OverlayRoute {
        QPointer<OverlayFrame> frame;
        QPointer<QWidget> content;
        Completer<QVariant> completer;
        QPointer<QWidget> focusBefore;
    };

    SharedFuture<QVariant> showOverlay(QWidget *content, bool sheet, OverlayOptions options);
    bool closeOverlayAt(int index, const QVariant &result);
    bool closePageAt(int index, const QVariant &result);
    void removePage(QWidget *page);
    void onOverlayDestroyed(QObject *content);
    void updateInteractivity();
    void layoutSnackBar();
    void nextSnack();

    RootFactory m_rootFactory;
    QStackedWidget *m_stack;
    QList<PageRoute> m_pages;
    QList<OverlayRoute> m_overlays;
    QWidget *m_snackBar;
    QLabel *m_snackLabel;
    QTimer *m_snackTimer;
    QQueue<QString> m_snackQueue;
};
