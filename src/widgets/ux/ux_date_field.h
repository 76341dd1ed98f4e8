#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

namespace kit {

class UxInk;

// A read-only date field: a floating label, a leading event icon, the date as "2024/03/07" (or
// "غير محدّد"), and at its end a calendar icon, or a small clear button when a clear action is given.
// A click, Space or Enter runs the pick action; the field opens no picker itself.
class UxDateField : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    UxDateField(const QString &label, std::optional<QDateTime> value, Action onPick, Action onClear = {},
        QWidget *parent = nullptr);

    QString label() const { return m_label; }
    std::optional<QDateTime> value() const { return m_value; }
    void setValue(std::optional<QDateTime> value);
    void setOnPick(Action onPick) { m_onPick = std::move(onPick); }
    void setOnClear(Action onClear);

    // What the field shows: year/month/day as the date-time holds them, or "غير محدّد".
    QString displayText() const;
    static QString dayText(const QDateTime &value);
    QToolButton *clearButton() const { return m_clear; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeClear();
    void styleClear();

    QString m_label;
    std::optional<QDateTime> m_value;
    Action m_onPick;
    Action m_onClear;
    QToolButton *m_clear;
    UxInk *m_ink;
    bool m_pressed = false;
};

} // namespace kit
