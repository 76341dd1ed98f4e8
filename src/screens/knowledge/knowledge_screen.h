#pragma once

#include <QWidget>

class AppState;

// The page of section knowledge, in its frame; its content comes with its own area.
class KnowledgeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit KnowledgeScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("قاعدة المعرفة"); }
};
