// Two offenders in a short file.
#include "widgets/page_task.h"

class Till : public QWidget
{
public:
    QCoro::Task<> scan();
    QCoro::Task<> sell();
    int m_count = 0;
};

QCoro::Task<> Till::scan() // expect: Till::scan returns a QCoro::Task and runs on after a co_await
{
    co_await lookUp();
    ++m_count;
}
QCoro::Task<> Till::sell() // expect: Till::sell returns a QCoro::Task and runs on after a co_await
{
    co_await send();
    m_count = 0;
}
