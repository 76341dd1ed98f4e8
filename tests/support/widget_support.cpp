/*
 * Drives widgets as a user would and judges what they show: taps, typing, the message bar, layout,
 * repaints at rest and rendered pixels. Each tap passes a check that throws with the widget's name
 * when it is hidden or too small. The message bar helpers rest on one rule: messages are held for
 * kHeldMs, and a helper that needs one to leave cuts the time to 1 ms and then restores the hold.
 * The pixel checks grab a widget twice, in two states or from two windows, and compare; the focus
 * checks move the keyboard focus between the grabs and then hand it back.
 */
#include "focus_support.h"
#include "test_support.h"

#include "contrast_support.h"
#include "look_support.h"
#include "snack_bar_support.h"
#include "theme/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/ux/spinner.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using namespace kit;

namespace testing_support {

namespace {

// Gives class and object name, such as "QPushButton#save". A widget with no object name ends in a
// bare "#", so lookDifferences() adds up unnamed widgets of one class under one key.
QString nameOf(const QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
}

// Throws, naming the widget, when a finger could not tap it.
void requireTappable(const QWidget *widget)
{
    if (!widget)
        throw std::runtime_error("click on no widget");
    // isVisible() is also false when just a parent is hidden. A side of 1 px is refused too, so a
    // collapsed 40x1 widget fails here.
    if (!widget->isVisible() || widget->width() < 2 || widget->height() < 2) {
        // What hides it: the widget itself, or the nearest hidden parent.
        const QWidget *hider = widget;
        // isHidden() is false for a child that is out of sight because of its parent, so the walk
        // climbs to the widget that was itself hidden.
        while (hider && !hider->isHidden())
            hider = hider->parentWidget();
        // Stays "shown" when the size alone is the trouble; the message then points at the pixels.
        QString state = QStringLiteral("shown");
        if (!widget->isVisible())
            state = hider && hider != widget ? QStringLiteral("hidden inside %1").arg(nameOf(hider))
                                             : QStringLiteral("hidden");
        throw std::runtime_error(QStringLiteral("cannot tap %1: %2, %3x%4 px")
                                     .arg(nameOf(widget), state)
                                     .arg(widget->width())
                                     .arg(widget->height())
                                     .toStdString());
    }
}

} // namespace

void click(QWidget *widget)
{
    requireTappable(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void clickAt(QWidget *widget, QPoint point)
{
    requireTappable(widget);
    // The right and bottom edges are exclusive: in a 10x10 widget (9, 9) is accepted and (10, 10)
    // throws.
    if (!widget->rect().contains(point)) {
        throw std::runtime_error(QStringLiteral("cannot tap %1 at (%2, %3): outside its %4x%5 px")
                                     .arg(nameOf(widget))
                                     .arg(point.x())
                                     .arg(point.y())
                                     .arg(widget->width())
                                     .arg(widget->height())
                                     .toStdString());
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
}

void clickItem(QAbstractItemView *view, const QModelIndex &index)
{
    if (!view)
        throw std::runtime_error("click on no item view");
    // Both rectangles are in viewport coordinates, and the intersection keeps the part in sight. A
    // row spanning y 90 to 129 in a viewport 100 px high is cut to 90 to 99 and tapped at y 94.
    const QRect shown = view->visualRect(index) & view->viewport()->rect();
    // A row scrolled out of sight leaves an empty rectangle; an invalid index is reported as row
    // -1.
    if (!index.isValid() || shown.width() < 2 || shown.height() < 2) {
        throw std::runtime_error(
            QStringLiteral("cannot tap row %1 of %2: not on screen").arg(index.row()).arg(nameOf(view)).toStdString());
    }
    // The tap goes to the viewport, not the view, because that is the widget the rectangle is
    // measured in.
    clickAt(view->viewport(), shown.center());
}

// Sends one press and release per QChar, synchronously, so the field has handled the whole text on
// return. Existing text is not removed; typeOver() does that first.
void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    for (const QChar c : text) {
        // The character travels as the event's text, with no key code, so Arabic letters go in the
        // same way as Latin ones. A handler that looks at the key sees Key_unknown.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

void typeOver(QWidget *field, const QString &text)
{
    field->setFocus();
    // Without the selection the Backspace below would remove one character instead of the whole
    // old text. An empty new text therefore just clears the field.
    QTest::keySequence(field, QKeySequence::SelectAll);
    QTest::keyClick(field, Qt::Key_Backspace);
    typeInto(field, text);
}

namespace {

// Long enough that a held message never leaves while a test runs.
constexpr int kHeldMs = 600000;

} // namespace

// Call this before the messages a test reads; from then on they leave when a helper lets them go,
// not by their own timing.
void holdSnackBars(RootNavigator &navigator)
{
    navigator.setSnackBarDuration(kHeldMs);
}

void clearSnackBars(RootNavigator &navigator)
{
    navigator.setSnackBarDuration(1);
    // Both conditions are needed: an empty bar does not prove that no message is still waiting in
    // the queue.
    const bool empty
        = spinUntil([&] { return navigator.currentSnackBarText().isEmpty() && navigator.queuedSnackBars() == 0; });
    // The hold comes back before the result is judged, so messages shown later stay put even when
    // clearing failed.
    navigator.setSnackBarDuration(kHeldMs);
    if (!empty)
        ADD_FAILURE() << "the message bar still shows \"" << navigator.currentSnackBarText().toStdString() << "\"";
}

void dismissSnackBar(RootNavigator &navigator)
{
    if (navigator.currentSnackBarText().isEmpty())
        return;
    // With two messages queued, the wait ends once one is left, as the next has then taken the
    // bar. With none queued the count cannot fall, and the empty bar ends the wait instead.
    const int queued = navigator.queuedSnackBars();
    // The shown message goes at once. The next one shows with that short time, and is held again
    // before it can go: its timer cannot fire in the pass of the event loop that showed it, and the
    // wait checks after every pass.
    navigator.setSnackBarDuration(1);
    spinUntil([&] { return navigator.queuedSnackBars() < queued || navigator.currentSnackBarText().isEmpty(); });
    navigator.setSnackBarDuration(kHeldMs);
}

// Returns at once when a message is already showing. When none comes in time the result is an
// empty string, which callers must read as "nothing was said".
QString nextSnackBar(RootNavigator &navigator)
{
    spinUntil([&] { return !navigator.currentSnackBarText().isEmpty(); });
    return navigator.currentSnackBarText();
}

QString snackBarAfter(RootNavigator &navigator, const std::function<void()> &action)
{
    // Old messages go first, so the text returned cannot be one that was on the bar before the
    // action.
    clearSnackBars(navigator);
    action();
    return nextSnackBar(navigator);
}

::testing::AssertionResult showsSnackBar(RootNavigator &navigator, const QString &text, bool prefix)
{
    // Messages that come before the one awaited are let go, as a person would read past them.
    QStringList passed;
    // One clock runs across all the messages passed over, so a steady stream of wrong ones cannot
    // keep the loop going.
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const QString shown = nextSnackBar(navigator);
        if (prefix ? shown.startsWith(text) : shown == text)
            return ::testing::AssertionSuccess();
        // The match is tested before the time left, so an awaited message that arrives late still
        // counts.
        const qint64 left = kWaitMs - clock.elapsed();
        if (shown.isEmpty() || left <= 0)
            break;
        passed << shown;
        dismissSnackBar(navigator);
    }
    return ::testing::AssertionFailure() << "the message bar never showed \"" << text.toStdString() << "\""
                                         << (passed.isEmpty() ? std::string()
                                                              : " (it showed \""
                                                        + passed.join(QStringLiteral("\", \"")).toStdString() + "\")");
}

::testing::AssertionResult takeSnackBar(RootNavigator &navigator, const QString &text, bool prefix)
{
    ::testing::AssertionResult shown = showsSnackBar(navigator, text, prefix);
    // The message is let go only after a match; showsSnackBar() alone leaves it on the bar.
    if (shown)
        dismissSnackBar(navigator);
    return shown;
}

bool waitSettled(QWidget *root, int timeoutMs)
{
    // Takes the root's geometry and each visible descendant's rectangle in root coordinates.
    // Hidden widgets are left out, so one that appears or vanishes changes the list as much as one
    // that moves.
    const auto places = [root] {
        QList<QRect> out { root->geometry() };
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (w->isVisible())
                out << QRect(w->mapTo(root, QPoint(0, 0)), w->size());
        }
        return out;
    };
    QElapsedTimer clock;
    clock.start();
    QList<QRect> last = places();
    int steady = 0;
    // Three unchanged passes in a row are needed. Two steady passes followed by a move start again
    // from zero.
    while (steady < 3) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Delivers layout requests posted during the pass, so their effect is in the next snapshot
        // rather than a pass later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> now = places();
        steady = now == last ? steady + 1 : 0;
        last = std::move(now);
    }
    return true;
}

namespace {

// Installed on the application, it sees the events of every widget and counts paints and layout
// requests in the root's tree. It returns false throughout, so watching changes nothing for the
// receivers.
class WakeCounter : public QObject
{
public:
    explicit WakeCounter(QWidget *root) : m_root(root) { }
    RestReport report;
    QHash<QString, int> byWidget;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        if (!paint && event->type() != QEvent::LayoutRequest)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // isAncestorOf() stops at window borders, so a separate window parented to the root is not
        // counted.
        if (!widget || (widget != m_root && !m_root->isAncestorOf(widget)))
            return false;
        ++(paint ? report.paints : report.layouts);
        QString name = QString::fromLatin1(watched->metaObject()->className());
        if (!watched->objectName().isEmpty())
            name += QLatin1Char('#') + watched->objectName();
        // The kind is part of the key, so "paint QLabel#title" and "layout QLabel#title" are
        // counted apart.
        ++byWidget[(paint ? QStringLiteral("paint ") : QStringLiteral("layout ")) + name];
        return false;
    }

private:
    QWidget *m_root;
};

} // namespace

RestReport restFor(QWidget *root, int ms)
{
    WakeCounter counter(root);
    QCoreApplication::instance()->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(ms - clock.elapsed()) + 1);
    // The counter lives on this stack frame, so it is taken off the application before its counts
    // are read and returned.
    QCoreApplication::instance()->removeEventFilter(&counter);
    QList<std::pair<int, QString>> top;
    for (auto it = counter.byWidget.cbegin(); it != counter.byWidget.cend(); ++it)
        top.append({ it.value(), it.key() });
    std::sort(top.begin(), top.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Keeps at most the five busiest, each written like "12  paint QLabel#title"; the order among
    // equal counts is not fixed.
    for (qsizetype i = 0; i < std::min<qsizetype>(top.size(), 5); ++i)
        counter.report.busiest << QStringLiteral("%1  %2").arg(top[i].first).arg(top[i].second);
    return counter.report;
}

QString savePng(QWidget *widget, const QString &name)
{
    // The name comes without its extension; using a name again writes to the same path.
    const QString path = outputDir(QStringLiteral("screens")).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

namespace {

// Parts that move while the page rests on screen, so two grabs differ there whatever the look.
QRegion movingParts(QWidget *page)
{
    QRegion region;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        const bool moving = qobject_cast<Spinner *>(w) || QByteArray(w->metaObject()->className()).contains("PulseDot");
        // isVisibleTo() asks whether the part would show if the page did. The margin turns a 10x10
        // part at (5, 5) into 14x14 at (3, 3), so pixels just beyond its edge are left out too.
        if (moving && w->isVisibleTo(page))
            region += QRect(w->mapTo(page, QPoint(0, 0)), w->size()).adjusted(-2, -2, 2, 2);
    }
    return region;
}

} // namespace

// An empty list means the two pages look alike; otherwise each entry names a widget and its
// differing pixels, the largest count first.
QStringList lookDifferences(QWidget *switched, QWidget *fresh)
{
    // Only one window can hold the focus; its ring is not the look.
    for (QWidget *page : { switched, fresh }) {
        if (QWidget *focused = page->focusWidget())
            focused->clearFocus();
    }
    // ARGB32 stores each pixel as one QRgb, which the casts on the scan lines below depend on.
    const QImage a = switched->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = fresh->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Pictures of different sizes cannot be matched pixel by pixel, so the sizes are the only
    // answer.
    if (a.size() != b.size())
        return {
            QStringLiteral("size %1x%2 against %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height())
        };
    // The pictures are in device pixels and the widgets in logical ones: at a ratio of 2, image
    // column 101 lies over widget column 50.
    const qreal ratio = a.devicePixelRatio();
    const QRegion moving = movingParts(switched) + movingParts(fresh);
    QHash<QString, int> counts;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = lineA[x];
            const QRgb pb = lineB[x];
            const int spread = std::max({ std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb)) });
            // The spread is the largest gap in a single channel: a gap of 24 is let pass and 25
            // counts.
            if (spread <= 24)
                continue;
            const QPoint at(int(x / ratio), int(y / ratio));
            if (moving.contains(at))
                continue;
            // childAt() gives null where the page's own background shows, and the difference is
            // then charged to the page.
            QWidget *under = switched->childAt(at);
            ++counts[nameOf(under ? under : switched)];
        }
    }
    QList<std::pair<QString, int>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({ it.key(), it.value() });
    std::sort(sorted.begin(), sorted.end(), [](const auto &l, const auto &r) { return l.second > r.second; });
    QStringList names;
    for (const auto &[name, count] : sorted)
        names << QStringLiteral("%1: %2 px").arg(name).arg(count);
    return names;
}

// Compares one row's pixels with and without the current mark. The widget that takes the keys may
// be another than the list, such as a search field; a null one means the list itself. An empty
// model counts as unmarked.
bool marksItsCurrentRow(QAbstractItemView *list, QWidget *keys)
{
    QWidget *owner = keys ? keys : list;
    QAbstractItemModel *model = list->model();
    if (!model || model->rowCount() == 0)
        return false;
    if (!list->currentIndex().isValid())
        list->setCurrentIndex(model->index(0, 0));
    const QModelIndex current = list->currentIndex();
    list->scrollTo(current);
    owner->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QRect row = list->visualRect(current) & list->viewport()->rect();
    // A row out of sight or a focus that was not taken gives nothing to compare, so the answer is
    // no.
    if (row.isEmpty() || !owner->hasFocus())
        return false;
    const QImage marked = list->viewport()->grab(row).toImage();
    // The same row with the keyboard elsewhere: on another row, or (a list of one row) away from the list.
    // A page that keeps the focus inside an overlay may hand it straight back when it is only cleared.
    if (model->rowCount() > 1)
        list->setCurrentIndex(model->index(current.row() == 0 ? 1 : current.row() - 1, 0));
    else
        owner->clearFocus();
    const QImage unmarked = list->viewport()->grab(row).toImage();
    // Puts back the current row and the focus, so a picture taken afterwards shows the marked
    // state.
    list->setCurrentIndex(current);
    owner->setFocus(Qt::TabFocusReason);
    int strong = 0;
    for (int y = 0; y < marked.height() && y < unmarked.height(); ++y) {
        for (int x = 0; x < marked.width() && x < unmarked.width(); ++x) {
            if (contrastRatio(marked.pixelColor(x, y), unmarked.pixelColor(x, y)) >= 3.0)
                ++strong;
        }
    }
    return strong >= row.width();
}

QStringList shootKeyboardRow(QWidget *window, QAbstractItemView *list, const QString &name, QWidget *keys)
{
    QStringList unmarked;
    // A widget holds the keyboard focus only in the active window, and marksItsCurrentRow() checks
    // for it.
    window->activateWindow();
    QTest::qWaitForWindowActive(window);
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 800 } }) {
            window->resize(width, height);
            QApplication::processEvents();
            // Picks the second row, or the only one: with five rows min(1, 4) gives 1, with one
            // row min(1, 0) gives 0.
            if (list->model() && list->model()->rowCount() > 0)
                list->setCurrentIndex(list->model()->index(std::min(1, list->model()->rowCount() - 1), 0));
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // Entries read like "420 dark"; an empty result means the row was marked in all four
            // looks.
            if (!marksItsCurrentRow(list, keys))
                unmarked << QStringLiteral("%1 %2").arg(width).arg(look);
            savePng(window, QStringLiteral("%1-%2-%3").arg(name).arg(width).arg(look));
        }
    }
    // Ends on the light theme, whichever was in force before the call.
    AppTheme::apply(*qApp, false);
    return unmarked;
}

namespace {

// The control as its window shows it: its own pixels over the page it stands on.
QImage inItsPage(QWidget *control)
{
    // Pending events run first, so a focus change just made has its effects before the picture is
    // taken.
    QApplication::processEvents();
    QWidget *window = control->window();
    return window->grab(QRect(control->mapTo(window, QPoint()), control->size()))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The control must have the focus on entry, because the first grab is taken as the focused one. A
// single differing pixel is enough; ringsItsFocus() asks for a mark that can be seen.
bool drawsItsFocus(QWidget *control)
{
    const QImage focused = control->grab().toImage();
    control->clearFocus();
    const QImage idle = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    return focused != idle;
}

bool ringsItsFocus(QWidget *control)
{
    // Grabbing through the window includes what lies behind a transparent control, so the contrast
    // is measured on the colours as displayed.
    const QImage focused = inItsPage(control);
    control->clearFocus();
    const QImage idle = inItsPage(control);
    control->setFocus(Qt::TabFocusReason);
    // A mark is seen where it stands out at 3:1 from what the same pixel shows without the focus, the
    // control's own fill or the page around it: a line at least as long as the control's longer side.
    qsizetype strong = 0;
    for (int y = 0; y < focused.height() && y < idle.height(); ++y) {
        for (int x = 0; x < focused.width() && x < idle.width(); ++x) {
            if (contrastRatio(focused.pixelColor(x, y), idle.pixelColor(x, y)) >= 3.0)
                ++strong;
        }
    }
    // A 120x40 control needs at least 120 such pixels.
    return strong >= std::max(control->width(), control->height());
}

} // namespace testing_support
