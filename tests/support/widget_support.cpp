#include "test_support.h"

#include <QWidget>

namespace testing_support {

QString savePng(QWidget *widget, const QString &name)
{
    const QString path = outputDir(QStringLiteral("screens")).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

} // namespace testing_support
