// A function template that leaves its type parameter free takes whatever it is given. Called with the
// page, or a widget of the page, it holds the page after its co_await as any coroutine taking a widget
// does; called with an object of no page, it is clean.
#include "screens/catalog/units_screen.h"

class UnitsScreen : public QWidget
{
public:
    void start();
    void reload();

private:
    AppState &m_state;
    QLabel *m_count = nullptr;
};

template<typename Target> QCoro::Task<> reloadAfter(Target *target, QCoro::Task<> wait)
{
    co_await std::move(wait);
    target->reload();
}

template<typename Target> QCoro::Task<> reloadFirst(Target &target, QCoro::Task<> wait)
{
    target.reload();
    co_await std::move(wait);
}

void UnitsScreen::start()
{
    spawn(reloadAfter(this, m_state.api().ping()), QString()); // expect: passes the page (this) to reloadAfter
    spawn(reloadAfter(m_count, m_state.api().ping()), QString()); // expect: passes the page (m_count) to reloadAfter
    auto *title = new QLabel(this);
    spawn(reloadAfter(title, m_state.api().ping()), QString()); // expect: passes the page (title) to reloadAfter
    // Clean: an object of no page's, and the page used before the await only.
    spawn(reloadAfter(&m_state.sync(), m_state.api().ping()), QString());
    spawn(reloadFirst(*this, m_state.api().ping()), QString());
}
