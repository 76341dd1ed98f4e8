/*
 * Sorts window widths into four size classes and lets widgets react when the class changes.
 * Breakpoints::of() measures the window around a widget, not the widget itself, and forWidth()
 * grades that width. BreakpointWatcher listens to the watched widget and to its current window,
 * and signals only when the class differs from the one it holds. ContentWidth relies on such a
 * watcher to cap its child, while AutoHeightGrid arranges its cells by column count alone.
 */
#include "utils/responsive.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>

#include <cmath>

QMargins pageMargins(BreakpointSize size)
{
    switch (size) {
    case BreakpointSize::mobile:
        return { 16, 16, 16, 16 };
    case BreakpointSize::mobileWide:
        return { 20, 20, 20, 20 };
    case BreakpointSize::tablet:
        return { 24, 24, 24, 24 };
    case BreakpointSize::desktop:
        return { 32, 24, 32, 24 };
    }
    return { 16, 16, 16, 16 };
}

QString breakpointSizeText(BreakpointSize size)
{
    switch (size) {
    case BreakpointSize::mobile:
        return QStringLiteral("BreakpointSize.mobile");
    case BreakpointSize::mobileWide:
        return QStringLiteral("BreakpointSize.mobileWide");
    case BreakpointSize::tablet:
        return QStringLiteral("BreakpointSize.tablet");
    case BreakpointSize::desktop:
        // Shares the return below, so a value outside the enum also reads as desktop.
        break;
    }
    return QStringLiteral("BreakpointSize.desktop");
}

Breakpoints Breakpoints::forWidth(qreal logicalWidth)
{
    if (std::isnan(logicalWidth))
        return Breakpoints(BreakpointSize::desktop);
    // Each limit belongs to the wider class: 599.5 is mobile, 600 mobileWide, 840 tablet and 1200
    // desktop.
    if (logicalWidth < kMobileWide)
        return Breakpoints(BreakpointSize::mobile);
    if (logicalWidth < kTablet)
        return Breakpoints(BreakpointSize::mobileWide);
    if (logicalWidth < kDesktop)
        return Breakpoints(BreakpointSize::tablet);
    return Breakpoints(BreakpointSize::desktop);
}

Breakpoints Breakpoints::of(const QWidget *context)
{
    if (!context)
        return Breakpoints(BreakpointSize::desktop);
    return forWidth(context->window()->width());
}

// The watched widget becomes the parent, so the watcher dies with it; it must not be null. The
// first size class is not signalled, and the owner reads it from size().
BreakpointWatcher::BreakpointWatcher(QWidget *watched)
    : QObject(watched), m_watched(watched), m_size(Breakpoints::of(watched).size())
{
    m_watched->installEventFilter(this);
    follow();
}

void BreakpointWatcher::follow()
{
    QWidget *window = m_watched->window();
    if (window == m_window)
        return;
    // A destroyed window has already cleared the pointer. When the old window was the watched
    // widget itself, its filter has to stay, as it delivers the later ParentChange events.
    if (m_window && m_window != m_watched)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window != m_watched)
        m_window->installEventFilter(this);
}

bool BreakpointWatcher::eventFilter(QObject *object, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (object == m_watched) {
            follow();
            // The new window may be of another class without any resize, so the move itself needs
            // a check.
            check();
        }
        break;
    case QEvent::Resize:
    case QEvent::Show:
        // The watched widget's own resizes pass through this filter too, but only the window's
        // width decides the class.
        if (object == m_window)
            check();
        break;
    default:
        break;
    }
    return QObject::eventFilter(object, event);
}

void BreakpointWatcher::check()
{
    const BreakpointSize now = Breakpoints::of(m_watched).size();
    if (now == m_size)
        return;
    // Stored before the signal, so a slot that reads size() or resizes the window already meets
    // the new value.
    m_size = now;
    emit sizeChanged(now);
}

ContentWidth::ContentWidth(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The side stretches have factor 0, so the child takes the whole width until it reaches its
    // maximum; the surplus then goes to both sides and centres it.
    row->addStretch(0);
    row->addWidget(child, 1);
    row->addStretch(0);
    auto *watcher = new BreakpointWatcher(this);
    connect(watcher, &BreakpointWatcher::sizeChanged, this, &ContentWidth::apply);
    // The watcher reports changes only, so the starting class is applied by hand.
    apply(watcher->size());
}

void ContentWidth::apply(BreakpointSize size)
{
    m_child->setMaximumWidth(size == BreakpointSize::desktop ? kMaxWidth : QWIDGETSIZE_MAX);
}

AutoHeightGrid::AutoHeightGrid(int columns, QList<QWidget *> children, QWidget *parent)
    : QWidget(parent), m_columns(std::max(columns, 1)), m_children(std::move(children))
{
    // A column of minimal height stretched across the width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Without children m_grid stays null, which cellAt() and the size hints test for.
    if (m_children.isEmpty())
        return;
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(kGap);
    m_grid->setVerticalSpacing(kGap);
    // Five children in three columns make 2 rows and 6 cells; the sixth is a filler at row 1,
    // column 2.
    const int count = rows() * m_columns;
    for (int i = 0; i < count; ++i) {
        QWidget *cell = i < m_children.size() ? m_children[i] : new QWidget(this);
        if (i >= m_children.size())
            cell->setObjectName(QStringLiteral("autoHeightGridFiller"));
        // Every cell takes the height of its row's tallest cell.
        QSizePolicy policy = cell->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Preferred);
        // The cells' own width hints are ignored, so the equal column stretches alone share out
        // the width.
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        cell->setSizePolicy(policy);
        m_grid->addWidget(cell, i / m_columns, i % m_columns);
    }
    for (int column = 0; column < m_columns; ++column)
        m_grid->setColumnStretch(column, 1);
}

int AutoHeightGrid::rows() const
{
    // Division rounded up: (5 + 3 - 1) / 3 = 2.
    return int((m_children.size() + m_columns - 1) / m_columns);
}

QWidget *AutoHeightGrid::cellAt(int row, int column) const
{
    if (!m_grid)
        return nullptr;
    QLayoutItem *item = m_grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

QSize AutoHeightGrid::sizeHint() const
{
    // A widget without a layout has an invalid size hint, so an empty grid asks for zero room
    // explicitly.
    return m_grid ? QWidget::sizeHint() : QSize(0, 0);
}

QSize AutoHeightGrid::minimumSizeHint() const
{
    return m_grid ? QWidget::minimumSizeHint() : QSize(0, 0);
}
