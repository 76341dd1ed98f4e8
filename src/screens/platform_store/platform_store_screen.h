#pragma once

#include <QWidget>

class AppState;

// The page of section platformStore, in its frame; its content comes with its own area.
class PlatformStoreScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformStoreScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("متجر المنصة"); }
};
