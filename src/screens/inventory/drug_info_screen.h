#pragma once

#include <QWidget>

class AppState;

// The page of section drugInfo, in its frame; its content comes with its own area.
class DrugInfoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DrugInfoScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("البيانات الدوائية"); }
};
