#pragma once

#include <QWidget>

class AppState;

// The page of section prescriptions, in its frame; its content comes with its own area.
class PrescriptionsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PrescriptionsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الوصفات الطبية"); }
};
