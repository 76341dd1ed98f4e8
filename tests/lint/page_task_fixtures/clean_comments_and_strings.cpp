// Clean: co_await in comments and strings is no code.
#include "screens/home/greeting_card.h"

// QCoro::Task<> GreetingCard::load() { co_await fetch(); m_label->setText(QString()); }
QCoro::Task<int> GreetingCard::count()
{
    /* co_await fetch();
       m_label->setText(QString()); */
    const QString hint = QStringLiteral("co_await; m_label->clear();");
    m_label->setText(hint + QLatin1String(R"(co_await")"));
    co_return m_count;
}
