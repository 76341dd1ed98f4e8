/*
 * Builds the shared instance on first use; its coroutines reach co_return without suspending.
 */
#include "services/notification_service.h"

NotificationService &NotificationService::instance()
{
    static NotificationService service;
    return service;
}

QCoro::Task<> NotificationService::init()
{
    co_return;
}

QCoro::Task<> NotificationService::showExpirySummary(int, int)
{
    co_return;
}
