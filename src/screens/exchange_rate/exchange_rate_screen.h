#pragma once

#include <QWidget>

class AppState;

// The page of section exchangeRate, in its frame; its content comes with its own area.
class ExchangeRateScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ExchangeRateScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("سعر الصرف والعملة"); }
};
