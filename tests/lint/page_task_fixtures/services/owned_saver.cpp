// The coroutines of an object a page owns (the page holds it in a member) use the object after a
// co_await: when the page goes first, they write into it freed.
#include "services/platform_ad_form.h"

class AdFormScreen : public QWidget
{
    ad_form::Saver m_saver;
    std::unique_ptr<ad_form::Uploads> m_uploads;
};

namespace ad_form {

class Uploads
{
public:
    QCoro::Task<> send()
    {
        auto next = [this]() -> QCoro::Task<> { // expect: a coroutine lambda captures this of an object a page owns
            co_await m_api->upload(m_next);
        };
        co_await next();
    }

private:
    ApiClient *m_api = nullptr;
    QByteArray m_next;
};

class Saver
{
public:
    QCoro::Task<QJsonObject> save(ApiClient &api);

private:
    std::optional<QString> m_id;
    Uploads m_uploads;
};

QCoro::Task<QJsonObject> Saver::save(ApiClient &api) // expect: a page owns (AdFormScreen::m_saver) and uses m_id
{
    auto create = api.platformAdminCreateAd(QJsonObject());
    const QJsonObject saved = co_await std::move(create);
    m_id = saved.value(QStringLiteral("id")).toString();
    co_return saved;
}

} // namespace ad_form
