#pragma once

#include "data/database_rows.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QListView;
class QMenu;
class QStackedLayout;
class QLabel;
class QToolButton;
class OutboxRowsModel;
class OutboxSummaryBanner;

// Every row of the local outbox (sales, payments, stock movements, delivery updates written on this
// device) with its sending state. The user syncs by hand, retries a row that gave up, or deletes a
// row that is not yet synced. The list is read when the screen opens and after every sync, retry and
// delete; it does not watch the table.
class OutboxScreen : public QWidget
{
    Q_OBJECT

public:
    using SyncAction = std::function<QCoro::Task<>()>;

    // `sync` defaults to the application's sync.
    explicit OutboxScreen(AppState &state, SyncAction sync = {}, QWidget *parent = nullptr);
    ~OutboxScreen() override;

    static QString title() { return QStringLiteral("الصندوق الصادر"); }

    PageTask<> load();
    PageTask<> sync();
    PageTask<> retry(QString clientRef);
    // Asks first; deletes only on a yes.
    PageTask<> remove(QString clientRef);

    bool loading() const { return m_loading; }
    const QList<OutboxOrder> &rows() const { return m_rows; }
    // The banner's two lines; empty while it is hidden.
    QStringList summaryTexts() const;
    bool emptyPageShown() const;
    // The row's menu ("إعادة المحاولة", "حذف من الصندوق"); none for a synced row.
    QMenu *rowMenu(int row);
    QListView *list() const { return m_list; }

    // The row's title and second line as the list shows them: the server's number, or "طلب #" (a stock
    // movement's "حركة مخزون #") and the start of the row's reference.
    static QString rowTitle(const OutboxOrder &row);
    static QString rowSubtitle(const OutboxOrder &row);
    // How many times the server refused the row, beside its error: "محاولة واحدة", "محاولتان", "3 محاولات"…
    static QString attemptsText(const OutboxOrder &row);
    // The server's refusal the row shows under them: a failed row's, or a pending one's that the
    // server has refused at least once; none for a row that only waits.
    static std::optional<QString> rowError(const OutboxOrder &row);

signals:
    void loaded();

private:
    void showRows(QList<OutboxOrder> rows);

    AppState &m_state;
    SyncAction m_sync;
    bool m_loading = true;
    QList<OutboxOrder> m_rows;

    QStackedLayout *m_stack;
    OutboxSummaryBanner *m_banner;
    QListView *m_list;
    OutboxRowsModel *m_model;
    QWidget *m_content;
    QWidget *m_empty;
    QMenu *m_menu = nullptr;
};
