#include "widgets/navigator.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

// One dialog or sheet: a dimmed backdrop over the whole window with the content's card on it.
class OverlayFrame : public QWidget
{
public:
    OverlayFrame(QWidget *content, bool sheet, OverlayOptions options, QWidget *parent)
        : QWidget(parent), m_sheet(sheet), m_options(options)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        m_card = new QFrame(this);
        m_card->setObjectName(sheet ? QStringLiteral("overlaySheet") : QStringLiteral("overlayCard"));
        m_card->setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(m_card);
        layout->setContentsMargins(sheet ? 20 : 22, sheet ? 14 : 20, sheet ? 20 : 22, 20);
        layout->setSpacing(0);
        if (sheet) {
            auto *handle = new QFrame(m_card);
            handle->setFixedSize(36, 4);
            handle->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.45); border-radius: 2px;"));
            layout->addWidget(handle, 0, Qt::AlignHCenter);
            layout->addSpacing(12);
        }
        layout->addWidget(content);
        m_card->installEventFilter(this);
    }

    bool dismissible() const { return m_options.dismissible; }
    std::function<void()> onDismiss;

    void place()
    {
        setGeometry(parentWidget()->rect());
        const int margin = 16;
        const int width = std::min(m_options.maxWidth, std::max(0, this->width() - 2 * margin));
        m_card->setFixedWidth(m_sheet ? std::min(std::max(m_options.maxWidth, 640), this->width()) : width);
        const int forWidth = m_card->layout()->heightForWidth(m_card->width());
        const int hint = forWidth > 0 ? forWidth : m_card->layout()->sizeHint().height();
        if (m_sheet) {
            const int height = std::min(hint, int(this->height() * 0.9));
            m_card->setFixedHeight(height);
            m_card->move((this->width() - m_card->width()) / 2, this->height() - height);
        } else {
            const int height = std::min(hint, this->height() - 2 * margin);
            m_card->setFixedHeight(height);
            m_card->move((this->width() - m_card->width()) / 2, (this->height() - height) / 2);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 115));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            if (m_options.dismissible && onDismiss)
                onDismiss();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!m_card->geometry().contains(event->position().toPoint()) && m_options.dismissible && onDismiss)
            onDismiss();
        event->accept();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content grew or shrank: fit the card to it again.
        if (watched == m_card && event->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }

private:
    bool m_sheet;
    OverlayOptions m_options;
    QFrame *m_card;
};

RootNavigator::RootNavigator(RootFactory rootFactory, QWidget *parent)
    : QWidget(parent), m_rootFactory(std::move(rootFactory)), m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_snackBar = new QFrame(this);
    m_snackBar->setObjectName(QStringLiteral("snackBar"));
    m_snackBar->setAttribute(Qt::WA_StyledBackground);
    auto *snackLayout = new QHBoxLayout(m_snackBar);
    snackLayout->setContentsMargins(16, 12, 16, 12);
    m_snackLabel = new QLabel(m_snackBar);
    m_snackLabel->setTextFormat(Qt::PlainText);
    m_snackLabel->setWordWrap(true);
    snackLayout->addWidget(m_snackLabel);
    m_snackBar->hide();
    m_snackTimer = new QTimer(this);
    m_snackTimer->setSingleShot(true);
    m_snackTimer->setInterval(4000);
    connect(m_snackTimer, &QTimer::timeout, this, &RootNavigator::nextSnack);

    rootNavigatorKey().attach(this);
    if (m_rootFactory)
        push(m_rootFactory());
}

RootNavigator::~RootNavigator()
{
    rootNavigatorKey().detach(this);
    // Whoever still waits on a route learns that it closed without a result.
    for (auto &overlay : m_overlays) {
        if (overlay.content)
            disconnect(overlay.content, nullptr, this, nullptr);
        overlay.completer.complete(QVariant());
    }
    for (auto &page : m_pages) {
        if (page.widget)
            disconnect(page.widget, nullptr, this, nullptr);
        page.completer.complete(QVariant());
    }
    m_overlays.clear();
    m_pages.clear();
}

RootNavigator *RootNavigator::instance()
{
    return dynamic_cast<RootNavigator *>(rootNavigatorKey().currentState());
}

SharedFuture<QVariant> RootNavigator::push(QWidget *page)
{
    PageRoute route{page, {}};
    auto future = route.completer.future();
    m_pages.append(route);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    connect(page, &QObject::destroyed, this, [this](QObject *gone) {
        for (int i = 0; i < m_pages.size(); ++i) {
            if (m_pages[i].widget.isNull() || m_pages[i].widget == gone) {
                m_pages[i].completer.complete(QVariant());
                m_pages.removeAt(i);
                if (!m_pages.isEmpty())
                    m_stack->setCurrentWidget(m_pages.last().widget);
                emit pagesChanged();
                return;
            }
        }
    });
    emit pagesChanged();
    return future;
}

void RootNavigator::replace(QWidget *page)
{
    closeAllOverlays();
    if (m_pages.isEmpty()) {
        push(page);
        return;
    }
    PageRoute old = m_pages.takeLast();
    push(page);
    old.completer.complete(QVariant());
    removePage(old.widget);
}

bool RootNavigator::pop(const QVariant &result)
{
    if (m_pages.size() <= 1)
        return false;
    return closePageAt(int(m_pages.size()) - 1, result);
}

bool RootNavigator::closePageAt(int index, const QVariant &result)
{
    if (index < 0 || index >= m_pages.size() || m_pages.size() <= 1)
        return false;
    PageRoute route = m_pages.takeAt(index);
    m_stack->setCurrentWidget(m_pages.last().widget);
    route.completer.complete(result);
    removePage(route.widget);
    emit pagesChanged();
    return true;
}

void RootNavigator::removePage(QWidget *page)
{
    if (!page)
        return;
    disconnect(page, &QObject::destroyed, this, nullptr);
    m_stack->removeWidget(page);
    page->hide();
    page->deleteLater();
}

void RootNavigator::resetToRoot()
{
    closeAllOverlays();
    const QList<PageRoute> old = m_pages;
    m_pages.clear();
    if (m_rootFactory)
        push(m_rootFactory());
    for (const PageRoute &route : old) {
        Completer<QVariant> completer = route.completer;
        completer.complete(QVariant());
        removePage(route.widget);
    }
    emit pagesChanged();
}

QWidget *RootNavigator::topPage() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.last().widget.data();
}

QList<QWidget *> RootNavigator::pages() const
{
    QList<QWidget *> result;
    for (const PageRoute &route : m_pages)
        result.append(route.widget.data());
    return result;
}

SharedFuture<QVariant> RootNavigator::showDialog(QWidget *content, OverlayOptions options)
{
    return showOverlay(content, false, options);
}

SharedFuture<QVariant> RootNavigator::showBottomSheet(QWidget *content, OverlayOptions options)
{
    return showOverlay(content, true, options);
}

SharedFuture<QVariant> RootNavigator::showOverlay(QWidget *content, bool sheet, OverlayOptions options)
{
    auto *frame = new OverlayFrame(content, sheet, options, this);
    OverlayRoute route{frame, content, {}, QApplication::focusWidget()};
    auto future = route.completer.future();
    frame->onDismiss = [this, content] {
        for (int i = 0; i < m_overlays.size(); ++i) {
            if (m_overlays[i].content == content) {
                closeOverlayAt(i, QVariant());
                return;
            }
        }
    };
    connect(content, &QObject::destroyed, this, &RootNavigator::onOverlayDestroyed);
    m_overlays.append(route);
    updateInteractivity();
    frame->place();
    frame->show();
    frame->raise();
    m_snackBar->raise();
    // Focus the first control of the overlay so Tab stays inside it.
    content->setFocus(Qt::OtherFocusReason);
    if (!content->hasFocus() || content->focusPolicy() == Qt::NoFocus) {
        if (QWidget *first = content->nextInFocusChain(); first && content->isAncestorOf(first))
            first->setFocus(Qt::TabFocusReason);
        else
            frame->setFocus();
    }
    emit overlaysChanged();
    return future;
}

void RootNavigator::onOverlayDestroyed(QObject *content)
{
    for (int i = 0; i < m_overlays.size(); ++i) {
        if (m_overlays[i].content.isNull() || m_overlays[i].content == content) {
            OverlayRoute route = m_overlays.takeAt(i);
            route.completer.complete(QVariant());
            if (route.frame)
                route.frame->deleteLater();
            updateInteractivity();
            emit overlaysChanged();
            return;
        }
    }
}

bool RootNavigator::closeOverlayAt(int index, const QVariant &result)
{
    if (index < 0 || index >= m_overlays.size())
        return false;
    OverlayRoute route = m_overlays.takeAt(index);
    if (route.content)
        disconnect(route.content, &QObject::destroyed, this, nullptr);
    if (route.frame) {
        route.frame->hide();
        route.frame->deleteLater();
    }
    updateInteractivity();
    if (m_overlays.isEmpty() && route.focusBefore)
        route.focusBefore->setFocus(Qt::OtherFocusReason);
    route.completer.complete(result);
    emit overlaysChanged();
    return true;
}

void RootNavigator::closeAllOverlays()
{
    while (!m_overlays.isEmpty())
        closeOverlayAt(int(m_overlays.size()) - 1, QVariant());
}

QWidget *RootNavigator::topOverlay() const
{
    return m_overlays.isEmpty() ? nullptr : m_overlays.last().content.data();
}

bool RootNavigator::close(QWidget *widget, const QVariant &result)
{
    RootNavigator *navigator = instance();
    if (!navigator || !widget)
        return false;
    for (int i = int(navigator->m_overlays.size()) - 1; i >= 0; --i) {
        QWidget *content = navigator->m_overlays[i].content;
        if (content && (content == widget || content->isAncestorOf(widget)))
            return navigator->closeOverlayAt(i, result);
    }
    for (int i = int(navigator->m_pages.size()) - 1; i >= 0; --i) {
        QWidget *page = navigator->m_pages[i].widget;
        if (page && (page == widget || page->isAncestorOf(widget)))
            return navigator->closePageAt(i, result);
    }
    return false;
}

void RootNavigator::updateInteractivity()
{
    // Only the overlay on top takes input; pages and older overlays, with their shortcuts, wait.
    m_stack->setEnabled(m_overlays.isEmpty());
    for (int i = 0; i < m_overlays.size(); ++i) {
        if (m_overlays[i].frame)
            m_overlays[i].frame->setEnabled(i == m_overlays.size() - 1);
    }
}

void RootNavigator::showSnackBar(const QString &text)
{
    m_snackQueue.enqueue(text);
    if (!m_snackTimer->isActive())
        nextSnack();
}

void RootNavigator::nextSnack()
{
    if (m_snackQueue.isEmpty()) {
        m_snackBar->hide();
        m_snackLabel->clear();
        return;
    }
    m_snackLabel->setText(m_snackQueue.dequeue());
    layoutSnackBar();
    m_snackBar->show();
    m_snackBar->raise();
    m_snackTimer->start();
}

QString RootNavigator::currentSnackBarText() const
{
    return m_snackBar->isVisible() ? m_snackLabel->text() : QString();
}

void RootNavigator::layoutSnackBar()
{
    const int width = std::min(560, std::max(120, this->width() - 32));
    m_snackBar->setFixedWidth(width);
    m_snackBar->adjustSize();
    m_snackBar->move((this->width() - width) / 2, this->height() - m_snackBar->height() - 16);
}

void RootNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const OverlayRoute &overlay : m_overlays) {
        if (overlay.frame)
            overlay.frame->place();
    }
    if (m_snackBar->isVisible())
        layoutSnackBar();
}
