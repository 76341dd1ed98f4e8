#pragma once

#include <QWidget>

class AppState;

// The page of section batches, in its frame; its content comes with its own area.
class BatchesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit BatchesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الدفعات والصلاحية"); }
};
