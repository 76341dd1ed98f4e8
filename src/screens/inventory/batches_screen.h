#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

class AppState;
class AsyncViewBase;

// The batches section: the batches that expire within 60 days above every batch, each coloured by the
// days it has left, and the sheet that receives a new batch.
class BatchesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit BatchesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الدفعات والصلاحية"); }

    AsyncViewBase *view() const { return m_view; }
    // Opens the receive sheet; the lists load again when it received a batch.
    PageTask<> openReceiveSheet();

signals:
    void receiveEnded();

private:
    void reload();

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
    int m_reload = 0;
};
