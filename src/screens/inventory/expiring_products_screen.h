#pragma once

#include "services/expiry_types.h"
#include "widgets/page_task.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class AppState;
class ExpiringItemsModel;
class QLabel;
class QListView;
class QScrollArea;
class QStackedLayout;

namespace kit {
class Spinner;
} // namespace kit

// Every expiring and expired product of the local stock, most overdue first, as the application
// state's expiry summary holds it; it follows the summary as it changes. Pulling the list down works
// the summary out again from the local cache (the settings are not fetched again).
class ExpiringProductsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ExpiringProductsScreen(AppState &state, QWidget *parent = nullptr);
    ~ExpiringProductsScreen() override;

    static QString title() { return QStringLiteral("أصناف قاربت على الانتهاء"); }

    // What pulling the page down runs; the pull indicator shows until it ends.
    PageTask<> refresh();
    bool refreshing() const { return m_refreshing; }

    // The centred note while no list shows, else empty.
    QString noteText() const;
    QListView *list() const { return m_list; }

    // A tile's texts.
    static QString dayText(const std::optional<QDateTime> &date);
    static QString daysText(const ExpiringProduct &item);
    static QString dateLine(const ExpiringProduct &item);
    static QString badgeText(const ExpiringProduct &item);

signals:
    void refreshed();

private:
    void showSummary();
    void startRefresh();

    AppState &m_state;
    bool m_refreshing = false;
    kit::Spinner *m_spinner;
    QStackedLayout *m_faces;
    QListView *m_list;
    ExpiringItemsModel *m_model;
    QScrollArea *m_noteArea;
    QLabel *m_note;
};
