// Coroutine lambdas that capture the page under another name, a widget of the page, or a page member
// that is a widget, and use it after a co_await.
#include "screens/staff/shifts_screen.h"

class ShiftsScreen : public QWidget
{
public:
    ShiftsScreen(AppState &state, QWidget *parent);
    void refreshTitle(QWidget *title);

private:
    AppState &m_state;
    QLabel *m_count = nullptr;
    AsyncView<QList<QJsonObject>> *m_view = nullptr;
};

ShiftsScreen::ShiftsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    auto *page = this;
    ApiClient *api = &state.api();
    m_view = new AsyncView<QList<QJsonObject>>(this);
    m_view->setLoad([page, api]() -> QCoro::Task<QList<QJsonObject>> {
        auto reading = api->shifts();
        QList<QJsonObject> shifts = co_await std::move(reading);
        page->setWindowTitle(QString()); // expect: a coroutine lambda captures this as page
        co_return shifts;
    });
    auto *title = new QLabel(this);
    m_view->setLoad([title, api]() -> QCoro::Task<QList<QJsonObject>> {
        QList<QJsonObject> shifts = co_await api->shifts();
        title->setText(QString::number(shifts.size())); // expect: captures a page's widget as title
        co_return shifts;
    });
    m_view->setLoad([count = m_count, api]() -> QCoro::Task<QList<QJsonObject>> {
        QList<QJsonObject> shifts = co_await api->shifts();
        count->setNum(int(shifts.size())); // expect: captures the page member m_count as count
        co_return shifts;
    });
    // Clean: the client and values, and a widget read before the await only.
    m_view->setLoad([api, name = title->text()]() -> QCoro::Task<QList<QJsonObject>> {
        auto reading = api->shiftsOf(name);
        co_return co_await std::move(reading);
    });
}

void ShiftsScreen::refreshTitle(QWidget *title)
{
    ApiClient *api = &m_state.api();
    spawn(
        [=]() -> QCoro::Task<> {
            const QList<QJsonObject> shifts = co_await api->shifts();
            title->setToolTip(QString()); // expect: captures a page's widget as title
        }(),
        QString());
}
