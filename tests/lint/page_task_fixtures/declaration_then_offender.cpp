// A class of the .cpp declares its coroutines; the definitions follow, one of which offends.
#include "screens/inventory/transfer_screen.h"

namespace {

class TransferSheet : public QWidget
{
public:
    explicit TransferSheet(AppState &state);
    QCoro::Task<> send();
    QCoro::Task<bool> confirm();

private:
    AppState &m_state;
    QLabel *m_status = nullptr;
};

QCoro::Task<bool> TransferSheet::confirm()
{
    auto asking = askQuestion(this, QStringLiteral("تحويل"), QStringLiteral("تحويل الكمية؟"));
    co_return co_await std::move(asking);
}

QCoro::Task<> TransferSheet::send() // expect: TransferSheet::send returns a QCoro::Task and runs on
{
    auto sending = m_state.api().transferStock(QJsonObject());
    co_await std::move(sending);
    m_status->setText(QStringLiteral("تم التحويل"));
}

} // namespace
