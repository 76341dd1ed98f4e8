/*
 * Keeps a searchable combo box stocked from paged server reads. The constructor fills it with a
 * page already read and, only if more remain, wires up scrolling and typing. Scrolling brings
 * later pages in through add(); typing restarts a timer whose end leads through askServer() and
 * findFirst() to land(), which swaps the items and points the feed at the new text. Products
 * offered stay in m_offered after the box drops them, so product() still answers for them.
 */
#include "screens/inventory/batch_product_box.h"

#include "services/batch_receipt.h"
#include "services/customer_view.h"
#include "utils/async.h"
#include "widgets/parts/page_feed.h"
#include "widgets/parts/write_sheet.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// How long the text rests before the server is asked for what matches it.
constexpr int kTypingRest = 300;

} // namespace

BatchProductBox::BatchProductBox(QComboBox *box, Find find, const ListPage &first, const QString &placeholder)
    : QObject(box), m_box(box), m_find(std::move(find)), m_placeholder(placeholder)
{
    fill(batch_receipt::batchTracked(first.items));
    const auto read = [find = m_find](int limit, qint64 offset) { return find(QString(), limit, offset); };
    m_feed = new parts::PageFeed(read, first, box, kPageSize);
    // A first page that holds every batch-tracked product leaves the search to the box.
    if (!m_feed->hasMore())
        return;
    // The box's own list and the completer's popup are separate views, and either can be the one
    // scrolled.
    m_feed->follow(m_box->view());
    m_feed->follow(m_box->completer()->popup());
    connect(m_feed, &parts::PageFeed::arrived, this,
        [this](const QList<QJsonObject> &products) { add(batch_receipt::batchTracked(products)); });
    m_rest.setSingleShot(true);
    m_rest.setInterval(kTypingRest);
    connect(&m_rest, &QTimer::timeout, this, [this] { askServer(); });
    // textEdited comes from the user's typing and not from setText(), so restoring the text in
    // land() starts no search. Each edit starts the wait afresh.
    connect(m_box->lineEdit(), &QLineEdit::textEdited, this, [this] { m_rest.start(); });
}

std::optional<QJsonObject> BatchProductBox::product(const QString &id) const
{
    const auto at = m_byId.constFind(id);
    if (at == m_byId.constEnd())
        return std::nullopt;
    // Positions stay valid because m_offered only grows.
    return m_offered.at(*at);
}

bool BatchProductBox::remember(const QJsonObject &product)
{
    const QString id = customer_view::textOf(product.value(QStringLiteral("id")));
    if (m_byId.contains(id))
        return false;
    // The size before the append is the new product's position: with three held, it gets 3.
    m_byId.insert(id, m_offered.size());
    m_offered.append(product);
    return true;
}

void BatchProductBox::fill(const QList<QJsonObject> &products)
{
    for (const QJsonObject &product : products)
        remember(product);
    // Clearing and refilling would announce changes of choice nobody made; after a search,
    // refilled() tells the owner instead.
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    parts::fillProductSearch(m_box, products, m_placeholder);
}

void BatchProductBox::add(const QList<QJsonObject> &products)
{
    const int current = m_box->currentIndex();
    const QString typed = m_box->lineEdit()->text();
    const QSignalBlocker quiet(m_box);
    for (const QJsonObject &product : products) {
        remember(product);
        m_box->addItem(customer_view::nameOrDash(product), customer_view::textOf(product.value(QStringLiteral("id"))));
    }
    // The first item put into an empty box becomes its choice; the user's choice and text stay.
    if (m_box->currentIndex() != current) {
        m_box->setCurrentIndex(current);
        m_box->lineEdit()->setText(typed);
    }
}

void BatchProductBox::askServer()
{
    const QString text = m_box->lineEdit()->text().trimmed();
    // Compared once trimmed, so a trailing space alone sends no new search.
    if (text == m_text)
        return;
    m_text = text;
    spawn(findFirst(m_box, this, text, ++m_generation), QStringLiteral("batch products: search"));
}

PageTask<> BatchProductBox::findFirst(QComboBox *box, BatchProductBox *self, QString text, quint64 generation)
{
    Q_UNUSED(box)
    try {
        auto reading = self->m_find(text, kPageSize, 0);
        const ListPage page = co_await std::move(reading);
        // Only the newest search counts.
        if (generation == self->m_generation)
            self->land(text, page);
    } catch (const std::exception &) {
        // The box keeps what it offers; the next pause in typing asks again.
    }
}

void BatchProductBox::land(const QString &text, const ListPage &page)
{
    // Taken from the box, not from `text`: the user may have typed on while the read was under
    // way, and fill() clears the box.
    const QString typed = m_box->lineEdit()->text();
    fill(batch_receipt::batchTracked(page.items));
    // Later pages must continue this search, not the one before it.
    m_feed->restart([find = m_find, text](int limit, qint64 offset) { return find(text, limit, offset); }, page);
    {
        const QSignalBlocker quiet(m_box);
        m_box->lineEdit()->setText(typed);
    }
    if (!text.isEmpty() && m_box->lineEdit()->hasFocus()) {
        m_box->completer()->setCompletionPrefix(typed);
        m_box->completer()->complete();
    }
    emit refilled();
}
