/*
 * Shows a product catalogue as a scrolling list of tiles below a search field and a row of
 * category chips. Changing the search, the category or the reload counter gives the async view a
 * new loader and key, and the page it reads reaches buildContent, which makes the chips, model,
 * list and pager. The pager reads further pages and hands each one with its landing to the model,
 * which keeps the lists read as parts and shapes rows on demand. Painting, tooltips and taps share
 * one geometry function, so a mark is tapped exactly where it is drawn. Rows are plain positions
 * that a new layout can give to another product, so work that outlasts a call copies the product
 * first.
 */
#include "screens/catalog/products_list_screen.h"

#include "data/api_client.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "services/media_loader.h"
#include "services/printer_service.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/category_avatar.h"
#include "widgets/parts/page_feed.h"
#include "widgets/parts/product_image.h"
#include "widgets/parts/routes.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/painted_button.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QAction>
#include <QBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

using namespace kit;

using namespace products_list;

namespace {

// A card's height is its 14 pixel inset, the 56 pixel picture and the inset again. With kGap a row
// takes 92 pixels, a figure that both the delegate's size hint and the view's scroll range build
// from these constants.
constexpr int kTileHeight = 84;
// Half of the gap lies above each card and half below it, so neighbouring cards stand 8 pixels
// apart while the first and last have 4 at their outer edge.
constexpr int kGap = 8;
constexpr int kSideMargin = 12;
constexpr int kPicture = 56;
constexpr int kMenuWidth = 32;
// Free space under the last tile, above the floating button.
constexpr int kEndSpace = 80;
// How far a list at its top must be pulled down to reload.
constexpr int kPullDistance = 80;
constexpr int kChipAvatar = 28;
// The number of shaped rows kept at most. On reaching it the whole store is emptied, not just its
// oldest row.
constexpr qsizetype kShapedRows = 512;

using json_text::textOf;

// ---------------------------------------------------------------------------------------------
// The tiles

// The loaded pages' products as rows of a list; the tiles are drawn by ProductTileDelegate. The next
// page is added at the end as it arrives; other pages read take their places as the list's cursor lays
// them out.
class ProductsModel final : public QAbstractListModel
{
public:
    // The first page goes in without insert signals, since no view can be attached while the model
    // is being built. An empty page adds no part and leaves the row count at 0.
    ProductsModel(const Page &page, QString apiBaseUrl, QObject *parent)
        : QAbstractListModel(parent), m_stock(page.stock), m_baseUrl(std::move(apiBaseUrl))
    {
        addPart(page.products);
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows)
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return textOf(product(index.row()).value(QStringLiteral("name")));
        // The id comes straight from the part's list, so asking for it does not put the row in the
        // store of shaped rows.
        if (role == kRecordIdRole)
            return idAt(index.row());
        return {};
    }

    // The product of `row`. A cached list shapes its rows only as they are asked for: the rows shown
    // lately are kept shaped.
    QJsonObject product(int row) const
    {
        // Rows are handed out by value, so emptying the store below cannot pull a product away
        // from a caller that still uses it.
        auto found = m_shaped.constFind(row);
        if (found != m_shaped.constEnd())
            return *found;
        if (m_shaped.size() >= kShapedRows)
            m_shaped.clear();
        const auto [part, at] = place(row);
        return *m_shaped.insert(row, part.list.at(at));
    }
    QString idAt(int row) const
    {
        const auto [part, at] = place(row);
        return part.list.idAt(at);
    }
    std::optional<qint64> cachedStock(int row) const
    {
        // A product without a cached figure gives nullopt, which is different from a cached stock
        // of 0.
        const auto found = m_stock.constFind(idAt(row));
        if (found == m_stock.constEnd())
            return std::nullopt;
        return *found;
    }
    // The picture's address, worked out once per row.
    std::optional<QString> imageUrl(int row) const
    {
        // The test is for the row and not for its value, so a product without a picture is
        // remembered as nullopt and not worked out again at every paint.
        if (!m_images.contains(row))
            m_images.insert(row, firstImageUrl(product(row), m_baseUrl));
        return m_images.value(row);
    }

    // The rows `landing` lays out, those read being of `read`.
    void lay(const PageCursor::Landing &landing, const Page &read)
    {
        // New figures are merged in by product id: those read replace older ones, and products not
        // in this page keep theirs. This comes before the early return below, so it also happens
        // when no row is added.
        m_stock.insert(read.stock);
        // Appending leaves the number of every earlier row unchanged, so the shaped rows and
        // pictures stay valid and the view is told of an insertion instead of a reset.
        if (landing.onlyAppends()) {
            const QList<qsizetype> rows = landing.readRows();
            if (rows.isEmpty())
                return;
            // Qt wants the last new row, not the one after it: 20 rows added to 50 are announced
            // as 50 to 69. The call must come before addPart raises m_rows.
            beginInsertRows(QModelIndex(), m_rows, m_rows + int(rows.size()) - 1);
            addPart(keptList(read.products, rows));
            endInsertRows();
            return;
        }
        // Each run of the rows shown before is cut from the parts that hold it.
        QList<Part> parts;
        // A run's `from` has two meanings: in a read run it is a place in the list just read, in
        // the others it is a row of the layout still shown.
        for (const PageCursor::Run &run : landing.runs) {
            if (run.read) {
                parts.append(Part { read.products, run.from, run.count });
                continue;
            }
            // One old run can cross several parts. With parts of 50 rows starting at 0 and 50, a
            // run of 30 rows from 40 gives 10 rows from place 40 of the first part, then 20 from
            // place 0 of the second.
            for (qsizetype row = run.from; row < run.from + run.count;) {
                const qsizetype index
                    = std::upper_bound(m_starts.cbegin(), m_starts.cend(), int(row)) - m_starts.cbegin() - 1;
                const Part &part = m_parts.at(index);
                const qsizetype within = row - m_starts[index];
                const qsizetype count = std::min(part.size - within, run.from + run.count - row);
                // `within` counts from the start of the part, so the part's own `begin` is added
                // to get the place in the list it cuts from.
                parts.append(Part { part.list, part.begin + within, count });
                row += count;
            }
        }
        // The new parts are complete before the reset starts, because cutting them reads m_parts
        // and m_starts, which are emptied next.
        beginResetModel();
        m_parts.clear();
        m_starts.clear();
        m_rows = 0;
        for (Part &part : parts)
            addPart(std::move(part));
        // Both stores are keyed by row, and after the new layout a row may hold another product.
        // They are emptied before endResetModel, when attached views may start asking for rows
        // again.
        m_shaped.clear();
        m_images.clear();
        endResetModel();
    }

private:
    // A run of rows of one list read: `size` of them from `begin`.
    struct Part {
        ProductList list;
        // A place in `list`, not a row of the model. Several parts may cut different runs from the
        // same list.
        qsizetype begin = 0;
        qsizetype size = 0;
    };

    // Gives a list of just the rows in `kept`. Equal sizes are taken to mean that each row is
    // kept, and the list then goes on as it is; otherwise the kept rows are shaped here, one by
    // one, into a new list.
    static ProductList keptList(const ProductList &products, const QList<qsizetype> &kept)
    {
        if (kept.size() == products.size())
            return products;
        QList<QJsonObject> maps;
        maps.reserve(kept.size());
        for (const qsizetype i : kept)
            maps.append(products.at(i));
        return ProductList(std::move(maps));
    }

    // The part that holds `row` and the row's place in its list.
    std::pair<const Part &, qsizetype> place(int row) const
    {
        // The part that holds the row: the last one that starts at or before it.
        const auto start = std::upper_bound(m_starts.cbegin(), m_starts.cend(), row) - 1;
        // With starts 0, 50 and 90, row 50 finds 90 as the first later start and steps back to 50,
        // so it is place 0 of the second part. The row must be one the model has. The returned
        // reference points into m_parts and holds only until the parts change.
        const Part &part = m_parts.at(start - m_starts.cbegin());
        return { part, part.begin + (row - *start) };
    }

    void addPart(ProductList products)
    {
        const qsizetype size = products.size();
        addPart(Part { std::move(products), 0, size });
    }
    void addPart(Part part)
    {
        // Empty parts are left out so that the starts strictly rise, which the binary searches
        // rely on to find one part for each row.
        if (part.size <= 0)
            return;
        // The row count before adding is the first row of the new part, so it must be noted before
        // m_rows is raised.
        m_starts.append(m_rows);
        m_rows += int(part.size);
        m_parts.append(std::move(part));
    }

    // Goes index by index with m_starts; addPart fills both and lay empties both.
    QList<Part> m_parts;
    // The first row of each part.
    QList<int> m_starts;
    int m_rows = 0;
    // Keyed by product id, so the figures stay right when rows move.
    QHash<QString, qint64> m_stock;
    QString m_baseUrl;
    // Mutable because the const readers fill it while the view paints; m_images is filled in the
    // same way.
    mutable QHash<int, QJsonObject> m_shaped;
    mutable QHash<int, std::optional<QString>> m_images;
};

// The products list's pages, read through the offline repository from where its first page came: the
// next as the tiles shown near the last one, the pages on screen again (with the chips' counts) when the
// products may have changed. It stops with the list, its page.
class ProductsRows final : public parts::PagedRows<Page>
{
public:
    using Chips = std::function<void(const Page &again)>;

    // The cursor goes on from where the first page ended. The model is laid out for each page that
    // lands, before the chips hear of one.
    ProductsRows(AppState *state, const Page &first, ProductsModel *model, Chips chips, QWidget *list)
        : PagedRows<Page>(
            fetchOf(state, first.next), &ProductsRows::answerOf,
            [model, chips = std::move(chips)](
                const PageCursor::Landing &landing, const Page &page, PageCursor::Read::Kind kind) {
                model->lay(landing, page);
                if (kind == PageCursor::Read::Kind::again)
                    chips(page);
            },
            first.next.cursor, list)
    { }

private:
    // The closure owns its copy of the query, so later reads ask for the same search and category
    // without needing the first page any more.
    static Fetch fetchOf(AppState *state, NextPage list)
    {
        return [state, list = std::move(list)](
                   PageCursor::Read read) { return loadRows(state->offline(), state->db(), list, read); };
    }
    // Tells the cursor what it needs to place a page: the number of rows, an id for each row and
    // whether the list ends here. The id function holds its own copy of the product list, so it
    // does not depend on `page` staying alive.
    static PageCursor::Answer answerOf(const Page &page)
    {
        PageCursor::Answer answer;
        answer.rows = page.products.size();
        const ProductList products = page.products;
        answer.idAt = [products](qsizetype row) { return products.idAt(row); };
        answer.last = !page.next.more;
        return answer;
    }
};

// Where the parts of a tile sit inside its card.
struct TileGeometry {
    // The rectangles use the same coordinates as the item rectangle they are worked out from,
    // which for the list are those of its viewport.
    QRect card;
    QRect picture;
    QRect texts;
    QRect menu; // empty without a barcode
    QRect prices;
};

// Decides whether a tile has a menu mark at all, and with it how much room its texts get.
bool hasBarcode(const QJsonObject &product)
{
    return !textOf(product.value(QStringLiteral("barcode"))).isEmpty();
}

// The column is as wide as its widest line. A main figure 60 pixels wide with a mark needs 78, so
// a dollar line of 50 changes nothing.
int priceColumnWidth(const PriceFigures &figures)
{
    int width = uxTextWidth(uxFont(15, QFont::ExtraBold), figures.main);
    // The mark is 16 pixels wide with a gap of 2 before the figure. The paint code places it by
    // the same 18, so the two must change together.
    if (figures.mark != PriceFigures::Mark::none)
        width += 18;
    if (figures.usd)
        width = std::max(width, uxTextWidth(uxFont(11, QFont::Bold), *figures.usd));
    // The currency sign is drawn only below a real price, so it is not measured without one.
    if (!figures.priced)
        return width;
    return std::max(width, uxTextWidth(uxFont(11), QStringLiteral("ل.س")));
}

// Lays a tile out from both ends and gives the texts what is left. In an item 400 wide the inner
// width is 348; with prices 80 wide and a barcode, the texts start at 68 and get 348 - 68 - 124 =
// 156 pixels. Without a barcode they get 192.
TileGeometry tileGeometry(const QRect &item, bool rtl, const QJsonObject &product, const PriceFigures &figures)
{
    TileGeometry g;
    g.card = QRect(item.left() + kSideMargin, item.top() + kGap / 2, item.width() - 2 * kSideMargin, kTileHeight);
    const QRect inner = g.card.adjusted(14, 14, -14, -14);
    // Places a slot of `width` at `offset` from the reading start (or the reading end).
    const auto fromStart = [&](int offset, int width) {
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to get its outer
        // edge before measuring back from it.
        return rtl ? QRect(inner.right() + 1 - offset - width, inner.top(), width, inner.height())
                   : QRect(inner.left() + offset, inner.top(), width, inner.height());
    };
    const auto fromEnd = [&](int offset, int width) {
        return rtl ? QRect(inner.left() + offset, inner.top(), width, inner.height())
                   : QRect(inner.right() + 1 - offset - width, inner.top(), width, inner.height());
    };
    g.picture = fromStart(0, kPicture);
    g.picture.setHeight(kPicture);
    const int priceWidth = priceColumnWidth(figures);
    g.prices = fromEnd(0, priceWidth);
    // Counts the space taken from the reading end, gaps included: 8 pixels after the prices, and 4
    // after the menu mark when there is one.
    int endUsed = priceWidth + 8;
    if (hasBarcode(product)) {
        g.menu = fromEnd(endUsed, kMenuWidth);
        endUsed += kMenuWidth + 4;
    }
    const int start = kPicture + 12;
    // On a very narrow tile the remaining width would be negative, so the texts shrink to nothing
    // while the picture, menu mark and prices keep their sizes.
    g.texts = fromStart(start, std::max(0, inner.width() - start - endUsed));
    return g;
}

// Only low and exhausted stock get a colour of their own; plenty leaves the switch and takes the
// muted text colour.
QColor stockColour(StockLevel level)
{
    switch (level) {
    case StockLevel::out:
        return QColor::fromRgba(UxColors::red);
    case StockLevel::low:
        return QColor::fromRgba(UxColors::amber);
    case StockLevel::plenty:
        break;
    }
    return uxMutedText();
}

// Loads a tile's picture, then repaints the list. It stops with the list, its page.
PageTask<> repaintWhenLoaded(QAbstractItemView *view, ApiClient &api, QString url)
{
    // The address is taken by value because the coroutine goes on after its caller has returned.
    // The loaded picture is not used here: the repaint looks it up in the loader's cache. The
    // whole viewport is repainted, as the row may have moved since.
    auto task = MediaLoader::of(api).load(std::move(url));
    co_await std::move(task);
    view->viewport()->update();
}

// Paints tiles straight from the model without any child widgets. It casts the index's model to
// ProductsModel, so the list must show that model directly and not through a proxy.
class ProductTileDelegate final : public QStyledItemDelegate
{
public:
    ProductTileDelegate(ApiClient &api, QAbstractItemView *view) : QStyledItemDelegate(view), m_api(api), m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Each row has the same height, which the list's uniform item sizes and its own scroll
        // range both rely on.
        return { 320, kTileHeight + kGap };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const ProductsModel *>(index.model());
        // The model returns the product by value; binding it to a const reference keeps that copy
        // alive until the end of the function.
        const QJsonObject &product = model->product(index.row());
        const PriceFigures figures = priceFigures(product);
        const bool rtl = option.direction == Qt::RightToLeft;
        const TileGeometry g = tileGeometry(option.rect, rtl, product, figures);
        const bool inactive = isInactive(product);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The leading and trailing alignments used below follow the painter's direction, so the
        // same flags serve both reading directions.
        painter->setLayoutDirection(option.direction);
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->setPen(QPen(hovered ? QColor::fromRgba(UxColors::gold) : uxLine(), 1));
        painter->setBrush(uxSurface());
        // The half pixel inset puts the middle of the 1 pixel outline on pixel centres, which
        // keeps it sharp with antialiasing on.
        painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

        // The picture, or the placeholder while it loads or when there is none.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(g.picture), 12, 12);
        // A save of its own for the picture: its restore takes the rounded clip away again, which
        // would otherwise cut off the texts and prices.
        painter->save();
        painter->setClipPath(clip);
        const std::optional<QString> url = model->imageUrl(index.row());
        const std::optional<QImage> image = url ? MediaLoader::of(m_api).cached(*url) : std::nullopt;
        if (image && !image->isNull()) {
            // Covers the square and lets the clip cut what sticks out: a 200 by 100 picture
            // becomes 112 by 56 and loses 28 pixels on each side.
            const QSize scaled = image->size().scaled(g.picture.size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(g.picture.center().x() - scaled.width() / 2,
                g.picture.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
            painter->drawImage(target, *image);
        } else {
            ProductImage::paintPlaceholder(*painter, QRectF(g.picture), ImageFit::cover);
            // Painting is what asks for pictures, so only tiles that have been on screen load
            // theirs.
            if (url)
                fetch(*url);
        }
        painter->restore();

        const auto align = int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine);
        // Name, with the inactive badge after it.
        const QFont nameFont = uxFont(15, QFont::Bold);
        QString name = textOf(product.value(QStringLiteral("name")));
        if (name.isEmpty())
            name = QStringLiteral("—");
        const QString badge = QStringLiteral("غير فعّال");
        const QFont badgeFont = uxFont(11, QFont::Bold);
        const int badgeWidth = inactive ? uxTextWidth(badgeFont, badge) + 16 : 0;
        // The badge keeps its full width and the name gives way. In 156 pixels with a badge 50
        // wide, the name gets 156 - 58 = 98 and is elided to fit.
        const int nameRoom = std::max(0, g.texts.width() - (inactive ? badgeWidth + 8 : 0));
        painter->setFont(nameFont);
        const QString shownName = painter->fontMetrics().elidedText(name, Qt::ElideRight, nameRoom);
        // Measures the text as shown, so the badge follows a short name closely instead of
        // standing at the end of the name's room.
        const int nameWidth = std::min(nameRoom, uxTextWidth(nameFont, shownName));
        const QRect nameBox(rtl ? g.texts.right() + 1 - nameRoom : g.texts.left(), g.texts.top() - 2, nameRoom, 22);
        painter->setPen(inactive ? uxMutedText() : uxOnSurface());
        painter->drawText(nameBox, align, shownName);
        if (inactive) {
            const UxBadge::Colors colors = UxBadge::palette(UxTone::warning, AppTheme::isDark());
            // The badge stands 8 pixels after the name in reading direction; right to left, its
            // own width is taken off too, because x is always its left edge.
            const int x = rtl ? g.texts.right() + 1 - nameWidth - 8 - badgeWidth : g.texts.left() + nameWidth + 8;
            const QRectF pill(x, nameBox.center().y() - 10, badgeWidth, 20);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.fill);
            painter->drawRoundedRect(pill, 10, 10);
            painter->setPen(colors.text);
            painter->setFont(badgeFont);
            painter->drawText(pill, Qt::AlignCenter, badge);
        }

        painter->setFont(uxFont(12));
        painter->setPen(uxMutedText());
        // The three text lines meet without overlapping: the name runs from -2 to 20, this line
        // from 20 to 38 and the stock line from 38 to 56, the full height inside the card.
        const QRect second(g.texts.left(), g.texts.top() + 20, g.texts.width(), 18);
        painter->drawText(
            second, align, painter->fontMetrics().elidedText(secondLine(product), Qt::ElideRight, second.width()));

        // Without a stock line the third row stays blank and the other two keep their places, so
        // tiles line up down the list.
        if (const std::optional<StockLine> stock = stockLine(product, model->cachedStock(index.row()))) {
            painter->setFont(uxFont(12, QFont::Bold));
            painter->setPen(stockColour(stock->level));
            painter->drawText(QRect(g.texts.left(), g.texts.top() + 38, g.texts.width(), 18), align, stock->text);
        }

        // An empty rectangle is how tileGeometry says that the product has no barcode, so nothing
        // is drawn and nothing can be tapped there.
        if (!g.menu.isEmpty()) {
            const QRect icon(g.menu.center().x() - 11, g.menu.center().y() - 11, 22, 22);
            painter->drawPixmap(icon,
                Icons::pixmap(QStringLiteral("more_vert"), uxMutedText(), 22, painter->device()->devicePixelRatioF()));
        }

        // Prices at the end: the lira figure (marked for a dollar price), its sign, the dollar line.
        const auto endAlign = int(Qt::AlignTrailing | Qt::AlignVCenter | Qt::TextSingleLine);
        const QFont mainFont = uxFont(15, QFont::ExtraBold);
        const QRect mainBox(g.prices.left(), g.prices.top() - 2, g.prices.width(), 22);
        painter->setFont(mainFont);
        painter->setPen(figures.priced ? uxOnSurface() : QColor::fromRgba(UxColors::red));
        painter->drawText(mainBox, endAlign, figures.main);
        if (figures.mark != PriceFigures::Mark::none) {
            const int mainWidth = uxTextWidth(mainFont, figures.main);
            // The mark stands on the inner side of the figure, next to the texts, so that the
            // figures of all tiles keep a common outer edge.
            const int x = rtl ? mainBox.left() + mainWidth + 2 : mainBox.right() + 1 - mainWidth - 18;
            const bool pinned = figures.mark == PriceFigures::Mark::pinned;
            painter->drawPixmap(QRect(x, mainBox.center().y() - 8, 16, 16),
                Icons::pixmap(pinned ? QStringLiteral("push_pin") : QStringLiteral("attach_money"),
                    pinned ? QColor::fromRgba(UxColors::amber) : uxMutedText(), 16,
                    painter->device()->devicePixelRatioF()));
        }
        if (figures.priced) {
            painter->setFont(uxFont(11));
            painter->setPen(uxMutedText());
            painter->drawText(
                QRect(g.prices.left(), g.prices.top() + 20, g.prices.width(), 16), endAlign, QStringLiteral("ل.س"));
        }
        // The dollar line has its fixed place at the bottom, so the middle row stays blank when
        // there is no lira price.
        if (figures.usd) {
            painter->setFont(uxFont(11, QFont::Bold));
            painter->setPen(QColor::fromRgba(AppTheme::isDark() ? UxColors::lightGold : UxColors::deepGold));
            painter->drawText(
                QRect(g.prices.left(), g.prices.top() + 37, g.prices.width(), 18), endAlign, uxLtr(*figures.usd));
        }
        // Painted last so that it lies over the finished tile, with the same corner radius as the
        // card.
        uxPaintKeyboardRow(*painter, option, index, QRectF(g.card), 16);
        painter->restore();
    }

    // The menu mark is only painted and has no widget to carry a tooltip, so its place is worked
    // out again from the tile's geometry. Elsewhere on the tile the base class answers.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && index.isValid()) {
            const auto *model = static_cast<const ProductsModel *>(index.model());
            const QJsonObject &product = model->product(index.row());
            const TileGeometry g
                = tileGeometry(option.rect, option.direction == Qt::RightToLeft, product, priceFigures(product));
            if (!g.menu.isEmpty() && g.menu.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), QStringLiteral("المزيد"), view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    // Asks for a picture once; the list repaints when it arrives. One not asked for now (its server is
    // out of reach) is asked for at a paint after that server answers again.
    void fetch(const QString &url) const
    {
        if (m_requested.contains(url) || !MediaLoader::of(m_api).mayAsk(url))
            return;
        // Noted before the load starts, so the paints that come while it runs do not start a
        // second one.
        m_requested.insert(url);
        spawn(repaintWhenLoaded(m_view, m_api, url), QStringLiteral("products list: picture"));
    }

    ApiClient &m_api;
    QAbstractItemView *m_view;
    // The addresses already asked for. Mutable because paint, which fills it through fetch, is
    // const.
    mutable QSet<QString> m_requested;
};

// The tile list: a tap opens the product, the menu mark offers the label; pulled down from its top
// it reloads. It scrolls by pixels and keeps free space under its last tile.
class ProductsListView final : public QListView
{
public:
    using RowAction = std::function<void(int row, QPoint globalPos)>;

    ProductsListView(RowAction onOpen, RowAction onMenu, std::function<void()> onPull, QWidget *parent)
        : QListView(parent), m_onOpen(std::move(onOpen)), m_onMenu(std::move(onMenu))
    {
        setObjectName(QStringLiteral("productsList"));
        setFrameShape(QFrame::NoFrame);
        // Lets Qt measure one row and use its height for all, which holds because the delegate's
        // size hint never varies.
        setUniformItemSizes(true);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Nothing is ever selected, but the keys still move the current index, and that is the
        // tile Enter opens.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        new PullToRefresh(this, std::move(onPull), { .distance = kPullDistance });
    }

    // Where the menu mark of `row` is, in the view's viewport.
    QRect menuRect(int row) const
    {
        // `row` must be a row of the model. The result is empty for a product without a barcode.
        const QModelIndex index = model()->index(row, 0);
        const auto *products = static_cast<const ProductsModel *>(model());
        const QJsonObject &product = products->product(row);
        return tileGeometry(visualRect(index), layoutDirection() == Qt::RightToLeft, product, priceFigures(product))
            .menu;
    }

protected:
    void updateGeometries() override
    {
        // Qt may ask for the geometry before a model is set, so a missing model counts as no rows.
        // With 20 rows the content is 20 * 92 + 80 = 1920 pixels; with none there is no end space
        // either.
        const int rows = model() ? model()->rowCount() : 0;
        const int content = rows > 0 ? rows * (kTileHeight + kGap) + kEndSpace : 0;
        // The bar is shown or hidden here, never by the range: the base class would hide it for tiles
        // that fit, the free space below them would show it again, and each turn narrows or widens
        // the viewport and asks for another layout, for ever. Heights alone decide, and the bar does
        // not change a height.
        uxSetVerticalBarShown(this, content > viewport()->height());
        // The base class sets a range of its own, without the end space, so the values below must
        // come after it. Content of 1920 in a viewport of 600 scrolls from 0 to 1320.
        QListView::updateGeometries();
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(kTileHeight / 3);
    }

    // Enter does what a tap on the card does, with the middle of the tile as the point. The event
    // ends here, so the base class does not react to the same key as well.
    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex index = currentIndex();
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && index.isValid()) {
            m_onOpen(index.row(), viewport()->mapToGlobal(visualRect(index).center()));
            return;
        }
        QListView::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a left press can begin a tap; pressing another button forgets an earlier one.
        m_pressAt
            = event->button() == Qt::LeftButton ? std::optional<QPoint>(event->position().toPoint()) : std::nullopt;
        QListView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Each release uses up the stored press, so one press can lead to one action at most.
        const std::optional<QPoint> pressed = std::exchange(m_pressAt, std::nullopt);
        if (event->button() != Qt::LeftButton || !pressed) {
            QListView::mouseReleaseEvent(event);
            return;
        }
        const QPoint at = event->position().toPoint();
        const QModelIndex index = indexAt(at);
        // A tap must end on the tile where it began and within 12 pixels, counted across plus
        // down: 7 and 5 still pass, 8 and 5 count as a drag.
        if (!index.isValid() || indexAt(*pressed) != index || (at - *pressed).manhattanLength() > 12) {
            QListView::mouseReleaseEvent(event);
            return;
        }
        // The menu mark lies inside the card, so it is tested first; otherwise a tap on it would
        // open the product. A tap in the gap around a card does neither.
        const QRect menu = menuRect(index.row());
        if (!menu.isEmpty() && menu.contains(at))
            m_onMenu(index.row(), viewport()->mapToGlobal(at));
        else if (tileGeometry(visualRect(index), layoutDirection() == Qt::RightToLeft, product(index.row()),
                     priceFigures(product(index.row())))
                     .card.contains(at))
            m_onOpen(index.row(), viewport()->mapToGlobal(at));
        QListView::mouseReleaseEvent(event);
    }

private:
    QJsonObject product(int row) const { return static_cast<const ProductsModel *>(model())->product(row); }

    RowAction m_onOpen;
    RowAction m_onMenu;
    // Where the left button went down, in viewport coordinates; empty when no tap is under way.
    std::optional<QPoint> m_pressAt;
};

// ---------------------------------------------------------------------------------------------
// The category chips

// One chip: the category's picture, its name and its count in a small pill; dark while selected.
class CategoryChip final : public PaintedButton
{
public:
    CategoryChip(
        ApiClient &api, const QString &label, int count, std::optional<QString> imageUrl, bool isAll, QWidget *parent)
        : PaintedButton(parent), m_count(QString::number(count))
    {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(5, 4, 10, 4);
        m_avatar
            = new CategoryAvatar(api, std::move(imageUrl), isAll, QColor::fromRgba(UxColors::gold), kChipAvatar, this);
        // The avatar covers part of the button, so it lets the mouse through and a click on the
        // picture still reaches the chip.
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_avatar);
        // The layout places only the avatar. The label and the count are painted by paintFace,
        // which repeats the same margins.
        row->addStretch(1);
        setFixedHeight(kChipAvatar + 8);
        // Adds up what paintFace draws from start to end: a label 40 wide with the smallest pill
        // needs 5 + 28 + 8 + 40 + 8 + 22 + 10 = 121 pixels.
        setMinimumWidth(5 + kChipAvatar + 8 + uxTextWidth(uxFont(13, QFont::Bold), label) + 8 + countWidth() + 10);
    }

    int count() const { return m_count.toInt(); }
    void setCount(int count)
    {
        m_count = QString::number(count);
        update();
    }

protected:
    qreal ringRadius() const override { return height() / 2.0; }
    void paintFace(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor selectedFill = QColor::fromRgba(dark ? UxColors::gold : UxColors::navy);
        const QColor selectedText = QColor::fromRgba(dark ? UxColors::navy : UxColors::white);
        painter.setPen(isChecked() ? Qt::NoPen : QPen(uxLine(), 1));
        painter.setBrush(isChecked() ? selectedFill : uxSurface());
        painter.drawRoundedRect(box, height() / 2.0, height() / 2.0);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The label starts after the avatar: the layout's margin of 5, the picture's 28 and a gap
        // of 8. A change to the margin in the constructor must be made here too.
        const int start = 5 + kChipAvatar + 8;
        const QFont labelFont = uxFont(13, QFont::Bold);
        const int labelWidth = uxTextWidth(labelFont, text());
        const QRect labelBox = rtl ? QRect(width() - start - labelWidth, 0, labelWidth, height())
                                   : QRect(start, 0, labelWidth, height());
        painter.setFont(labelFont);
        painter.setPen(isChecked() ? selectedText : uxOnSurface());
        painter.drawText(labelBox, Qt::AlignCenter, text());
        const int pillWidth = countWidth();
        // Left to right, a 40 pixel label from 41 has its last pixel at 80, so the pill starts at
        // 89, leaving a gap of 8. Right to left the pill's own width is taken off as well.
        const QRectF pill(
            rtl ? labelBox.left() - 8 - pillWidth : labelBox.right() + 9, (height() - 20) / 2.0, pillWidth, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? uxOpacity(selectedText, 0.2) : uxOpacity(UxColors::gold, 0.16));
        painter.drawRoundedRect(pill, 10, 10);
        painter.setFont(uxFont(11, QFont::Bold));
        painter.setPen(isChecked() ? selectedText : uxOnSurface());
        painter.drawText(pill, Qt::AlignCenter, m_count);
    }

private:
    // Six pixels on each side of the number, but at least 22 in all, so that a single digit still
    // gets a rounded pill.
    int countWidth() const { return std::max(22, uxTextWidth(uxFont(11, QFont::Bold), m_count) + 12); }

    QString m_count;
    CategoryAvatar *m_avatar;
};

// A row of chips that scrolls sideways without visible bars. The first chip stands for all
// products and has no id; the categories follow in the page's order, so category i is chip i + 1.
// The selection is fixed when the bar is made, and a new choice comes with new content.
class CategoryChipsBar final : public QScrollArea
{
public:
    CategoryChipsBar(ApiClient &api, const Page &page, const std::optional<QString> &selected,
        std::function<void(std::optional<QString>)> onTapped, QWidget *parent)
        : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("categoryChips"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        // The chip's height of 36 and the layout's margins of 8 above and below it.
        setFixedHeight(kChipAvatar + 8 + 16);
        viewport()->setAutoFillBackground(false);
        auto *row = new QWidget(this);
        row->setAutoFillBackground(false);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(8);
        const auto add = [&](std::optional<QString> id, const QString &label, int count, std::optional<QString> image,
                             bool isAll) {
            auto *chip = new CategoryChip(api, label, count, std::move(image), isAll, row);
            chip->setObjectName(QStringLiteral("chip-") + id.value_or(QStringLiteral("all")));
            // With no category selected both sides are nullopt for the first chip, so that one is
            // checked.
            chip->setChecked(id == selected);
            QObject::connect(chip, &QAbstractButton::clicked, this, [onTapped, id, chip, selected] {
                // Clicking a checkable button flips its state at once. This puts it back to the
                // selection the bar was made with, so the old chips do not claim a choice whose
                // products are not shown yet.
                chip->setChecked(id == selected);
                onTapped(id);
            });
            layout->addWidget(chip);
            m_chips.append(chip);
        };
        add(std::nullopt, QStringLiteral("الكُل"), page.matching, std::nullopt, true);
        for (const QJsonObject &category : page.categories) {
            const QString id = textOf(category.value(QStringLiteral("id")));
            QString name = textOf(category.value(QStringLiteral("name")));
            if (name.isEmpty())
                name = QStringLiteral("—");
            const QString image = textOf(category.value(QStringLiteral("imageUrl")));
            // A category without a count in the page shows 0, and an empty picture address is
            // passed on as no picture.
            add(id, name, page.counts.value(id, 0), image.isEmpty() ? std::nullopt : std::optional<QString>(image),
                false);
        }
        layout->addStretch(1);
        setWidget(row);
    }

    QList<CategoryChip *> chips() const { return m_chips; }

    // Shows the counts of `page`, when it lists the same categories; false when it lists others.
    bool showCounts(const Page &page)
    {
        // The extra one is the chip for all products, so four categories need five chips.
        if (page.categories.size() + 1 != m_chips.size())
            return false;
        // Each id is compared, in order, before the first count is written, so a false answer
        // leaves the bar as it was. The same categories in another order count as others.
        for (qsizetype i = 0; i < page.categories.size(); ++i) {
            if (m_chips[i + 1]->objectName()
                != QStringLiteral("chip-") + textOf(page.categories[i].value(QStringLiteral("id"))))
                return false;
        }
        m_chips[0]->setCount(page.matching);
        for (qsizetype i = 0; i < page.categories.size(); ++i)
            m_chips[i + 1]->setCount(page.counts.value(textOf(page.categories[i].value(QStringLiteral("id"))), 0));
        return true;
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // An ordinary wheel moves the row sideways: a turn giving 120 lowers the value by 120, and
        // the scroll bar keeps it within its range.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().y());
    }

private:
    QList<CategoryChip *> m_chips;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The page

ProductsListScreen::ProductsListScreen(AppState &state, ProductsListHooks hooks, QWidget *parent)
    : QWidget(parent), m_state(state), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("productsListScreen"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);

    auto *searchBox = new QWidget(body);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 10, 12, 2);
    searchRow->setSpacing(8);
    m_searchField = new QLineEdit(searchBox);
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setAccessibleName(QStringLiteral("بحث"));
    m_searchField->setFixedHeight(44);
    m_searchField->setPlaceholderText(QStringLiteral("بحث بالاسم أو SKU أو الباركود..."));
    QAction *find = m_searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearAction = m_searchField->addAction(QIcon(), QLineEdit::TrailingPosition);
    uxFollowTheme(m_searchField, [find, clear = m_clearAction] {
        find->setIcon(Icons::icon(QStringLiteral("search"), uxMutedText()));
        clear->setIcon(Icons::icon(QStringLiteral("close"), uxMutedText()));
    });
    m_clearAction->setObjectName(QStringLiteral("clearSearch"));
    m_clearAction->setToolTip(QStringLiteral("مسح البحث"));
    // Its visibility follows the search in force and not the typed text: applyKey shows it once a
    // search has been submitted or scanned.
    m_clearAction->setVisible(false);
    connect(m_clearAction, &QAction::triggered, this, &ProductsListScreen::clearSearch);
    // Typing alone reads nothing; the search runs when Return is pressed.
    connect(m_searchField, &QLineEdit::returnPressed, this, &ProductsListScreen::submitSearch);
    searchRow->addWidget(m_searchField, 1);
    auto *scan = new QToolButton(searchBox);
    scan->setObjectName(QStringLiteral("scanSearch"));
    scan->setToolTip(QStringLiteral("مسح باركود"));
    scan->setAccessibleName(QStringLiteral("مسح باركود"));
    scan->setIcon(Icons::icon(QStringLiteral("qr_code_scanner"), QColor::fromRgba(UxColors::gold), 24));
    scan->setIconSize(QSize(24, 24));
    scan->setFixedSize(44, 44);
    scan->setCursor(Qt::PointingHandCursor);
    connect(
        scan, &QToolButton::clicked, this, [this] { spawn(scanIntoSearch(), QStringLiteral("products list: scan")); });
    searchRow->addWidget(scan);
    column->addWidget(searchBox);

    AsyncView<Page>::Options options;
    // The key and the loader are both made from the same search, category and counter, so they
    // must be taken together.
    options.key = viewKey();
    options.load = loader();
    options.builder = [this](const Page &page, AsyncView<Page>::Reload reloadView) {
        return buildContent(page, std::move(reloadView));
    };
    // A page carries both the products and the categories with their counts, so the view follows
    // both kinds of record.
    options.follows = RecordKind::products | RecordKind::categories;
    m_view = new AsyncView<Page>(m_state, std::move(options), body);
    m_view->setObjectName(QStringLiteral("productsView"));
    column->addWidget(m_view, 1);

    // The frame's bar gives it its ink: white on the navy bar of a narrow window, the look's text colour
    // on the wider windows' light or dark bar.
    m_platformButton = new FrameAction(QStringLiteral("storefront"), QStringLiteral("من كتالوج المنصة"));
    m_platformButton->setObjectName(QStringLiteral("platformCatalog"));
    m_platformButton->setLabel(QStringLiteral("من كتالوج المنصة"));
    connect(m_platformButton, &QAbstractButton::clicked, this, [this] { openPlatformCatalog(); });

    m_newProduct = UxButton::cta(
        QStringLiteral("منتج جديد"), [this] { newProduct(); }, UxIcon::Add, false);
    m_newProduct->setObjectName(QStringLiteral("newProduct"));

    // Takes the finished body and both buttons, so they have to be made before this point.
    m_scaffold = new AdaptiveScaffold(m_state, AppSection::products, title(), body, { m_platformButton }, m_newProduct);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    connect(&m_state, &AppState::changed, this, &ProductsListScreen::onStateChanged);
    // The signal only tells of later changes, so the platform button's first state is set by hand.
    onStateChanged();
}

ProductsListScreen::~ProductsListScreen() = default;

void ProductsListScreen::onStateChanged()
{
    // Both conditions are needed: the button goes away offline and for users who are not
    // management.
    m_platformButton->setVisible(m_state.isOnline() && m_state.isManagement());
}

// The search "tea" in category 7 after two reloads gives "products-tea-7-2". The counter makes the
// key differ even when the search and the category are the same as before.
QString ProductsListScreen::viewKey() const
{
    return QStringLiteral("products-") + m_search + u'-' + m_categoryId.value_or(QString()) + u'-'
        + QString::number(m_reload);
}

std::function<QCoro::Task<Page>()> ProductsListScreen::loader() const
{
    // The loader may outlive the page: it holds the state, which lives as long as the program.
    AppState *state = &m_state;
    // Copies, so a load under way keeps the search and category it began with while the user picks
    // others. No category is passed on as an empty string.
    const QString search = m_search;
    const QString categoryId = m_categoryId.value_or(QString());
    const int pageSize = m_hooks.pageSize;
    return [state, search, categoryId, pageSize]() {
        return loadPage(state->offline(), state->db(), search, categoryId, pageSize);
    };
}

void ProductsListScreen::applyKey()
{
    m_clearAction->setVisible(!m_search.isEmpty());
    // The loader goes in before the key, so that the view never holds a new key together with the
    // loader of the old search.
    m_view->setLoad(loader());
    m_view->setKey(viewKey());
}

void ProductsListScreen::reload()
{
    ++m_reload;
    applyKey();
}

// Builds everything below the search field for one first page. An empty page gets just the chips
// and a notice, with no model, list or pager; otherwise all of them are made here and tied
// together.
QWidget *ProductsListScreen::buildContent(const Page &page, std::function<void()> reloadView)
{
    auto *content = new QWidget;
    auto *column = bareColumn(content, 0);
    // Reads the selected category at the time of the call, so a bar made later marks the choice
    // then in force.
    const auto chipsOf = [this, content](const Page &counted) {
        return new CategoryChipsBar(
            m_state.api(), counted, m_categoryId, [this](std::optional<QString> id) { selectCategory(std::move(id)); },
            content);
    };
    // The bar must stay the first item of the column: the pager's callback below finds it there by
    // position.
    column->addWidget(chipsOf(page));
    if (page.products.isEmpty()) {
        auto *empty = new EmptyState(QStringLiteral("لا توجد منتجات. اضغط + لإضافة منتج."), UxIcon::Inventory, content);
        empty->setObjectName(QStringLiteral("noProducts"));
        column->addSpacing(48);
        column->addWidget(empty, 0, Qt::AlignTop);
        column->addStretch(1);
        return content;
    }
    auto *model = new ProductsModel(page, m_state.api().baseUrl(), content);
    const auto openRow = [this, model](int row, QPoint) {
        spawn(openForm(model->product(row)), QStringLiteral("products list: open"));
    };
    const auto menuRow = [this, model](int row, QPoint at) {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Copied while the row is known: pages may be laid out anew while the menu is open, and
        // the same row could then be another product.
        const QJsonObject product = model->product(row);
        menu->addAction(Icons::icon(QStringLiteral("print"), uxOnSurface(), 20), QStringLiteral("طباعة الباركود"), this,
            [this, product] { spawn(printBarcode(product), QStringLiteral("products list: label")); });
        // Shows the menu without waiting for it, so the menu has to delete itself when it closes.
        menu->popup(at);
    };
    auto *list = new ProductsListView(openRow, menuRow, std::move(reloadView), content);
    list->setModel(model);
    // The view does not take ownership of its delegate; the delegate lives and dies with the list
    // because the list is its parent.
    list->setItemDelegate(new ProductTileDelegate(m_state.api(), list));
    column->addSpacing(4);
    column->addWidget(list, 1);
    // Shown again with every product gone, the list says so as a search with no match does.
    auto *none = new EmptyState(QStringLiteral("لا توجد منتجات. اضغط + لإضافة منتج."), UxIcon::Inventory, content);
    none->setObjectName(QStringLiteral("noProducts"));
    none->hide();
    column->addWidget(none, 1, Qt::AlignTop);
    // Pages read again bring the chips' counts too; other categories make the chips anew.
    auto *rows = new ProductsRows(
        &m_state, page, model,
        [column, chipsOf](const Page &again) {
            auto *shown = static_cast<CategoryChipsBar *>(column->itemAt(0)->widget());
            if (shown->showCounts(again))
                return;
            // replaceWidget hands back the old layout item, which is the caller's to delete. The
            // old bar itself is not deleted with it, so it is hidden at once and removed when
            // control returns to the event loop.
            delete column->replaceWidget(shown, chipsOf(again));
            shown->hide();
            shown->deleteLater();
        },
        list);
    const auto showEmpty = [list, none, model, rows] {
        const PageCursor &cursor = rows->cursor();
        // No rows alone does not mean an empty list. There must also be nothing above the rows
        // held and no more to read below them.
        const bool empty = model->rowCount() == 0 && cursor.top() == 0 && !cursor.hasMore();
        list->setVisible(!empty);
        none->setVisible(empty);
    };
    // Both ways in which lay changes the rows lead here, so the notice and the list always swap
    // places together.
    connect(model, &QAbstractItemModel::modelReset, list, showEmpty);
    connect(model, &QAbstractItemModel::rowsInserted, list, showEmpty);
    // Half a page ahead: the next page is there before the user reaches the end.
    rows->showIn(list, list, page.next.cursor.pageSize() / 2);
    return content;
}

QListView *ProductsListScreen::listView() const
{
    // Gives null while the view has no content yet, and also for an empty first page, which is
    // built without a list.
    QWidget *content = m_view->content();
    return content ? content->findChild<QListView *>(QStringLiteral("productsList")) : nullptr;
}

// Gives the texts of a tile in the order name, inactive badge, second line, stock, prices. They
// come from the same helpers paint uses, so a text added to the tile must be added here too. A row
// out of range gives an empty list.
QStringList ProductsListScreen::tileTexts(int row) const
{
    QListView *list = listView();
    if (!list || row < 0 || row >= list->model()->rowCount())
        return {};
    const auto *model = static_cast<const ProductsModel *>(list->model());
    const QJsonObject &product = model->product(row);
    QStringList texts;
    const QString name = textOf(product.value(QStringLiteral("name")));
    texts << (name.isEmpty() ? QStringLiteral("—") : name);
    if (isInactive(product))
        texts << QStringLiteral("غير فعّال");
    texts << secondLine(product);
    if (const std::optional<StockLine> stock = stockLine(product, model->cachedStock(row)))
        texts << stock->text;
    const PriceFigures figures = priceFigures(product);
    texts << (figures.priced ? figures.main + QStringLiteral(" ل.س") : figures.main);
    if (figures.usd)
        texts << *figures.usd;
    return texts;
}

QList<std::pair<QString, int>> ProductsListScreen::chipTexts() const
{
    QList<std::pair<QString, int>> texts;
    QWidget *content = m_view->content();
    if (!content)
        return texts;
    for (QAbstractButton *chip : content->findChildren<QAbstractButton *>()) {
        // Only CategoryChip objects are given names that start this way, which is what makes the
        // cast below valid.
        if (chip->objectName().startsWith(QLatin1String("chip-")))
            texts.append({ chip->text(), static_cast<CategoryChip *>(chip)->count() });
    }
    return texts;
}

// nullopt stands for all products. The search in force is kept, so the category narrows it, and
// tapping the selected chip again reads the list anew.
void ProductsListScreen::selectCategory(std::optional<QString> categoryId)
{
    m_categoryId = std::move(categoryId);
    reload();
}

void ProductsListScreen::submitSearch()
{
    // Spaces around the text do not count: "  tea " searches for "tea", and spaces alone end the
    // search.
    m_search = m_searchField->text().trimmed();
    reload();
}

void ProductsListScreen::clearSearch()
{
    // The field's text and the search in force are kept apart, so both have to be emptied before
    // the list is read again.
    m_searchField->clear();
    m_search.clear();
    reload();
}

PageTask<> ProductsListScreen::scanIntoSearch()
{
    // A hook, when given, chooses the scanner setup in place of the usual one.
    const ScannerSetup setup = m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    auto task = scanBarcode(QString(), setup);
    const std::optional<QString> code = co_await std::move(task);
    // Without a code the field, the search and the list all stay as they are.
    if (!code)
        co_return;
    // Setting the text does not send returnPressed, so the search is put in force and started by
    // hand.
    m_searchField->setText(*code);
    m_search = *code;
    reload();
}

PageTask<> ProductsListScreen::openForm(std::optional<QJsonObject> product)
{
    std::optional<QString> id;
    // Only the id is passed on, not the row's product. No product means no id, which is how
    // newProduct asks for an empty form.
    if (product)
        id = textOf(product->value(QStringLiteral("id")));
    auto task = openProductForm(this, m_state, id, m_hooks.form);
    co_await std::move(task);
}

void ProductsListScreen::newProduct()
{
    // Creating needs the server; offline the button stays and does nothing.
    if (m_state.isOnline())
        spawn(openForm(std::nullopt), QStringLiteral("products list: new product"));
}

// The product is taken by value because printing goes on after the menu that started it has gone.
PageTask<> ProductsListScreen::printBarcode(QJsonObject product)
{
    const QString barcode = textOf(product.value(QStringLiteral("barcode")));
    const QString name = textOf(product.value(QStringLiteral("name")));
    // The menu mark is shown only with a barcode, but this function checks for itself and does not
    // depend on its caller.
    if (barcode.isEmpty()) {
        snack(QStringLiteral("لا يوجد باركود لهذا المنتج"));
        co_return;
    }
    // Covers both starting the print and waiting for it, so an error from either is shown as a
    // message and does not leave the coroutine.
    try {
        auto task
            = PrinterService::instance().printBarcodeLabel(barcode, name.isEmpty() ? QStringLiteral("منتج") : name);
        co_await std::move(task);
    } catch (...) {
        snack(QStringLiteral("فشلت الطباعة: ") + errorText(std::current_exception()));
    }
}

void ProductsListScreen::openPlatformCatalog()
{
    openRoute(this, m_state, route::PlatformCatalog {});
}

void ProductsListScreen::snack(const QString &text)
{
    // When no navigator is found for this page, the message is dropped silently.
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}
