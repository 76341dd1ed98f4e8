#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class AppState;
class AsyncViewBase;

// The operator's list of every company of the service, with its status, and the dialog that
// changes a company's name, status and contacts.
class PlatformCompaniesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCompaniesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("شركات المنصة"); }

    AsyncViewBase *view() const { return m_view; }

private:
    // Opens the dialog that changes `company`; `reload` loads the list again after a save.
    PageTask<> edit(QJsonObject company);

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
};

// The status as the list's badge reads it: its Arabic text; other codes unchanged.
QString companyStatusLabel(const QString &status);
