#include "focus_support.h"
#include "test_support.h"

#include <QWidget>

namespace testing_support {

QString savePng(QWidget *widget, const QString &name)
{
    const QString path = outputDir(QStringLiteral("screens")).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

bool drawsItsFocus(QWidget *control)
{
    const QImage focused = control->grab().toImage();
    control->clearFocus();
    const QImage idle = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    return focused != idle;
}

} // namespace testing_support
