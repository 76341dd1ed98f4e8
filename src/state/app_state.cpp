#include "state/app_state.h"

#include "data/api_client.h"
#include "data/database.h"

RootNavigatorKey &rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}

AppState::AppState(ApiClient &api, AppDatabase &db, QObject *parent)
    : QObject(parent), m_api(api), m_db(db)
{
}

AppState::~AppState() = default;

bool AppState::isAuthenticated() const
{
    return m_api.accessToken.has_value();
}

QCoro::Task<bool> AppState::login(QString phone, QString password, bool)
{
    auto signIn = m_api.login(phone, password);
    co_await std::move(signIn);
    notifyListeners();
    co_return true;
}

QCoro::Task<> AppState::restoreSession()
{
    m_restoring = false;
    notifyListeners();
    co_return;
}

QCoro::Task<> AppState::logout()
{
    m_api.accessToken.reset();
    notifyListeners();
    if (auto *navigator = rootNavigatorKey().currentState())
        navigator->resetToRoot();
    co_return;
}
