#pragma once

// Function templates that take the page: a widget by reference, and a type parameter the template
// requires to be a widget. A type parameter it does not require so is no page to this check.
#include "widgets/page_task.h"

#include <QWidget>

class UnitsScreen : public QWidget
{
public:
    void setValue(int value);
};

template<typename T> QCoro::Task<T> loadInto(UnitsScreen &page, QCoro::Task<T> load)
{
    T value = co_await std::move(load);
    page.setValue(value); // expect: loadInto takes the page (page) by raw pointer or reference
    co_return value;
}

template<typename Page>
requires std::derived_from<Page, QWidget> QCoro::Task<> refreshLater(Page *page, QCoro::Task<> wait)
{
    co_await std::move(wait);
    page->reload(); // expect: refreshLater takes the page (page)
}

template<typename Source> QCoro::Task<int> countOf(Source *source)
{
    const auto rows = co_await source->rows();
    co_return int(rows.size()) + source->extra();
}
