#pragma once

#include <QWidget>

class AppState;

// The page of section cashSession, in its frame; its content comes with its own area.
class CashSessionScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CashSessionScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("صندوق النقدية"); }
};
