#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <functional>

class AppState;
template<typename T> class AsyncView;

// The WhatsApp section: whether the company can send now (an active default provider), and the way
// to its four pages. The status loads again whenever one of them is closed, however it is closed.
class WhatsappHubScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WhatsappHubScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("واتساب"); }
    AsyncView<QJsonObject> *view() const { return m_view; }

private:
    QWidget *buildContent(const QJsonObject &status, std::function<void()> reload);
    PageTask<> open(QWidget *page);

    AppState &m_state;
    AsyncView<QJsonObject> *m_view = nullptr;
};
