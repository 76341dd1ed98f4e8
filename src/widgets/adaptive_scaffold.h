#pragma once

#include "widgets/app_drawer.h"

#include <QList>
#include <QWidget>

class AppState;

// The page frame of every section screen. On a phone-sized window: a top app bar with the title and
// the actions, and the navigation drawer. Wider: the side rail, a divider and a flat top bar above
// the content. The same body widget moves between the two layouts without being rebuilt.
class AdaptiveScaffold : public QWidget
{
    Q_OBJECT

public:
    AdaptiveScaffold(AppState &state, AppSection section, QString title, QWidget *body,
                     QList<QWidget *> actions = {}, QWidget *floatingActionButton = nullptr,
                     QWidget *parent = nullptr);
    ~AdaptiveScaffold() override;

    AppSection section() const { return m_section; }
    QString title() const { return m_title; }
    QWidget *body() const { return m_body; }

private:
    AppState &m_state;
    AppSection m_section;
    QString m_title;
    QWidget *m_body;
};
