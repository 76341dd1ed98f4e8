#pragma once

#include <QCoroTask>

#include <functional>

// Local notifications. On the desktop both operations complete at once and show nothing.
class NotificationService
{
public:
    static NotificationService &instance();

    // Run when the user taps a notification (set by main); the tap's payload is ignored.
    std::function<void()> onTap;

    QCoro::Task<> init();
    QCoro::Task<> showExpirySummary(int expiringCount, int expiredCount);

private:
    NotificationService() = default;
};
