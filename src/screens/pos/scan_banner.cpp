#include "screens/pos/scan_banner.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace kit;

namespace {

// As long as the camera scanner keeps its answer on screen.
constexpr int kShownMs = 1500;
constexpr int kInset = 16;
// A box as wide as a desktop's grid would be read from one end to the other; it keeps a phone's width.
constexpr int kMostWidth = 520;
// Deeper than the brand's green and red, so the white text keeps a contrast of 4.5:1 or more.
constexpr QRgb kAddedGreen = 0xFF15803D;
constexpr QRgb kRefusedRed = 0xFFC0283C;

} // namespace

ScanBanner::ScanBanner(QWidget *host) : QFrame(host), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("scanBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(18, 18);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("scanBannerText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(uxFont(13, QFont::Bold));
    m_text->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_text, 1);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 66));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kShownMs);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
    hide();
}

void ScanBanner::showFeedback(const ScanFeedback &feedback)
{
    if (std::exchange(m_ok, feedback.ok) != feedback.ok || m_icon->pixmap().isNull())
        m_icon->setPixmap(Icons::pixmap(feedback.ok ? QStringLiteral("check_circle") : QStringLiteral("error"),
            QColor(Qt::white), 18, devicePixelRatioF()));
    m_text->setText(feedback.message);
    place();
    show();
    raise();
    m_timer->start();
}

QColor ScanBanner::colour() const
{
    return QColor::fromRgba(m_ok ? kAddedGreen : kRefusedRed);
}

QString ScanBanner::text() const
{
    return m_text->text();
}

void ScanBanner::paintEvent(QPaintEvent *)
{
    // Painted rather than styled: a sheet set for each answer would restyle the box every scan.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

bool ScanBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

void ScanBanner::place()
{
    const QWidget *host = parentWidget();
    const int width = std::min(host->width() - 2 * kInset, kMostWidth);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, kInset, width, height);
}
