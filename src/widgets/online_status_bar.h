#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kit {
class Spinner;
} // namespace kit

// The thin strip at the top of a page that says whether the program is online, offline or
// synchronising: a spinner while syncing, a dot that pulses while offline and stays still while
// online, then the message or the state's own text. Its colour follows what it says: red for a message
// that says a sync failed, else by the state. Its colours do not follow the theme. The page feeds it
// from the application state.
class OnlineStatusBar : public QWidget
{
    Q_OBJECT

public:
    struct Palette {
        QColor fill;
        QColor foreground;
    };

    OnlineStatusBar(bool online, bool syncing, std::optional<QString> message = std::nullopt, bool failed = false,
        QWidget *parent = nullptr);
    ~OnlineStatusBar() override;

    // `failed`: the message says that a sync failed.
    void setState(bool online, bool syncing, std::optional<QString> message, bool failed = false);
    bool online() const { return m_online; }
    bool syncing() const { return m_syncing; }
    std::optional<QString> message() const { return m_message; }
    bool failed() const { return m_failed; }

    // True while something on the strip moves (the spinner or the pulsing dot).
    bool animating() const;
    // The text shown now: the message when set, else the state's own text.
    QString text() const;
    Palette palette() const;
    static Palette palette(bool online, bool syncing, bool failed = false);
    static QString defaultText(bool online, bool syncing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    bool m_online;
    bool m_syncing;
    std::optional<QString> m_message;
    bool m_failed;
    kit::Spinner *m_spinner;
    QWidget *m_dot;
};
