/*
 * Paints a one-line sync status strip and drives the mark at its leading edge. The constructor and
 * setState store four values, and refresh pushes them into the spinner or the dot, the accessible
 * name, the tooltip and the size hint. Fill and text are not stored: paintEvent asks palette() and
 * text() again each time, so the stored values are the single source of what shows. The dot
 * decides by itself when its animation may run, from its pulsing flag and its visibility.
 */
#include "widgets/online_status_bar.h"

#include "theme/app_theme.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

using namespace kit;

namespace {
constexpr int kHeight = 28;
constexpr int kInset = 12;
constexpr int kGap = 8;
constexpr int kMark = 12; // the spinner's box; the dot is centred in the same box
constexpr int kDot = 6;
constexpr int kPulseMs = 1800;

// A 6-pixel dot whose opacity goes from 1 to 0.35 and back while it pulses and it is shown; steady
// otherwise, so a page at rest repaints nothing.
class PulseDot final : public QWidget
{
public:
    explicit PulseDot(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kMark, kMark);
        m_ctl = new QVariantAnimation(this);
        m_ctl->setStartValue(1.0);
        m_ctl->setKeyValueAt(0.5, 0.35);
        m_ctl->setEndValue(1.0);
        // One loop is a full fade out and back: 1.0 at 0 ms, 0.35 at 1800 ms, 1.0 at 3600 ms.
        // Equal end values keep the endless loop from jumping.
        m_ctl->setDuration(2 * kPulseMs);
        m_ctl->setLoopCount(-1);
        connect(m_ctl, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = value.toDouble();
            update();
        });
    }

    void setPulsing(bool pulsing)
    {
        m_pulsing = pulsing;
        follow();
    }
    bool animating() const { return m_ctl->state() == QAbstractAnimation::Running; }

    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

protected:
    // Showing and hiding re-evaluate the animation, so a pulse requested while the dot is hidden
    // starts once it appears.
    void showEvent(QShowEvent *) override { follow(); }
    void hideEvent(QHideEvent *) override { follow(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor colour = m_colour;
        // The pulse scales the colour's own alpha instead of replacing it.
        colour.setAlphaF(colour.alphaF() * m_opacity);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF((width() - kDot) / 2.0, (height() - kDot) / 2.0, kDot, kDot));
    }

private:
    // Starts or stops only on a real change, so repeated calls do not restart a running pulse from
    // its beginning.
    void follow()
    {
        const bool run = m_pulsing && isVisible();
        if (run && !animating()) {
            m_ctl->start();
        } else if (!run && animating()) {
            m_ctl->stop();
            // Stopping leaves the last animated opacity in place, perhaps 0.6; without this reset
            // a steady dot would stay faded.
            m_opacity = 1.0;
            update();
        }
    }

    QVariantAnimation *m_ctl;
    QColor m_colour;
    double m_opacity = 1.0;
    bool m_pulsing = false;
};
} // namespace

OnlineStatusBar::OnlineStatusBar(
    bool online, bool syncing, std::optional<QString> message, bool failed, QWidget *parent)
    : QWidget(parent), m_online(online), m_syncing(syncing), m_message(std::move(message)), m_failed(failed)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner = new Spinner(kMark, 1.5, QColor(), this);
    m_dot = new PulseDot(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->setSpacing(0);
    // Spinner and dot share one place: refresh hides one of them, and a hidden widget takes no
    // room in the layout.
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Must come last, as refresh dereferences both marks.
    refresh();
}

OnlineStatusBar::~OnlineStatusBar() = default;

void OnlineStatusBar::setState(bool online, bool syncing, std::optional<QString> message, bool failed)
{
    if (online == m_online && syncing == m_syncing && message == m_message && failed == m_failed)
        return;
    m_online = online;
    m_syncing = syncing;
    m_message = std::move(message);
    m_failed = failed;
    refresh();
}

QString OnlineStatusBar::text() const
{
    // A message that is set but empty still wins over the default text.
    return m_message ? *m_message : defaultText(m_online, m_syncing);
}

OnlineStatusBar::Palette OnlineStatusBar::palette() const
{
    // The failed flag counts only together with a message; without one the colour follows the
    // state.
    return palette(m_online, m_syncing, m_failed && m_message.has_value());
}

// The order of the tests is the priority: failed, syncing, online, offline. Online while syncing
// is therefore blue, not green.
OnlineStatusBar::Palette OnlineStatusBar::palette(bool online, bool syncing, bool failed)
{
    using namespace UxColors;
    if (failed)
        return { uxOpacity(red, 0.12), QColor::fromRgba(red) };
    if (syncing)
        return { uxOpacity(blue, 0.12), QColor::fromRgba(blue) };
    if (online)
        return { uxOpacity(green, 0.15), QColor::fromRgba(green) };
    return { uxOpacity(amber, 0.15), QColor::fromRgba(amber) };
}

QString OnlineStatusBar::defaultText(bool online, bool syncing)
{
    if (syncing)
        return QStringLiteral("جارٍ المزامنة...");
    if (online)
        return QStringLiteral("متصل · المزامنة فورية");
    return QStringLiteral("وضع غير متصل · سيتم المزامنة لاحقاً");
}

bool OnlineStatusBar::animating() const
{
    return (m_syncing && m_spinner->isVisible()) || static_cast<PulseDot *>(m_dot)->animating();
}

QSize OnlineStatusBar::sizeHint() const
{
    // Must measure with the font paintEvent uses, or text would be elided at the hinted width. The
    // fixed part is 24 + 12 + 8 = 44 pixels.
    return { kInset * 2 + kMark + kGap + uxTextWidth(uxFont(11, QFont::Bold), text()), kHeight };
}

QSize OnlineStatusBar::minimumSizeHint() const
{
    // Leaves the text out, so a long message cannot force the page wider; it is elided instead.
    return { kInset * 2 + kMark, kHeight };
}

void OnlineStatusBar::refresh()
{
    const Palette colours = palette();
    m_spinner->setColour(colours.foreground);
    static_cast<PulseDot *>(m_dot)->setColour(colours.foreground);
    m_spinner->setVisible(m_syncing);
    m_dot->setVisible(!m_syncing);
    // Something is going on only while offline (a sync shows the spinner instead).
    static_cast<PulseDot *>(m_dot)->setPulsing(!m_online);
    // The text is painted, not held in a label, so assistive tools get it from here; the tooltip
    // gives it in full when elided.
    setAccessibleName(text());
    uxSetPlainToolTip(this, text());
    updateGeometry();
    update();
}

void OnlineStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().fill);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFont font = uxFont(11, QFont::Bold);
    painter.setFont(font);
    painter.setPen(palette().foreground);
    // At the minimum width of 36 this would be -8, hence the clamp to 0.
    const int textWidth = std::max(0, width() - 2 * kInset - kMark - kGap);
    // The text box avoids the mark, which the layout mirrors. At width 300 the box is 256 wide,
    // starting at 32 left-to-right and at 12 right-to-left.
    const QRect box(rtl ? kInset : kInset + kMark + kGap, 0, textWidth, height());
    const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, textWidth);
    painter.drawText(box, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine, shown);
}
