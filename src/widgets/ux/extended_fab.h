#pragma once

#include <QAbstractButton>
#include <QString>

namespace kit {

// The extended floating button of a list: an icon and a label, gold with navy text.
class ExtendedFab : public QAbstractButton
{
    Q_OBJECT

public:
    ExtendedFab(const QString &label, const QString &iconName, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
};

} // namespace kit
