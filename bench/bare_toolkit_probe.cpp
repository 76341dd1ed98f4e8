// A bare Qt Widgets program that shows one Arabic label and ends once it has painted: the start-up
// benchmark runs it beside the real program to show what the toolkit alone costs on this machine.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLabel label(QStringLiteral("تسجيل الدخول"));
    label.resize(420, 800);
    label.show();
    QTimer::singleShot(0, [&label] {
        label.repaint();
        std::_Exit(0);
    });
    return app.exec();
}
