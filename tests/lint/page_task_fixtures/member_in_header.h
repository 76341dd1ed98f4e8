#pragma once

// A member coroutine defined in its class's body, in a header.
#include <QCoroTask>
#include <QLabel>

class RateLabel : public QLabel
{
public:
    QCoro::Task<> refresh() // expect: RateLabel::refresh returns a QCoro::Task and runs on after a co_await
    {
        auto reading = m_rates->latest();
        const double rate = co_await std::move(reading);
        setText(QString::number(rate, 'g', QLocale::FloatingPointShortest));
    }

private:
    RateSource *m_rates = nullptr;
};
