#include "screens/inventory/batch_product_box.h"

#include "services/batch_receipt.h"
#include "services/customer_view.h"
#include "utils/async.h"
#include "widgets/parts/write_sheet.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

namespace {

// How long the text rests before the server is asked for what matches it.
constexpr int kTypingRest = 300;

using Landed = std::function<void(std::optional<ListPage> page)>;

// Reads the first page found for `text` and hands it (none when the read failed) to `landed` while
// `owner` stands.
QCoro::Task<> findPage(QPointer<QObject> owner, BatchProductBox::Find find, QString text, Landed landed)
{
    std::optional<ListPage> page;
    try {
        auto reading = find(text, BatchProductBox::kPageSize, 0);
        page = co_await std::move(reading);
    } catch (const std::exception &) {
        // The box keeps what it offers; the next pause in typing asks again.
    }
    if (owner)
        landed(std::move(page));
}

} // namespace

BatchProductBox::BatchProductBox(QComboBox *box, Find find, const ListPage &first, const QString &placeholder)
    : QObject(box), m_box(box), m_find(std::move(find)), m_placeholder(placeholder)
{
    fill(batch_receipt::batchTracked(first.items));
    // A first page that holds every batch-tracked product leaves the search to the box.
    const bool every = first.whole || first.items.size() < kPageSize || (first.total && *first.total <= kPageSize);
    if (every)
        return;
    m_rest.setSingleShot(true);
    m_rest.setInterval(kTypingRest);
    connect(&m_rest, &QTimer::timeout, this, [this] { askServer(); });
    connect(m_box->lineEdit(), &QLineEdit::textEdited, this, [this] { m_rest.start(); });
}

std::optional<QJsonObject> BatchProductBox::product(const QString &id) const
{
    const auto at = m_byId.constFind(id);
    if (at == m_byId.constEnd())
        return std::nullopt;
    return m_offered.at(*at);
}

void BatchProductBox::fill(const QList<QJsonObject> &products)
{
    for (const QJsonObject &product : products) {
        const QString id = customer_view::textOf(product.value(QStringLiteral("id")));
        if (m_byId.contains(id))
            continue;
        m_byId.insert(id, m_offered.size());
        m_offered.append(product);
    }
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    parts::fillProductSearch(m_box, products, m_placeholder);
}

void BatchProductBox::askServer()
{
    const QString text = m_box->lineEdit()->text().trimmed();
    if (text == m_text)
        return;
    m_text = text;
    const quint64 generation = ++m_generation;
    spawn(findPage(this, m_find, text,
              [this, generation, text](std::optional<ListPage> page) { land(generation, text, std::move(page)); }),
        QStringLiteral("batch products: search"));
}

void BatchProductBox::land(quint64 generation, const QString &text, std::optional<ListPage> page)
{
    // Only the newest search counts.
    if (generation != m_generation || !page)
        return;
    const QString typed = m_box->lineEdit()->text();
    fill(batch_receipt::batchTracked(page->items));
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
