#pragma once

// The icon button of a page's top bar.

#include <QColor>
#include <QString>
#include <QToolButton>

#include <optional>

class QWidget;

namespace kit {

// An icon button of a top bar. Without a fixed colour it follows the page frame's bar: white on
// the navy bar of a phone-sized window, the theme's text colour on the wider windows' flat bar.
class BarIconButton : public QToolButton
{
    Q_OBJECT

public:
    BarIconButton(const QString &iconName, const QString &tooltip, std::optional<QColor> colour = std::nullopt,
        QWidget *parent = nullptr);

    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_iconName;
    std::optional<QColor> m_colour;
};

} // namespace kit
