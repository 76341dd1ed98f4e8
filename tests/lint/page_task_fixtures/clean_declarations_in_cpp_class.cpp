// Clean: a class of the .cpp that only declares its coroutines, and one that returns at its await.
#include "screens/sales/returns_screen.h"

namespace {

class ReturnSheet : public QWidget
{
public:
    explicit ReturnSheet(AppState &state);
    QCoro::Task<> submit();
    PageTask<> load();
    static QCoro::Task<bool> confirm(QWidget *context);

private:
    AppState &m_state;
};

} // namespace

QCoro::Task<bool> ReturnSheet::confirm(QWidget *context)
{
    auto asking = askQuestion(context, QStringLiteral("إرجاع"), QStringLiteral("إرجاع البنود؟"));
    co_return co_await std::move(asking);
}
