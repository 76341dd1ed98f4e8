#pragma once

// What the benchmark programs share: the catalog size they run at, waiting on tasks, and percentiles.
//
// The size is one setting for every program: VELMAR_BENCH_PRODUCTS (100,000 when unset), with one and
// a half variants and three stock rows per product, as a shop with 300,000 products has 450,000
// variants and 900,000 stock rows.

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace bench {

struct CatalogSize {
    int products = 100000;
    int variants = 150000;
    int stockRows = 300000;
};

inline CatalogSize catalogSize()
{
    static const CatalogSize size = [] {
        CatalogSize s;
        if (const char *text = std::getenv("VELMAR_BENCH_PRODUCTS")) {
            const int products = std::atoi(text);
            if (products > 0)
                s.products = products;
        }
        s.variants = s.products + s.products / 2;
        s.stockRows = s.products * 3;
        return s;
    }();
    return size;
}

// "100,000" for 100000.
inline std::string grouped(long long value)
{
    std::string digits = std::to_string(value);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

template<typename T> struct Result {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
};

template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Result<T>> result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            result->value.emplace(std::move(value));
        }
    } catch (...) {
        result->error = std::current_exception();
    }
    result->done = true;
}

// A task started now, to be waited on later while other work goes on.
template<typename T> class Started
{
public:
    explicit Started(QCoro::Task<T> task) : m_result(std::make_shared<Result<T>>())
    {
        capture(std::move(task), m_result);
    }
    bool done() const { return m_result->done; }
    T take()
    {
        while (!m_result->done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_result->error)
            std::rethrow_exception(m_result->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_result->value);
    }

private:
    std::shared_ptr<Result<T>> m_result;
};

// A benchmark is not program code: it may spin the event loop until the task is done.
template<typename T> T wait(QCoro::Task<T> task)
{
    return Started<T>(std::move(task)).take();
}

inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[size_t(p * double(samples.size() - 1))];
}

inline double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace bench
