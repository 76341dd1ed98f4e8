/*
 * Checks for a new release once the window has drawn its first frame, and offers it in a dialog.
 * checkForUpdateAfterFirstFrame() schedules checkAndOffer(), which goes on to showUpdateDialog()
 * when the check yields a release and a root navigator exists. A mandatory release has no "later"
 * button, cannot be dismissed and is shown again by offerRelease() after any close. That loop ends
 * with the navigator, which arrives as PageGone and is taken as a normal finish.
 */
#include "widgets/update_dialog.h"

#include "services/link_opener.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QWindow>

using namespace kit;

namespace {

// In pixels. The area's height and the choice to show a scroll bar both use this cap and must
// agree.
constexpr int kNotesMaxHeight = 240;

// Changes a copy of the label's own palette, so its other colours are kept. WindowText is the role
// a QLabel draws its text with.
void setTextColour(QWidget *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Release notes can be long: they scroll inside the dialog instead of pushing its buttons away.
class NotesArea : public QScrollArea
{
public:
    explicit NotesArea(QLabel *notes, QWidget *parent = nullptr) : QScrollArea(parent), m_notes(notes)
    {
        setObjectName(QStringLiteral("updateNotesArea"));
        setFrameShape(QFrame::NoFrame);
        // The label follows the width of the area, so long lines wrap; with the horizontal bar off
        // there would be no way to reach text beyond the edge.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the label, which is why it is created without a
        // parent.
        setWidget(notes);
        viewport()->setAutoFillBackground(false);
        notes->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Short notes get the height they need and long ones the cap: 90 stays 90, 600 becomes
        // 240. The width is raised to at least 1 for a layout that asks before it has any.
        return std::min(m_notes->heightForWidth(std::max(1, width)), kNotesMaxHeight);
    }
    QSize sizeHint() const override { return { 300, heightForWidth(300) }; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The bar only for notes taller than the cap; otherwise it would eat width and wrap them.
        const bool tall = m_notes->heightForWidth(std::max(1, width())) > kNotesMaxHeight;
        // Measured at the area's full width and not the viewport's, so the result does not depend
        // on whether the bar is showing now and cannot flip back and forth.
        setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        QScrollArea::resizeEvent(event);
    }

private:
    QLabel *m_notes;
};

class UpdateDialog : public QWidget
{
public:
    // Keeps its own copy of the release, because the buttons read it long after construction.
    explicit UpdateDialog(AppRelease release) : m_release(std::move(release))
    {
        setObjectName(QStringLiteral("updateDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("updateIcon"));
        icon->setPixmap(
            Icons::pixmap(QStringLiteral("system_update"), QColor::fromRgba(UxColors::gold), 32, devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(12);

        auto *title = new QLabel(QStringLiteral("يتوفّر تحديث جديد"), this);
        title->setObjectName(QStringLiteral("updateTitle"));
        title->setProperty("role", "title");
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        column->addSpacing(16);

        auto *body
            = new QLabel(QStringLiteral("الإصدار ") + uxLtr(m_release.version) + QStringLiteral(" أصبح متاحاً."), this);
        body->setObjectName(QStringLiteral("updateBody"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setFont(uxFont(14));
        column->addWidget(body);

        // Absent notes and notes of nothing but spaces are treated alike: no area and no gap.
        const QString notes = m_release.notes.value_or(QString()).trimmed();
        if (!notes.isEmpty()) {
            column->addSpacing(12);
            auto *label = new QLabel(notes);
            label->setObjectName(QStringLiteral("updateNotes"));
            // Release text is shown literally, so characters that look like markup are not
            // interpreted.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            label->setFont(uxFont(12));
            setTextColour(label, QColor(0xFF5C6B85));
            column->addWidget(new NotesArea(label, this));
        }
        if (m_release.mandatory) {
            column->addSpacing(12);
            auto *warning = new QLabel(QStringLiteral("هذا التحديث إلزامي لمتابعة استخدام التطبيق."), this);
            warning->setObjectName(QStringLiteral("updateMandatory"));
            warning->setWordWrap(true);
            warning->setFont(uxFont(13, 600));
            warning->setTextFormat(Qt::PlainText);
            setTextColour(warning, QColor::fromRgba(UxColors::red));
            column->addWidget(warning);
        }
        // May give up a few pixels: the dialog card sizes itself without its 1-pixel border, and the
        // gap, not the buttons, should absorb that.
        column->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Preferred));

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        // Without this button a mandatory release leaves the download as the one action in the
        // dialog.
        if (!m_release.mandatory) {
            auto *later = new QPushButton(QStringLiteral("لاحقاً"), this);
            later->setObjectName(QStringLiteral("updateLater"));
            later->setProperty("variant", "text");
            later->setCursor(Qt::PointingHandCursor);
            connect(later, &QPushButton::clicked, this, [this] {
                // Dismissed before the close, since closing may take away this dialog and the
                // release it holds.
                UpdateService::instance().dismiss(m_release);
                RootNavigator::close(this, false);
            });
            actions->addWidget(later);
        }
        auto *download = new QPushButton(QStringLiteral("تحميل التحديث"), this);
        download->setObjectName(QStringLiteral("updateDownload"));
        download->setIcon(Icons::icon(QStringLiteral("download"), QColor::fromRgba(UxColors::navy), 20));
        download->setCursor(Qt::PointingHandCursor);
        connect(download, &QPushButton::clicked, this, [this] { openDownload(); });
        actions->addWidget(download);
        column->addLayout(actions);
    }

private:
    void openDownload()
    {
        RootNavigator *navigator = RootNavigator::of(this);
        // When the link is refused or fails to open, the dialog stays and a message says which
        // happened, so the user can try again.
        switch (openExternalLink(m_release.url)) {
        case LinkOpenResult::opened:
            // A mandatory release stays in front until the new build is installed.
            if (!m_release.mandatory)
                RootNavigator::close(this, true);
            return;
        case LinkOpenResult::refused:
            if (navigator)
                navigator->showSnackBar(refusedLinkText());
            return;
        case LinkOpenResult::failed:
            if (navigator)
                navigator->showSnackBar(QStringLiteral("تعذّر فتح رابط التحميل"));
            return;
        }
    }

    AppRelease m_release;
};

// Waits for the first expose of the window, after which its first frame has been drawn.
class FirstFrameWatcher : public QObject
{
public:
    // The window owns the watcher, so one whose window is never exposed goes away with it.
    FirstFrameWatcher(QWindow *window, std::function<void()> then)
        : QObject(window), m_window(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event is also sent when a window stops being visible, so the event alone does
        // not prove that it is on screen.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            // Later exposes must not run the callback again.
            m_window->removeEventFilter(this);
            // Queued: the expose paints the frame once this filter has returned.
            QTimer::singleShot(0, m_window, m_then);
            // Deletion is deferred because this object is still inside its own filter and is used
            // once more below.
            deleteLater();
        }
        // The event is passed on and not swallowed; the window needs it to paint.
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow *m_window;
    std::function<void()> m_then;
};

// Takes a pointer because the work outlives the call that started it; the client must exist until
// the check has finished.
QCoro::Task<> checkAndOffer(ApiClient *api)
{
    auto check = UpdateService::instance().check(*api);
    const std::optional<AppRelease> release = co_await std::move(check);
    if (!release)
        co_return;
    // Looked up after the wait, so it reflects the window as it is when the answer arrives.
    RootNavigator *navigator = RootNavigator::instance();
    if (!navigator)
        co_return;
    auto dialog = showUpdateDialog(navigator, *release);
    co_await std::move(dialog);
}

// The dialog over the window's navigator, shown again after any close while the release is mandatory.
// It is the window's work, not a page's: it stops with the navigator.
PageTask<> offerRelease(RootNavigator *navigator, AppRelease release)
{
    // An optional release goes round once. Each round builds a new dialog from its own copy of the
    // release, so the original is still there for the next one.
    do {
        const OverlayOptions options { .dismissible = !release.mandatory, .maxWidth = 460 };
        const SharedFuture<QVariant> route = navigator->showDialog(new UpdateDialog(release), options);
        co_await route;
    } while (release.mandatory);
}

} // namespace

// Completes when an optional release's dialog closes. For a mandatory one it completes when the
// window's navigator goes.
QCoro::Task<> showUpdateDialog(QWidget *context, AppRelease release)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return;
    try {
        auto offering = offerRelease(navigator, std::move(release));
        co_await std::move(offering);
    } catch (const PageGone &) {
        // The window closed: there is nothing left to show the release on.
    }
}

void afterFirstFrame(QWidget *window, std::function<void()> then)
{
    // A widget without a native window has no expose to wait for, and a window already exposed may
    // not send another. Both cases go straight to the event loop.
    QWindow *handle = window->windowHandle();
    if (!handle || handle->isExposed()) {
        // Queued and not called directly, so the callback runs after this function has returned on
        // either path. It is dropped if the window is destroyed first.
        QTimer::singleShot(0, window, std::move(then));
        return;
    }
    new FirstFrameWatcher(handle, std::move(then));
}

void checkForUpdateAfterFirstFrame(QWidget *window, ApiClient &api)
{
    // The lambda runs later, so it captures a copy of the pointer and not the reference parameter.
    ApiClient *client = &api;
    afterFirstFrame(window, [client] { spawn(checkAndOffer(client), QStringLiteral("update check")); });
}
