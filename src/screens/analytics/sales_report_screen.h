#pragma once

#include "services/sales_report.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QWidget>

class AppState;
class AsyncViewBase;
class QVBoxLayout;

namespace kit {
template<typename T> class UxFilterChips;
class UxFilterChipsBase;
} // namespace kit
template<typename T> class AsyncView;

// The sales of one product or one category over a period: the totals, the sales of each day and,
// for a category, the figures of its products. The user picks what to report on from a searchable
// sheet and the period from chips (or two days); the server computes the figures.
class SalesReportScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SalesReportScreen(AppState &state, QWidget *parent = nullptr);
    ~SalesReportScreen() override;

    static QString title() { return QStringLiteral("تقارير المبيعات"); }

    const sales_report::Choice &choice() const { return m_choice; }
    // The report's view while an entity is chosen, else none.
    AsyncView<QJsonObject> *view() const { return m_view; }

    void switchMode(const QString &mode);
    void choosePeriod(const QString &period);
    PageTask<> pickEntity();
    PageTask<> pickCustomDate(bool isFrom);

private:
    void refresh();

    AppState &m_state;
    sales_report::Choice m_choice;
    QVBoxLayout *m_column;
    kit::UxFilterChips<QString> *m_modeChips;
    kit::UxFilterChips<QString> *m_periodChips;
    QWidget *m_entityCard;
    QWidget *m_customRow;
    QWidget *m_empty = nullptr;
    AsyncView<QJsonObject> *m_view = nullptr;
};
