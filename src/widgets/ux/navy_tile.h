#pragma once

// The navy rounded square with a gold Material icon in its middle, at the start of an entry or a card
// (the same in both looks).

#include <QString>
#include <QWidget>

namespace kit {

class NavyTile final : public QWidget
{
public:
    // `size` the square's side, `iconSize` the icon's; the icon's name is also the "iconName" property.
    NavyTile(QString icon, int size, int iconSize, QWidget *parent = nullptr);
    QString icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_iconSize;
};

} // namespace kit
