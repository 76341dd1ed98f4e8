#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;

// The drug information section: a choice of the batch-tracked products whose data to add or change,
// the records the server holds, the edit sheet and the sheet of alternatives with the same active
// ingredient.
class DrugInfoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DrugInfoScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("البيانات الدوائية"); }

    AsyncViewBase *view() const { return m_view; }
    // The edit sheet; the page loads again when it saved.
    PageTask<> openEdit(std::optional<QJsonObject> record, QString productId, QString name);
    PageTask<> openAlternatives(QString activeIngredient, QString productId);

signals:
    void sheetClosed();

private:
    void reload();

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
    int m_reload = 0;
};
