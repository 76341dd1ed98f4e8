#pragma once

#include <QWidget>

class AppState;
class QTabWidget;

// Mass messages the server sends for the shop: a broadcast to a group of customers and a reminder to
// every customer who owes at least a minimum. Each tab previews its run (the server only lists whom it
// would reach) or sends it, and shows the server's summary per customer. The tabs live side by side,
// so switching keeps each one's text, switches, result and a request still running.
class CampaignsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CampaignsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("حملات تواصل"); }
    QTabWidget *tabs() const { return m_tabs; }

signals:
    // A tab's request ended and its outcome is shown.
    void runEnded();

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QTabWidget *m_tabs = nullptr;
};
