#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>
#include <QLabel>

AdaptiveScaffold::AdaptiveScaffold(AppState &state, AppSection section, QString title, QWidget *body,
                                   QList<QWidget *> actions, QWidget *floatingActionButton, QWidget *parent)
    : QWidget(parent), m_state(state), m_section(section), m_title(std::move(title)), m_body(body)
{
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    auto *titleLabel = new QLabel(m_title, bar);
    titleLabel->setTextFormat(Qt::PlainText);
    barLayout->addWidget(titleLabel);
    barLayout->addStretch();
    for (QWidget *action : actions)
        barLayout->addWidget(action);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    if (floatingActionButton)
        floatingActionButton->setParent(this);
}

AdaptiveScaffold::~AdaptiveScaffold() = default;
