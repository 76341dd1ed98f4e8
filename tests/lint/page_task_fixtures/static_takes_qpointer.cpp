// A static coroutine that takes a QPointer of its page and checks it by hand.
#include "screens/messaging/inbox_screen.h"

class InboxRow : public QWidget
{
public:
    static QCoro::Task<> markRead(QPointer<InboxRow> self, QString id) // expect: takes a QPointer of its page
    {
        auto marking = self->m_api->markNotificationRead(id);
        co_await std::move(marking);
        if (!self) // expect: checks by hand that its page still stands after a co_await
            co_return;
        self->m_unread->hide();
    }

private:
    ApiClient *m_api = nullptr;
    QLabel *m_unread = nullptr;
};
