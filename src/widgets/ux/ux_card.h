#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kit {

class UxInk;

// The kit's card: a rounded box (radius 20) with a 1-pixel border and a soft shadow, stronger when
// raised. With a tap action the whole card is a button (click, Space, Enter).
//
// The shadow falls outside the card, so the card's parent paints it, under its cards, from one
// blurred corner piece made once per look: nothing is rendered off screen or blurred again when a
// card or anything inside it repaints.
class UxCard : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    UxCard(QWidget *child, QMargins padding, std::optional<QColor> color = std::nullopt,
        std::optional<QColor> borderColor = std::nullopt, bool raised = false, Action onTap = {},
        QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Replaces the content; the old one is deleted.
    void setChild(QWidget *child);
    QMargins padding() const;
    void setColor(std::optional<QColor> color);
    void setBorderColor(std::optional<QColor> borderColor);
    void setRaised(bool raised);
    bool raised() const { return m_raised; }
    void setOnTap(Action onTap);

    // The fill and border drawn now.
    QColor fillColor() const;
    QColor borderColorNow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class UxCardShadows;
    // Where the shadow of a card at `geometry` (in its parent) falls, blur included.
    QRect shadowRect(const QRect &geometry) const;
    void repaintShadow(const QRect &geometry);

    QWidget *m_child = nullptr;
    QVBoxLayout *m_layout;
    std::optional<QColor> m_color;
    std::optional<QColor> m_borderColor;
    bool m_raised;
    Action m_onTap;
    bool m_pressed = false;
    UxInk *m_ink;
};

} // namespace kit
