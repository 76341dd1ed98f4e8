#pragma once

#include "widgets/map_picker.h"
#include "widgets/page_task.h"
#include "widgets/parts/record_list_page.h"

#include <QJsonObject>

#include <optional>

// The branches section: the company's branches as cards (name, a star for the default one, the
// address), each opening the branch's dialog; "فرع جديد" opens it empty. After a saved change the
// company's features load again before the list does. Online only.
class BranchesScreen : public parts::CardListPage
{
    Q_OBJECT

public:
    explicit BranchesScreen(AppState &state, QWidget *parent = nullptr);
    ~BranchesScreen() override;

    static QString title() { return QStringLiteral("الفروع"); }

    // What the dialog's map picker uses (the program's own when left empty).
    void setMapOptions(MapPickerOptions options) { m_mapOptions = std::move(options); }

    // Opens the dialog for a new branch (none) or the given one, then creates or updates it, reloads
    // the company's features and then the list.
    PageTask<> addOrEdit(std::optional<QJsonObject> existing = std::nullopt);

private:
    MapPickerOptions m_mapOptions;
};
