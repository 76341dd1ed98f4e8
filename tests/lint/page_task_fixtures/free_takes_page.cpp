// Free coroutines that take the page by raw pointer or reference and use it after a co_await: the page
// may have gone by then. One that uses it only before its await is clean.
#include "screens/catalog/models_screen.h"

class ModelsScreen : public QWidget
{
public:
    void show(const QList<QJsonObject> &models);
};

namespace {

QCoro::Task<> fillModels(ModelsScreen *page, ApiClient &api)
{
    auto reading = api.models();
    const QList<QJsonObject> models = co_await std::move(reading);
    page->show(models); // expect: fillModels takes the page (page) by raw pointer or reference
}

QCoro::Task<int> countInto(QLabel &label, ApiClient &api)
{
    auto reading = api.models();
    label.setText(QString::number(co_await std::move(reading))); // expect: countInto takes the page (label)
    co_return 0;
}

// Clean: the page is read before the await only, and a callback's signature names a widget.
QCoro::Task<bool> askAbout(QWidget *context, std::function<void(QWidget *)> done, QString name)
{
    RootNavigator *navigator = RootNavigator::of(context);
    auto asking = askQuestion(navigator, name, QString());
    const bool yes = co_await std::move(asking);
    done(nullptr);
    co_return yes;
}

} // namespace
