#pragma once

#include "services/expenses.h"
#include "widgets/page_task.h"
#include "widgets/parts/loaded_section_page.h"

#include <QCoroTask>
#include <QPointer>

class AppState;

namespace kit {
class UxButton;
} // namespace kit

// The company's recorded expenses with the total of what is listed, and the recording of a new one
// (a category from the server's list, the amount, how it was paid and a note). Expenses are not
// edited or deleted here.
class ExpensesScreen : public parts::LoadedSectionPage<expenses::ExpData>
{
    Q_OBJECT

public:
    explicit ExpensesScreen(AppState &state, QWidget *parent = nullptr);
    ~ExpensesScreen() override;

    static QString title() { return QStringLiteral("المصروفات"); }

    kit::UxButton *addButton() const { return m_addButton; }

private:
    QWidget *buildContent(const expenses::ExpData &data) override;
    QWidget *expenseCard(const QJsonObject &expense, const QList<QJsonObject> &categories);
    PageTask<> add();
    void setAdding(bool adding);

    kit::UxButton *m_addButton = nullptr;
    bool m_adding = false;
};
