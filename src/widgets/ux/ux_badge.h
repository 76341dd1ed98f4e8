#pragma once

#include "widgets/ux/ux_icons.h"

#include <QWidget>

namespace kit {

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
    // A badge laid over a picture stands on a black backing of its own under its tint: the tint alone
    // lets the picture through, and a green or gold picture then swallows a green or gold label. On
    // black, the success, info, danger, warning and gold labels read at 4.5:1 or more.
    bool overPicture() const { return m_overPicture; }
    void setOverPicture(bool overPicture);

    static Colors palette(UxTone tone, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    UxTone m_tone;
    UxIcon m_icon;
    bool m_overPicture = false;
};

} // namespace kit
