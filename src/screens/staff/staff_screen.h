#pragma once

#include "widgets/parts/record_list_page.h"
#include "widgets/ux/ux_badge.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

// The staff section: the company's accounts as cards (initials, name, e-mail, role, default driver,
// out of service), each opening the account's dialog; "موظف جديد" opens it empty. The dialog lists the
// branches, so they load first. Online only: every change goes straight to the server.
class StaffScreen : public parts::CardListPage
{
    Q_OBJECT

public:
    explicit StaffScreen(AppState &state, QWidget *parent = nullptr);
    ~StaffScreen() override;

    static QString title() { return QStringLiteral("الموظفون"); }
    // At most two user-perceived characters of the name; "؟" when there is none.
    static QString initials(const QString &name);
    static kit::UxTone toneFor(const QString &role);

    // Loads the branches, opens the dialog for a new account (none) or the given one, then creates or
    // updates it and reloads the list.
    PageTask<> addOrEdit(std::optional<QJsonObject> existing = std::nullopt);
};
