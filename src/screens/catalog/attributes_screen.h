#pragma once

#include <QWidget>

class AppState;

// The page of section attributes, in its frame; its content comes with its own area.
class AttributesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AttributesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("السمات"); }
};
