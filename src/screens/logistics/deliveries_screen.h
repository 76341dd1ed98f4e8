#pragma once

#include <QWidget>

class AppState;

// The page of section deliveries, in its frame; its content comes with its own area.
class DeliveriesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DeliveriesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("التوصيلات"); }
};
