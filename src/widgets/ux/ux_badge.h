#pragma once

#include "widgets/ux/ux_icons.h"

#include <QWidget>

// The kit's colour tones (badges, figure cards).
enum class UxTone { neutral, navy, gold, success, warning, danger, info };

// The tone of a status code, compared exactly (case-sensitive); an unknown code is neutral.
UxTone uxToneFromStatus(const QString &status);

// A pill-shaped coloured label. The label is drawn as plain text.
class UxBadge : public QWidget
{
    Q_OBJECT

public:
    struct Colors {
        QColor fill;
        QColor text; // and icon
    };

    UxBadge(const QString &label, UxTone tone, UxIcon icon = UxIcon::None, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    UxTone tone() const { return m_tone; }
    void setTone(UxTone tone);

    static Colors palette(UxTone tone, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    UxTone m_tone;
    UxIcon m_icon;
};
