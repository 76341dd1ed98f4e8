// A static member coroutine that takes its page by raw pointer, and a PageTask that takes it first.
#include "screens/staff/staff_screen.h"

class StaffScreen : public QWidget
{
public:
    void reload();
};

class StaffRow : public QWidget
{
public:
    static QCoro::Task<> markSeen(StaffScreen *page, ApiClient *api, QString id)
    {
        auto marking = api->markStaffSeen(id);
        co_await std::move(marking);
        page->reload(); // expect: StaffRow::markSeen takes the page (page) by raw pointer or reference
    }

    // Clean: a PageTask stops with the page it takes first, and with it its window's navigator.
    static PageTask<> markRead(StaffScreen *page, RootNavigator *navigator, ApiClient *api, QString id)
    {
        auto marking = api->markStaffSeen(id);
        co_await std::move(marking);
        page->reload();
        navigator->showSnackBar(QString());
    }
};
