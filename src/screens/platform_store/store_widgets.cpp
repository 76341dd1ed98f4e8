/*
 * Builds the small shared parts of the store's pages: the frame with its top bar, cards, dividers,
 * icons, step buttons, snack messages and the gold colour. Most are functions that create a widget
 * under the given parent and hand it back, leaving the caller to place it.
 */
#include "screens/platform_store/store_widgets.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/navigator.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using namespace kit;

namespace {
constexpr int kBar = 56;

class StepButton final : public QToolButton
{
public:
    StepButton(QString icon, QWidget *parent) : QToolButton(parent), m_icon(std::move(icon))
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // Paints the whole button without calling the base class, so no native tool button frame
    // appears. Hover only strengthens the gold fill, and a disabled button is told apart by its
    // muted icon.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(UxColors::gold, underMouse() ? 0.30 : 0.18));
        painter.drawRoundedRect(rect(), 8, 8);
        const QColor ink = isEnabled() ? storeGold() : uxMutedText();
        // A margin of 8 on each side of the 36 pixel button leaves exactly the 20 pixels the icon
        // is drawn at.
        painter.drawPixmap(rect().adjusted(8, 8, -8, -8), Icons::pixmap(m_icon, ink, 20, devicePixelRatioF()));
        if (hasFocus())
            uxPaintFocusRing(painter, this, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    }

private:
    QString m_icon;
};
} // namespace

// Stacks the bar above the body, which takes all the remaining height. Adding body and barAction
// to the layouts makes them children of the page and the bar; barAction may be null.
void storePageFrame(QWidget *page, const QString &title, QWidget *body, QWidget *barAction)
{
    page->setAutoFillBackground(true);
    auto *outer = bareColumn(page, 0);
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("storePageBar"));
    // A plain QWidget needs this attribute to paint a style sheet background. The rule names the
    // bar's object, so its children don't take on the background.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("#storePageBar { background: %1; }").arg(QColor::fromRgba(UxColors::navy).name()));
    bar->setFixedHeight(kBar);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(8);
    // "arrow_forward" points to the reading start under right to left.
    auto *back = new BarIconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), QColor(Qt::white), bar);
    back->setObjectName(QStringLiteral("back"));
    // With the page as context, the connection ends when the page is destroyed.
    QObject::connect(back, &QAbstractButton::clicked, page, [page] { RootNavigator::close(page); });
    row->addWidget(back);
    QLabel *heading = plainLabel(title, 18, QFont::ExtraBold, bar, { .colour = Qt::white, .alignment = kStoreLine });
    heading->setObjectName(QStringLiteral("pageTitle"));
    // The stretch gives the title the spare width and pushes barAction to the far end.
    row->addWidget(heading, 1);
    if (barAction)
        row->addWidget(barAction);
    outer->addWidget(bar);
    outer->addWidget(body, 1);
}

QWidget *storeCard(QWidget *child, QWidget *parent, int padding)
{
    return new UxCard(
        child, QMargins(padding, padding, padding, padding), std::nullopt, std::nullopt, false, {}, parent);
}

QWidget *storeDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(uxLine().name()));
    return line;
}

QLabel *storeIcon(const QString &name, const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    // Rendered for the parent's screen density, or at double density when there is no parent to
    // ask.
    label->setPixmap(Icons::pixmap(name, colour, size, parent ? parent->devicePixelRatioF() : 2.0));
    return label;
}

QAbstractButton *storeStepButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new StepButton(icon, parent);
    // The button has only an icon, so the tip also serves as its name for screen readers.
    button->setAccessibleName(tip);
    uxSetPlainToolTip(button, tip);
    return button;
}

void storeSnack(const QWidget *context, const QString &text)
{
    // Without a navigator around the context, the message is dropped silently.
    if (RootNavigator *navigator = RootNavigator::of(context))
        navigator->showSnackBar(text);
}

QColor storeGold()
{
    // Chosen again at each call, so callers that paint should ask for it while painting and not
    // store it.
    return uxByTheme(UxColors::deepGold, UxColors::lightGold);
}
