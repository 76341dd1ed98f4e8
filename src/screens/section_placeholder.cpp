#include "screens/section_placeholder.h"

#include "widgets/async_view.h"

using namespace kit;

QWidget *sectionNotReadyBody()
{
    auto *empty = new EmptyState(QStringLiteral("هذا القسم غير متاح بعد"), UxIcon::Info);
    empty->setObjectName(QStringLiteral("sectionNotReady"));
    return empty;
}
