// Built twice and never linked: with the page's task spawned it builds; with the task dropped
// (VELMAR_DROP_PAGE_TASK, built only by the test page_task_nodiscard) it must not, since a dropped
// PageTask loses whatever it throws.
#include "widgets/page_task.h"

class DroppingPage : public QWidget
{
public:
    PageTask<> load() { co_return; }

    void start()
    {
#ifdef VELMAR_DROP_PAGE_TASK
        load();
#else
        spawn(load(), QStringLiteral("test: load"));
#endif
    }
};

void startDroppingPage(DroppingPage &page)
{
    page.start();
}
