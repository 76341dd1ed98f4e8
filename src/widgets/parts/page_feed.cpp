#include "widgets/parts/page_feed.h"

#include "utils/app_error.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_list_rows.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMetaObject>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace parts {

namespace {

// Shows a paged list again when its view is told its rows may have changed.
class ListRowsAgain final : public RowsShownAgain
{
public:
    ListRowsAgain(PagedList *list, QObject *parent) : RowsShownAgain(parent), m_list(list)
    {
        connect(list, &PagedList::shownAgain, this, &RowsShownAgain::shown);
        connect(list, &PagedList::failedAgain, this, &RowsShownAgain::failed);
    }
    void showAgain() override
    {
        if (m_list)
            m_list->showAgain();
    }

private:
    QPointer<PagedList> m_list;
};

// Looks again whenever the list's viewport is shown or resized: more rows may fit.
class ResizeWatch final : public QObject
{
public:
    ResizeWatch(QWidget *viewport, std::function<void()> onResize) : QObject(viewport), m_onResize(std::move(onResize))
    {
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

// The record of `row`, as the list's model gives it.
QString recordOf(const QAbstractItemView *list, int row)
{
    return list->model()->index(row, 0).data(kit::kRecordIdRole).toString();
}

// Where a list that lies whole in a scrolling page stands in it: the record at the top of the page's
// viewport and how far below that top it starts.
struct PlaceInPage {
    QString record;
    int row = -1;
    int edge = 0;
};

} // namespace

PagedList::PagedList(PageCursor cursor, QWidget *holder)
    : QObject(holder), m_holder(holder), m_cursor(std::move(cursor))
{ }

void PagedList::reset(PageCursor cursor)
{
    m_cursor = std::move(cursor);
    m_quietOn.reset();
}

void PagedList::showIn(QAbstractItemView *list, QAbstractScrollArea *scroller, int ahead)
{
    m_list = list;
    m_scroller = scroller ? scroller : list;
    m_ahead = ahead;
    new ListRowsAgain(this, list);
    QScrollBar *bar = m_scroller->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &PagedList::look);
    connect(bar, &QScrollBar::rangeChanged, this, &PagedList::look);
    // Once the new rows are laid out: the screen may still reach past them.
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, &PagedList::lookSoon);
    new ResizeWatch(m_scroller->viewport(), [this] { lookSoon(); });
    lookSoon();
}

void PagedList::lookSoon()
{
    if (m_lookQueued)
        return;
    m_lookQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lookQueued = false;
            look();
        },
        Qt::QueuedConnection);
}

std::optional<std::pair<qsizetype, qsizetype>> PagedList::rowsOnScreen() const
{
    if (!m_list || !m_list->model() || m_list->model()->rowCount() == 0)
        return std::nullopt;
    if (m_scroller == m_list)
        return kit::uxRowsOnScreen(m_list);
    // The list lies whole in the page: the rows the page's viewport shows.
    const int rows = m_list->model()->rowCount();
    const QWidget *port = m_list->viewport();
    const int top = port->mapFrom(m_scroller->viewport(), QPoint(0, 0)).y();
    const int bottom = top + m_scroller->viewport()->height() - 1;
    if (bottom < 0)
        return std::pair<qsizetype, qsizetype> { 0, 0 };
    if (top >= port->height())
        return std::pair<qsizetype, qsizetype> { rows - 1, rows - 1 };
    const auto rowAt = [this, port](int y, int fallback) {
        const QModelIndex index = m_list->indexAt(QPoint(port->width() / 2, std::clamp(y, 0, port->height() - 1)));
        return index.isValid() ? index.row() : fallback;
    };
    const int first = rowAt(top, 0);
    return std::pair<qsizetype, qsizetype> { first, std::max(first, rowAt(bottom, rows - 1)) };
}

void PagedList::look()
{
    if (!m_list || !m_scroller || !m_list->isVisible())
        return;
    if (m_cursor.reading() || m_laying)
        return;
    std::optional<std::pair<qsizetype, qsizetype>> onScreen = rowsOnScreen();
    if (m_quietOn) {
        if (onScreen == m_quietOn)
            return;
        m_quietOn.reset();
    }
    // A list not laid out yet shows no row: it is laid out now.
    if (!onScreen && m_list->model() && m_list->model()->rowCount() > 0) {
        m_list->doItemsLayout();
        onScreen = rowsOnScreen();
    }
    const qsizetype ahead = m_ahead > 0 ? m_ahead : (onScreen ? onScreen->second - onScreen->first + 1 : 1);
    if (const std::optional<PageCursor::Read> read = m_cursor.wanted(onScreen, ahead))
        start(*read);
}

void PagedList::showAgain()
{
    const PageCursor::Read read = m_cursor.again(m_list ? rowsOnScreen() : std::nullopt);
    start(read);
}

void PagedList::landed(const PageCursor::Read &read, const PageCursor::Answer &answer,
    const std::function<void(const PageCursor::Landing &)> &show)
{
    const std::optional<PageCursor::Landing> landing = m_cursor.land(read, answer);
    if (!landing)
        return;
    const bool again = read.kind == PageCursor::Read::Kind::again;
    // What the list does while its rows are laid out (its range, its place) asks for nothing.
    const QScopedValueRollback laying(m_laying, true);
    if (landing->onlyAppends() || !m_list) {
        show(*landing);
    } else {
        // Rows that take the place of others, or come before them: the list stays where it stood.
        const kit::ListPlace place = kit::uxListPlace(m_list);
        PlaceInPage inPage;
        if (m_scroller != m_list) {
            if (const std::optional<std::pair<qsizetype, qsizetype>> onScreen = rowsOnScreen()) {
                const QModelIndex top = m_list->model()->index(int(onScreen->first), 0);
                inPage.row = top.row();
                inPage.record = recordOf(m_list, top.row());
                inPage.edge = m_list->viewport()->mapTo(m_scroller->viewport(), m_list->visualRect(top).topLeft()).y();
            }
        }
        show(*landing);
        kit::uxRestoreListPlace(m_list, place);
        if (m_scroller != m_list && inPage.row >= 0) {
            // The page lays the list out at its new height, and what else changed in it, before the
            // record is found in it.
            auto *area = qobject_cast<QScrollArea *>(m_scroller.data());
            QWidget *page = area && area->widget() ? area->widget() : m_scroller->viewport();
            // New rows' widgets take their size once polished.
            page->ensurePolished();
            for (int round = 0; round < 3; ++round) {
                if (QLayout *layout = page->layout())
                    layout->activate();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            const int rows = m_list->model()->rowCount();
            int row = std::min(inPage.row, rows - 1);
            for (int r = 0; r < rows; ++r) {
                if (!inPage.record.isEmpty() && recordOf(m_list, r) == inPage.record) {
                    row = r;
                    break;
                }
            }
            if (row >= 0) {
                m_list->doItemsLayout();
                const QPoint at
                    = m_list->viewport()->mapTo(page, m_list->visualRect(m_list->model()->index(row, 0)).topLeft());
                m_scroller->verticalScrollBar()->setValue(at.y() - inPage.edge);
            }
        }
    }
    if (again) {
        // Rows on screen kept in doubt are settled at once by the page above them; otherwise nothing
        // more is read until the list moves.
        const std::optional<std::pair<qsizetype, qsizetype>> onScreen = m_list ? rowsOnScreen() : std::nullopt;
        if (onScreen && m_cursor.doubts(onScreen->first, onScreen->second))
            lookSoon();
        else
            m_quietOn = onScreen;
        emit shownAgain();
    }
}

void PagedList::failedRead(const PageCursor::Read &read, std::exception_ptr error)
{
    // A read another has taken the place of says nothing.
    if (!m_cursor.awaits(read))
        return;
    m_cursor.failed(read);
    if (read.kind == PageCursor::Read::Kind::again) {
        // The rows shown stay as they were; the view reads them again later.
        logBackgroundFailure(QStringLiteral("list: pages shown again"), error);
        emit failedAgain();
        return;
    }
    // The rows shown stay; scrolling again asks again.
    if (RootNavigator *navigator = RootNavigator::of(m_holder))
        navigator->showSnackBar(failureText(error));
}

// ----- PageFeed --------------------------------------------------------------------------------------

PageFeed::Fetch PageFeed::fetchOf(Read read)
{
    return [read = std::move(read)](PageCursor::Read page) { return read(page.limit, page.offset); };
}

PageFeed::PageFeed(Read read, const ListPage &first, QWidget *holder, int pageSize)
    : PagedRows<ListPage>(
        fetchOf(std::move(read)), &PageCursor::answerOf,
        [this](
            const PageCursor::Landing &landing, const ListPage &page, PageCursor::Read::Kind) { show(landing, page); },
        PageCursor(pageSize), holder)
{
    m_cursor.take(first);
}

void PageFeed::restart(Read read, const ListPage &first)
{
    setFetch(fetchOf(std::move(read)));
    PageCursor cursor(m_cursor.pageSize());
    cursor.take(first);
    reset(std::move(cursor));
}

void PageFeed::show(const PageCursor::Landing &landing, const ListPage &page)
{
    if (landing.onlyAppends() || !m_lay) {
        const QList<qsizetype> rows = landing.readRows();
        if (rows.isEmpty())
            return;
        QList<QJsonObject> items;
        items.reserve(rows.size());
        for (const qsizetype row : rows)
            items.append(page.items.at(row));
        emit arrived(items);
        return;
    }
    m_lay(landing, page.items);
}

void PageFeed::showAgainIn(QAbstractItemView *list, Lay lay, QAbstractScrollArea *scroller)
{
    m_lay = std::move(lay);
    showIn(list, scroller);
}

void PageFeed::readMore()
{
    if (const std::optional<PageCursor::Read> read = m_cursor.beginNext())
        start(*read);
}

void PageFeed::follow(QAbstractScrollArea *list)
{
    QScrollBar *bar = list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, list] { checkNearEnd(list); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, list] { checkNearEnd(list); });
}

void PageFeed::checkNearEnd(const QAbstractScrollArea *list)
{
    if (!m_cursor.hasMore() || m_cursor.reading())
        return;
    const QScrollBar *bar = list->verticalScrollBar();
    // Before its first layout a list has no range at all; its rows are not known to fit yet.
    if (bar->maximum() <= 0)
        return;
    // A page step is a screenful in the bar's own units: pixels, or rows for a list scrolled a row at a
    // time.
    if (bar->maximum() - bar->value() <= bar->pageStep())
        readMore();
}

} // namespace parts
