#pragma once

#include "services/expenses.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AppState;
class UxButton;
template<typename T> class AsyncView;

// The company's recorded expenses with the total of what is listed, and the recording of a new one
// (a category from the server's list, the amount, how it was paid and a note). Expenses are not
// edited or deleted here.
class ExpensesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ExpensesScreen(AppState &state, QWidget *parent = nullptr);
    ~ExpensesScreen() override;

    static QString title() { return QStringLiteral("المصروفات"); }

    AsyncView<expenses::ExpData> *view() const { return m_view; }
    int reloadCounter() const { return m_reloadCounter; }
    UxButton *addButton() const { return m_addButton; }
    // Loads the page again under a new key.
    void refresh();

private:
    QWidget *buildContent(const expenses::ExpData &data);
    QWidget *expenseCard(const QJsonObject &expense, const QList<QJsonObject> &categories);
    QCoro::Task<> add();

    AppState &m_state;
    AsyncView<expenses::ExpData> *m_view = nullptr;
    UxButton *m_addButton = nullptr;
    int m_reloadCounter = 0;
    bool m_adding = false;
};
