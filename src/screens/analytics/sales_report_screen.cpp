/*
 * Reports the sales of one product or one category over a chosen period. m_choice holds the mode,
 * the entity, the period and the custom days; the controls change it and then call refresh(),
 * which redraws them and either prompts for an entity or points the report view at the new choice.
 * The entity comes from a sheet that narrows its names as the user types and, for a list read in
 * pages, asks the server again. Loading and building work from a copy of the choice, so a later
 * change does not reach a report already under way.
 */
#include "screens/analytics/sales_report_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/dashboard_data.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/responsive.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/page_feed.h"
#include "widgets/ux/bar_strip.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/kpi_card.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

using namespace kit;

using dashboard_data::plainText;
using dashboard_data::toDouble;
using sales_report::formatDay;

namespace {

// The values behind the mode chips. kCategory is also compared with the report's `scope`, so it
// has to keep the server's spelling.
const QString kProduct = QStringLiteral("product");
const QString kCategory = QStringLiteral("category");

// A line with an icon at the start, a text, and an optional glyph at the far end.
QWidget *iconLine(const QString &icon, const QString &text, bool muted, const QString &trailing, const QString &name)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *glyph = new QLabel(row);
    // A pixmap does not follow a palette, so the drawing itself is handed to uxFollowTheme() and
    // can be made again in the other theme's colour.
    uxFollowTheme(glyph,
        [glyph, icon] { glyph->setPixmap(Icons::pixmap(icon, uxByTheme(UxColors::navy, UxColors::gold), 22, 2.0)); });
    line->addWidget(glyph);
    QLabel *label = muted ? kit::mutedLabel(text, 14, row) : kit::plainLabel(text, 14, QFont::DemiBold, row);
    label->setObjectName(name);
    line->addWidget(label, 1);
    // An empty name means no glyph at the far end, as in the date fields.
    if (!trailing.isEmpty()) {
        auto *end = new QLabel(row);
        uxFollowTheme(end, [end, trailing] { end->setPixmap(Icons::pixmap(trailing, uxMutedText(), 22, 2.0)); });
        line->addWidget(end);
    }
    return row;
}

// Tells the scroll area whenever its page asks for a new layout: a report that arrives later makes
// the page taller, and the page is never kept squeezed below what it needs.
class FollowPage : public QObject
{
public:
    // The scroll area must already have its widget: the page is read from it once, here, and
    // filtered straight away. The filter is a child of the scroll area and goes with it.
    explicit FollowPage(QScrollArea *scroll) : QObject(scroll), m_scroll(scroll), m_page(scroll->widget())
    {
        m_page->installEventFilter(this);
    }

protected:
    // The page is known from the start: while the scroll area is taken down, the page still sends
    // events here, and the scroll area is no longer one to ask.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Posted, not sent: the scroll area takes it from the event loop, after the page's current
        // event. The queue owns the new event, so nothing here deletes it.
        if (watched == m_page && event->type() == QEvent::LayoutRequest)
            QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
        // The event is only watched; the page still has to receive it and lay itself out.
        return false;
    }

private:
    QScrollArea *m_scroll;
    QWidget *m_page;
};

// ----- the picker -----

// The names of the loaded items, narrowed by the query at each keystroke.
class NamesModel : public QAbstractListModel
{
public:
    // The names lie beside the items, index for index, and m_shown lists the indexes the query
    // lets through. A row is a place in m_shown: with 2, 5 and 9 shown, row 1 is item 5. The empty
    // query at the end sets up the first rows.
    explicit NamesModel(QList<QJsonObject> items, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_items(std::move(items))
    {
        m_names.reserve(m_items.size());
        for (const QJsonObject &item : m_items)
            m_names.append(plainText(item.value(QStringLiteral("name")), QString()));
        m_shown = sales_report::matching(m_names, QString());
    }

    // Any number of rows may come or go with a new query, so the model is reset as a whole. The
    // query is kept for the pages that append() brings later.
    void setQuery(const QString &query)
    {
        beginResetModel();
        m_query = query;
        m_shown = sales_report::matching(m_names, query);
        endResetModel();
    }
    // Adds the items of the next page; those the query matches show after the last row.
    void append(const QList<QJsonObject> &items)
    {
        QStringList names;
        for (const QJsonObject &item : items)
            names.append(plainText(item.value(QStringLiteral("name")), QString()));
        QList<int> shown = sales_report::matching(names, m_query);
        // matching() counts within the new page, so the number of names already held is added to
        // each hit: after 50 names, hits 1 and 3 of the next page are items 51 and 53.
        const int first = int(m_names.size());
        m_items.append(items);
        m_names.append(names);
        // The items are kept though none of them shows, as a later query may match them. There are
        // no rows to announce, and beginInsertRows() takes no empty range.
        if (shown.isEmpty())
            return;
        // The last row is included in the range: with 4 rows shown and 2 more to come, it runs
        // from 4 to 5.
        beginInsertRows({}, int(m_shown.size()), int(m_shown.size() + shown.size() - 1));
        for (const int index : std::as_const(shown))
            m_shown.append(first + index);
        endInsertRows();
    }
    // A row outside the list turns into index -1, for which value() answers with an empty object.
    QJsonObject itemAt(int row) const { return m_items.value(m_shown.value(row, -1)); }

    // The list is flat, so a row used as a parent has no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_shown.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_names[m_shown[index.row()]];
        return {};
    }

private:
    QList<QJsonObject> m_items;
    QStringList m_names;
    QString m_query;
    QList<int> m_shown;
};

// A searchable list of names that closes with the JSON object of the item taken. Typing narrows
// the loaded names at once through the model; after a pause askServer() gives the view a new
// loader, and the page it brings reaches buildList(), which starts a fresh model and feed.
// Comparing m_serverText with the text in the field settles whether the names still need narrowing
// here.
class EntityPickerSheet : public QWidget
{
public:
    // `search` reads `limit` items from `offset` of those the server finds for a text. A list the server
    // sends whole (the categories) is searched here alone; a list read a page at a time (the products)
    // asks the server again when the text rests, as the items not read yet may match.
    using Search = std::function<QCoro::Task<ListPage>(QString text, int limit, qint64 offset)>;

    EntityPickerSheet(AppState &state, const QString &title, Search search) : m_find(std::move(search))
    {
        setObjectName(QStringLiteral("entityPickerSheet"));
        setLayoutDirection(Qt::RightToLeft);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 16);
        column->setSpacing(10);
        QLabel *heading = kit::plainLabel(title, 16, QFont::Bold, this);
        heading->setObjectName(QStringLiteral("pickerTitle"));
        column->addWidget(heading);
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("pickerSearch"));
        m_search->setPlaceholderText(QStringLiteral("بحث بالاسم…"));
        m_search->addAction(Icons::icon(QStringLiteral("search"), uxMutedText(), 20), QLineEdit::LeadingPosition);
        column->addWidget(m_search);

        AsyncView<ListPage>::Options options;
        options.key = QStringLiteral("picker");
        // The first load is for the empty text, which is also what m_serverText starts as. The two
        // have to agree, since localQuery() takes m_serverText for the text the list was found
        // for.
        options.load = loader(QString());
        options.isEmpty = [](const ListPage &page) { return page.items.isEmpty(); };
        options.empty = [] { return new EmptyState(QStringLiteral("لا توجد عناصر.")); };
        options.builder = [this](const ListPage &page, AsyncView<ListPage>::Reload) { return buildList(page); };
        m_view = new AsyncView<ListPage>(state, options, this);
        m_view->setObjectName(QStringLiteral("pickerView"));
        m_view->setMinimumHeight(240);
        column->addWidget(m_view, 1);
        // Starting a running timer begins its wait again, so a word typed quickly leads to one
        // request, 300 ms after its last letter, and not to one for each letter.
        m_rest.setSingleShot(true);
        m_rest.setInterval(kTypingRest);
        connect(&m_rest, &QTimer::timeout, this, [this] { askServer(); });
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
            // There is no model until the first list is built; text typed before that is picked up
            // by buildList().
            if (m_model)
                m_model->setQuery(localQuery(text.trimmed()));
            if (m_searchesServer)
                m_rest.start();
        });
    }

private:
    // How long the text rests before the server is asked for what matches it.
    static constexpr int kTypingRest = 300;

    // Fixes the text, so that the feed need only give a limit and an offset. The function and the
    // text are both copied: a feed goes on reading pages of the search it began with while the
    // user types on.
    parts::PageFeed::Read reader(const QString &text) const
    {
        return [find = m_find, text](int limit, qint64 offset) { return find(text, limit, offset); };
    }
    // The first page goes through the same reader as the later ones, so they all belong to one
    // search.
    AsyncView<ListPage>::Loader loader(const QString &text) const
    {
        return [read = reader(text)] { return parts::PageFeed::first(read); };
    }

    // The text the loaded names are narrowed by here: none when the server found them for that text.
    QString localQuery(const QString &text) const { return text == m_serverText ? QString() : text; }

    // A letter typed and deleted again within the rest leaves the text as the server last had it,
    // and nothing is asked. Spaces at either end make no difference, as the text is trimmed before
    // the comparison.
    void askServer()
    {
        const QString text = m_search->text().trimmed();
        if (text == m_serverText)
            return;
        // Set before the new list is there, because buildList() and its feed read it. The loader
        // goes in ahead of the key, so that a load set off by the new key already asks for the new
        // text.
        m_serverText = text;
        m_view->setLoad(loader(text));
        m_view->setKey(QStringLiteral("picker-") + text);
    }

    // Turns a first page into a list view with its own model, feed and delegate. All three are
    // children of the list and are destroyed with it; m_model is a QPointer and then becomes null
    // by itself, which the callbacks check.
    QWidget *buildList(const ListPage &page)
    {
        auto *list = new QListView;
        list->setObjectName(QStringLiteral("pickerList"));
        list->setUniformItemSizes(true);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setFrameShape(QFrame::NoFrame);
        list->setSpacing(2);
        m_model = new NamesModel(page.items, list);
        // The user may have typed while the page was loading, so the new model is narrowed by the
        // text in the field now. If that is still the text the server searched for, localQuery()
        // gives an empty query and all the items it found stay in sight.
        m_model->setQuery(localQuery(m_search->text().trimmed()));
        list->setModel(m_model);
        // Later pages are read for the text this first page was found for. The signal is connected
        // before follow(), so no page that the call sets off arrives unheard.
        auto *feed = new parts::PageFeed(reader(m_serverText), page, list);
        connect(feed, &parts::PageFeed::arrived, m_model.data(), &NamesModel::append);
        feed->follow(list);
        // A list that came whole, unfiltered, holds every item: the text only narrows it here.
        if (m_serverText.isEmpty() && !feed->hasMore())
            m_searchesServer = false;
        list->setItemDelegate(new UxRowDelegate(list));
        QPointer<EntityPickerSheet> self(this);
        // The row counts within the narrowed list, so it is looked up through the model and not in
        // the page that was loaded.
        connect(list, &QListView::clicked, this, [self](const QModelIndex &index) {
            if (self && self->m_model)
                RootNavigator::close(self, QVariant::fromValue(self->m_model->itemAt(index.row())));
        });
        // Enter on a row arrives as activated and not as clicked, so the keyboard needs this
        // second connection.
        connect(list, &QListView::activated, this, [self](const QModelIndex &index) {
            if (self && self->m_model)
                RootNavigator::close(self, QVariant::fromValue(self->m_model->itemAt(index.row())));
        });
        return list;
    }

    Search m_find;
    QLineEdit *m_search;
    AsyncView<ListPage> *m_view;
    QPointer<NamesModel> m_model;
    // The text the loaded list was found for by the server.
    QString m_serverText;
    // Goes from true to false and not back: once an unfiltered list has come whole, typing no
    // longer starts the timer and the model does all the searching.
    bool m_searchesServer = true;
    QTimer m_rest;
};

// The categories, sent whole, as one page.
QCoro::Task<ListPage> wholeCategories(ApiClient *api)
{
    auto reading = api->listCategories();
    ListPage page;
    page.items = co_await std::move(reading);
    page.whole = true;
    co_return page;
}

// ----- the report -----

class ProductRow : public QWidget
{
public:
    // One product of a category. The name takes the spare width and is shortened when there is too
    // little, while the quantity and the revenue stay complete. A product without a name shows a
    // dash.
    explicit ProductRow(const QJsonObject &entry, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("productRow"));
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(12);
        auto *name
            = new kit::ElidedLabel(plainText(entry.value(QStringLiteral("name")), QStringLiteral("—")), 14, this);
        name->setProperty("role", QVariant());
        name->setFont(uxFont(14, QFont::DemiBold));
        name->setObjectName(QStringLiteral("productName"));
        line->addWidget(name, 1);
        QLabel *quantity = kit::mutedLabel(
            formatMoney(toDouble(entry.value(QStringLiteral("totalQuantity")))) + QStringLiteral(" قطعة"), 13, this);
        quantity->setObjectName(QStringLiteral("productQuantity"));
        line->addWidget(quantity);
        QLabel *revenue = kit::plainLabel(
            formatSyp(toDouble(entry.value(QStringLiteral("totalRevenue")))), 14, QFont::ExtraBold, this);
        revenue->setObjectName(QStringLiteral("productRevenue"));
        line->addWidget(revenue);
    }
};

// The content may come in without a parent: adding it to the column makes it a child of the box,
// so the caller has nothing left to delete.
UxCard *titledCard(const QString &title, QWidget *content, const QString &name)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(kit::plainLabel(title, 15, QFont::Bold, box));
    column->addWidget(content);
    auto *card = new UxCard(box, QMargins(16, 14, 16, 14));
    card->setObjectName(name);
    return card;
}

// One bar for each day, measured against the best day, or a centred line of text when the report
// has no days.
QWidget *dailyBars(const QList<QJsonObject> &days)
{
    if (days.isEmpty()) {
        QLabel *none = kit::mutedLabel(QStringLiteral("لا مبيعات في هذه الفترة."), 13);
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(80);
        none->setObjectName(QStringLiteral("dailyEmpty"));
        return none;
    }
    QList<double> totals;
    QStringList labels;
    // Starts at 1 so that the top of the scale is never 0: two days of 0 leave it at 1, while 50,
    // 200 and 120 raise it to 200.
    double top = 1;
    for (const QJsonObject &day : days) {
        totals.append(toDouble(day.value(QStringLiteral("total"))));
        top = std::max(top, totals.last());
        labels.append(sales_report::dayMonthLabel(plainText(day.value(QStringLiteral("date")), QString())));
    }
    // Up to 14 days keep a label under each bar; from 15 on the strip is drawn without any.
    if (days.size() >= 15)
        labels.clear();
    auto *bars = new BarStrip(sales_report::barFractions(totals, top, 0.02), labels, 150);
    bars->setObjectName(QStringLiteral("dailyBars"));
    return bars;
}

// Lays a loaded report out from top to bottom: name and range, three figures, the daily bars and,
// for a category, its products. It works from its arguments alone and reads nothing of the screen.
QWidget *reportBody(const QJsonObject &report, const QString &rangeLabel)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reportBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *top = new QHBoxLayout;
    auto *name = new kit::ElidedLabel(plainText(report.value(QStringLiteral("name")), QString()), 16, body);
    name->setProperty("role", QVariant());
    name->setFont(uxFont(16, QFont::Bold));
    name->setObjectName(QStringLiteral("reportName"));
    top->addWidget(name, 1);
    // Embedded left to right, so that the range keeps its order inside the Arabic line.
    QLabel *range = kit::mutedLabel(uxLtr(rangeLabel), 13, body);
    range->setObjectName(QStringLiteral("rangeLabel"));
    top->addWidget(range);
    column->addLayout(top);

    auto *figures = new QHBoxLayout;
    figures->setSpacing(8);
    const QJsonValue orders = report.value(QStringLiteral("orderCount"));
    auto *revenue = new KpiCard(QStringLiteral("إجمالي المبيعات"),
        formatMoney(toDouble(report.value(QStringLiteral("totalRevenue")))), QStringLiteral("ل.س"), std::nullopt, true,
        UxIcon::Money, UxTone::gold, false, body);
    auto *quantity = new KpiCard(QStringLiteral("الكمية المباعة"),
        formatMoney(toDouble(report.value(QStringLiteral("totalQuantity")))), std::nullopt, std::nullopt, true,
        UxIcon::TrendingUp, UxTone::navy, false, body);
    auto *count = new KpiCard(QStringLiteral("عدد الطلبات"), dashboard_data::countText(orders), std::nullopt,
        std::nullopt, true, UxIcon::Receipt, UxTone::success, false, body);
    revenue->setObjectName(QStringLiteral("revenueCard"));
    quantity->setObjectName(QStringLiteral("quantityCard"));
    count->setObjectName(QStringLiteral("ordersCard"));
    for (KpiCard *card : { revenue, quantity, count })
        figures->addWidget(card, 1);
    column->addLayout(figures);

    column->addWidget(titledCard(QStringLiteral("المبيعات اليوميّة"),
        dailyBars(dashboard_data::objectsOf(report.value(QStringLiteral("daily")))), QStringLiteral("dailyCard")));

    // The scope the report itself names decides here, so the products appear by what was loaded
    // and not by how the mode chips stand.
    if (report.value(QStringLiteral("scope")) == QJsonValue(kCategory)) {
        const QList<QJsonObject> products = dashboard_data::objectsOf(report.value(QStringLiteral("products")));
        auto *lines = new QWidget;
        auto *rows = new QVBoxLayout(lines);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        if (products.isEmpty()) {
            QLabel *none = kit::mutedLabel(QStringLiteral("لا توجد منتجات مُسنَدة لهذه الفئة."), 13, lines);
            none->setObjectName(QStringLiteral("productsEmpty"));
            rows->addWidget(none);
        }
        for (int i = 0; i < products.size(); ++i) {
            // The rules go between the rows and not round them: three products get two.
            if (i > 0)
                rows->addWidget(kit::divider(lines));
            rows->addWidget(new ProductRow(products[i], lines));
        }
        column->addWidget(titledCard(QStringLiteral("المنتجات في الفئة"), lines, QStringLiteral("productsCard")));
    }
    column->addStretch(1);
    return body;
}

// A day of the custom range: a calendar icon and the day, or the greyed label.
UxCard *dateField(
    const QString &label, const std::optional<QDate> &day, std::function<void()> onTap, const QString &name)
{
    QWidget *line = iconLine(
        QStringLiteral("calendar_today"), day ? formatDay(*day) : label, !day, QString(), QStringLiteral("dateText"));
    auto *card = new UxCard(line, QMargins(14, 10, 14, 10), std::nullopt, std::nullopt, false, std::move(onTap));
    card->setObjectName(name);
    return card;
}

} // namespace

SalesReportScreen::SalesReportScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("salesReportScreen"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("salesReportScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    m_column = new QVBoxLayout(page);
    m_column->setSpacing(12);
    scroll->setWidget(page);
    new FollowPage(scroll);

    // The callbacks below hold this QPointer and not `this`, so one that is called after the
    // screen has gone does nothing.
    QPointer<SalesReportScreen> self(this);
    m_modeChips = new UxFilterChips<QString>(
        { { kProduct, QStringLiteral("منتج") }, { kCategory, QStringLiteral("فئة") } }, m_choice.mode,
        [self](QString mode) {
            if (self)
                self->switchMode(mode);
        },
        QMargins());
    m_modeChips->setObjectName(QStringLiteral("modeChips"));
    m_column->addWidget(m_modeChips);

    // This holder and the custom row below stay for the life of the page, and refresh() only
    // changes what is in them. That keeps their places in the column, whatever is drawn again.
    m_entityCard = new QWidget(page);
    auto *entityHolder = new QVBoxLayout(m_entityCard);
    entityHolder->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_entityCard);

    m_periodChips = new UxFilterChips<QString>(
        { { QStringLiteral("day"), QStringLiteral("اليوم") }, { QStringLiteral("week"), QStringLiteral("أسبوع") },
            { QStringLiteral("month"), QStringLiteral("شهر") }, { QStringLiteral("custom"), QStringLiteral("مخصّص") } },
        m_choice.period,
        [self](QString period) {
            if (self)
                self->choosePeriod(period);
        },
        QMargins());
    m_periodChips->setObjectName(QStringLiteral("periodChips"));
    m_column->addWidget(m_periodChips);

    m_customRow = new QWidget(page);
    m_customRow->setObjectName(QStringLiteral("customRow"));
    auto *customLine = new QHBoxLayout(m_customRow);
    customLine->setContentsMargins(0, 0, 0, 0);
    customLine->setSpacing(10);
    m_column->addWidget(m_customRow);
    m_column->addStretch(1);

    // The margins are set once from the present size and then at each change; without the first
    // call they would wait for the window to cross a breakpoint.
    auto *watcher = new BreakpointWatcher(this);
    m_column->setContentsMargins(pageMargins(watcher->size()));
    connect(watcher, &BreakpointWatcher::sizeChanged, this,
        [this](BreakpointSize size) { m_column->setContentsMargins(pageMargins(size)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::salesReport, title(), scroll));
    // Comes last because refresh() uses the chips, the holder, the custom row and the column, all
    // of which are made above.
    refresh();
}

SalesReportScreen::~SalesReportScreen() = default;

// An id belongs to one mode, so the entity is dropped with the old mode and the page goes back to
// the prompt; the period and the custom days stay. The early return also ends the round should
// setting the chip in refresh() report back here.
void SalesReportScreen::switchMode(const QString &mode)
{
    if (mode == m_choice.mode)
        return;
    m_choice.mode = mode;
    m_choice.entityId.reset();
    m_choice.entityName.reset();
    refresh();
}

// The entity stays, so with one chosen the same item is reported for the new period.
void SalesReportScreen::choosePeriod(const QString &period)
{
    if (period == m_choice.period)
        return;
    m_choice.period = period;
    refresh();
}

// Opens the picker for the present mode and takes over the item it closes with; a sheet closed
// without one changes nothing. The id and the name are stored together, so the card can show the
// name without asking the server for it. The mode is read once at the start and fixes both the
// search and the sheet's title.
PageTask<> SalesReportScreen::pickEntity()
{
    ApiClient *api = &m_state.api();
    const bool product = m_choice.mode == kProduct;
    // The products a page at a time, as the server finds them; the categories whole.
    EntityPickerSheet::Search search = product
        ? EntityPickerSheet::Search([api](QString text, int limit, qint64 offset) {
              return api->listProductsPage(text, QString(), limit, offset);
          })
        : EntityPickerSheet::Search([api](QString, int, qint64) { return wholeCategories(api); });
    // The categories' search ignores the text, the limit and the offset and sends the full list
    // each time, so their narrowing is left to the picker. The sheet closes with a QJsonObject,
    // the same type the picker hands to RootNavigator::close().
    auto sheet = uxShowSheet<QJsonObject>(this, { .maxHeightFraction = 0.85 }, [&] {
        return new EntityPickerSheet(
            m_state, product ? QStringLiteral("اختر منتجاً") : QStringLiteral("اختر فئة"), search);
    });
    const std::optional<QJsonObject> item = co_await std::move(sheet);
    if (!item)
        co_return;
    m_choice.entityId = plainText(item->value(QStringLiteral("id")), QString());
    m_choice.entityName = plainText(item->value(QStringLiteral("name")), QString());
    refresh();
}

// Asks for one end of the custom range, between 1 January 2020 and today by the app's clock. The
// picker opens on the day already chosen, or on today when there is none. `isFrom` selects the
// same field for reading and for writing back, and a cancelled picker leaves it as it was.
PageTask<> SalesReportScreen::pickCustomDate(bool isFrom)
{
    const QDate today = m_state.clock().now().date();
    const std::optional<QDate> current = isFrom ? m_choice.customFrom : m_choice.customTo;
    auto picking = pickDate(this, current.value_or(today), QDate(2020, 1, 1), today);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!day)
        co_return;
    (isFrom ? m_choice.customFrom : m_choice.customTo) = *day;
    refresh();
}

// Brings the page into line with m_choice. It has to be called after each change to the choice:
// the chips, the entity card, the date fields and the report view are all set from here, and none
// of them watches m_choice by itself.
void SalesReportScreen::refresh()
{
    m_modeChips->setSelected(m_choice.mode);
    m_periodChips->setSelected(m_choice.period);
    QPointer<SalesReportScreen> self(this);

    // The entity card and the custom days are small: they are drawn again from the choice.
    QLayout *holder = m_entityCard->layout();
    // A layout item does not own its widget, so both are deleted; deleting the item alone would
    // leave the old card on the page.
    while (QLayoutItem *item = holder->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool product = m_choice.mode == kProduct;
    const QString placeholder = product ? QStringLiteral("اختر منتجاً…") : QStringLiteral("اختر فئة…");
    QWidget *line = iconLine(product ? QStringLiteral("inventory_2") : QStringLiteral("category"),
        m_choice.entityId ? m_choice.entityName.value_or(QString()) : placeholder, !m_choice.entityId,
        QStringLiteral("keyboard_arrow_down"), QStringLiteral("entityText"));
    auto *card = new UxCard(line, QMargins(16, 14, 16, 14), std::nullopt, std::nullopt, false, [self] {
        if (self)
            spawn(self->pickEntity(), QStringLiteral("report picker"));
    });
    card->setObjectName(QStringLiteral("entityCard"));
    holder->addWidget(card);

    QLayout *custom = m_customRow->layout();
    while (QLayoutItem *item = custom->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The row is emptied in either case and filled only for a custom period. While hidden it takes
    // no room in the column, and the days chosen earlier stay in m_choice for when it is shown
    // again.
    m_customRow->setVisible(m_choice.period == QLatin1String("custom"));
    if (m_choice.period == QLatin1String("custom")) {
        custom->addWidget(dateField(
            QStringLiteral("من"), m_choice.customFrom,
            [self] {
                if (self)
                    spawn(self->pickCustomDate(true), QStringLiteral("report day"));
            },
            QStringLiteral("fromField")));
        custom->addWidget(dateField(
            QStringLiteral("إلى"), m_choice.customTo,
            [self] {
                if (self)
                    spawn(self->pickCustomDate(false), QStringLiteral("report day"));
            },
            QStringLiteral("toField")));
    }

    const int slot = m_column->count() - 1; // before the closing stretch
    // Without an entity there is nothing to load, so the report view is deleted and the prompt
    // takes over. A prompt that is already there is kept, as when only the period changes.
    if (!m_choice.entityId) {
        delete m_view;
        m_view = nullptr;
        if (!m_empty) {
            m_empty = new EmptyState(QStringLiteral("اختر منتجاً أو فئة لعرض مجموع مبيعاته."), UxIcon::TrendingUp);
            m_empty->setObjectName(QStringLiteral("reportPrompt"));
            m_column->insertWidget(slot, m_empty);
        }
        return;
    }
    delete m_empty;
    m_empty = nullptr;
    ApiClient *api = &m_state.api();
    const Clock *clock = &m_state.clock();
    // A copy, because the loader and the builder run later and may run more than once, when
    // m_choice can already be different.
    const sales_report::Choice choice = m_choice;
    // Each load works the period out again from the day it runs on.
    AsyncView<QJsonObject>::Loader load
        = [api, clock, choice] { return sales_report::loadReport(api, choice, clock->now().date()); };
    AsyncView<QJsonObject>::Builder builder
        = [clock, choice](const QJsonObject &report, AsyncView<QJsonObject>::Reload) {
              return reportBody(report, sales_report::rangeLabel(choice, clock->now().date()));
          };
    const QString key = sales_report::reportKey(m_choice);
    if (!m_view) {
        AsyncView<QJsonObject>::Options options;
        options.key = key;
        options.load = load;
        options.builder = builder;
        m_view = new AsyncView<QJsonObject>(m_state, options);
        m_view->setObjectName(QStringLiteral("reportView"));
        m_view->setMinimumHeight(420);
        m_column->insertWidget(slot, m_view);
        return;
    }
    // An existing view is kept and pointed at the new choice. The loader and the builder are
    // replaced before the key, so that whatever the new key sets off finds both of them already
    // new.
    m_view->setLoad(load);
    m_view->setBuilder(builder);
    m_view->setKey(key);
}
