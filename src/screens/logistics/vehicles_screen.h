#pragma once

#include "widgets/parts/record_list_page.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

// The vehicles section: the company's delivery vehicles as cards (the type's tile, navy when active and
// grey when stopped, the plate, "نشطة"/"متوقفة", the type and model), each opening the vehicle's
// dialog; "مركبة جديدة" opens it empty; the red bin deletes after a question. Online only.
class VehiclesScreen : public parts::CardListPage
{
    Q_OBJECT

public:
    explicit VehiclesScreen(AppState &state, QWidget *parent = nullptr);
    ~VehiclesScreen() override;

    static QString title() { return QStringLiteral("المركبات"); }
    // The Material icon of a type code; the car for any other.
    static QString iconForType(const QString &type);

    // Opens the dialog for a new vehicle (none) or the given one, then creates or updates it and
    // reloads the list.
    PageTask<> addOrEdit(std::optional<QJsonObject> vehicle = std::nullopt);
    // Asks "حذف مركبة", then deletes the vehicle and reloads the list.
    PageTask<> remove(QJsonObject vehicle);
};
