#include "focus_support.h"
#include "test_support.h"

#include "look_support.h"
#include "widgets/ux/spinner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using namespace kit;

namespace testing_support {

void click(QWidget *widget)
{
    if (!widget)
        throw std::runtime_error("click on no widget");
    if (!widget->isVisible() || widget->width() < 2 || widget->height() < 2) {
        throw std::runtime_error(QStringLiteral("cannot tap %1#%2: %3, %4x%5 px")
                                     .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                         widget->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                                     .arg(widget->width())
                                     .arg(widget->height())
                                     .toStdString());
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

bool waitSettled(QWidget *root, int timeoutMs)
{
    const auto places = [root] {
        QList<QRect> out { root->geometry() };
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (w->isVisible())
                out << QRect(w->mapTo(root, QPoint(0, 0)), w->size());
        }
        return out;
    };
    QElapsedTimer clock;
    clock.start();
    QList<QRect> last = places();
    int steady = 0;
    while (steady < 3) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> now = places();
        steady = now == last ? steady + 1 : 0;
        last = std::move(now);
    }
    return true;
}

namespace {

class WakeCounter : public QObject
{
public:
    explicit WakeCounter(QWidget *root) : m_root(root) { }
    RestReport report;
    QHash<QString, int> byWidget;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        if (!paint && event->type() != QEvent::LayoutRequest)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (widget != m_root && !m_root->isAncestorOf(widget)))
            return false;
        ++(paint ? report.paints : report.layouts);
        QString name = QString::fromLatin1(watched->metaObject()->className());
        if (!watched->objectName().isEmpty())
            name += QLatin1Char('#') + watched->objectName();
        ++byWidget[(paint ? QStringLiteral("paint ") : QStringLiteral("layout ")) + name];
        return false;
    }

private:
    QWidget *m_root;
};

} // namespace

RestReport restFor(QWidget *root, int ms)
{
    WakeCounter counter(root);
    QCoreApplication::instance()->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(ms - clock.elapsed()) + 1);
    QCoreApplication::instance()->removeEventFilter(&counter);
    QList<std::pair<int, QString>> top;
    for (auto it = counter.byWidget.cbegin(); it != counter.byWidget.cend(); ++it)
        top.append({ it.value(), it.key() });
    std::sort(top.begin(), top.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < std::min<qsizetype>(top.size(), 5); ++i)
        counter.report.busiest << QStringLiteral("%1  %2").arg(top[i].first).arg(top[i].second);
    return counter.report;
}

QString savePng(QWidget *widget, const QString &name)
{
    const QString path = outputDir(QStringLiteral("screens")).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

namespace {

// Parts that move while the page rests on screen, so two grabs differ there whatever the look.
QRegion movingParts(QWidget *page)
{
    QRegion region;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        const bool moving = qobject_cast<Spinner *>(w) || QByteArray(w->metaObject()->className()).contains("PulseDot");
        if (moving && w->isVisibleTo(page))
            region += QRect(w->mapTo(page, QPoint(0, 0)), w->size()).adjusted(-2, -2, 2, 2);
    }
    return region;
}

QString nameOf(const QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
}

} // namespace

QStringList lookDifferences(QWidget *switched, QWidget *fresh)
{
    // Only one window can hold the focus; its ring is not the look.
    for (QWidget *page : { switched, fresh }) {
        if (QWidget *focused = page->focusWidget())
            focused->clearFocus();
    }
    const QImage a = switched->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = fresh->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return {
            QStringLiteral("size %1x%2 against %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height())
        };
    const qreal ratio = a.devicePixelRatio();
    const QRegion moving = movingParts(switched) + movingParts(fresh);
    QHash<QString, int> counts;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = lineA[x];
            const QRgb pb = lineB[x];
            const int spread = std::max({ std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb)) });
            if (spread <= 24)
                continue;
            const QPoint at(int(x / ratio), int(y / ratio));
            if (moving.contains(at))
                continue;
            QWidget *under = switched->childAt(at);
            ++counts[nameOf(under ? under : switched)];
        }
    }
    QList<std::pair<QString, int>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({ it.key(), it.value() });
    std::sort(sorted.begin(), sorted.end(), [](const auto &l, const auto &r) { return l.second > r.second; });
    QStringList names;
    for (const auto &[name, count] : sorted)
        names << QStringLiteral("%1: %2 px").arg(name).arg(count);
    return names;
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
