#pragma once

#include "widgets/map_picker.h"
#include "widgets/parts/record_list_page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;

// The warehouses section: the company's warehouses, the dialog that adds or changes one (its branch,
// default and active flags and its point on the map) and deletion after a question.
class WarehousesScreen : public parts::RecordListPage
{
    Q_OBJECT

public:
    explicit WarehousesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المستودعات"); }

    // What the dialog's map picker uses (tests point it at their own tile server).
    void setMapOptions(MapPickerOptions options) { m_mapOptions = options; }
    // Reads the branches, opens the dialog and sends what it gives.
    QCoro::Task<> addOrEdit(std::optional<QJsonObject> warehouse);
    PageTask<> remove(QJsonObject warehouse);

private:
    void snack(const QString &text);

    MapPickerOptions m_mapOptions;
};
