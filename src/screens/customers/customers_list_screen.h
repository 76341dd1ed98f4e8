#pragma once

#include <QWidget>

class AppState;

// The page of section customers, in its frame; its content comes with its own area.
class CustomersListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CustomersListScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("العملاء"); }
};
