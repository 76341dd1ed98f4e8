/*
 * Shows a full page that scans barcodes from a camera, either for one code or as a running list
 * that can be sold from. Camera frames go to the preview and to the detector; its texts come back
 * to onDetect(), which confirms a code and then closes the page with it or hands it to the opening
 * screen's callback. The callbacks' answers change the counts, the rows and the banner, and
 * refresh() and rebuildList() carry that state to the widgets. The two functions at the end open
 * the page and wait until it closes.
 */
#include "widgets/scanner/barcode_scanner.h"

#include "state/app_state.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/scanner/barcode_detector.h"
#include "widgets/scanner/qt_camera_frame_source.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/spinner.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

using namespace kit;

// Anything but "front", an empty or unknown setting included, gives the back camera.
CameraFacing cameraFacingFrom(const QString &setting)
{
    return setting == QLatin1String("front") ? CameraFacing::Front : CameraFacing::Back;
}

// The inverse of cameraFacingFrom(); the two must agree on the words, since switchCamera() stores
// this name and the constructor reads the setting back.
QString cameraFacingName(CameraFacing facing)
{
    return facing == CameraFacing::Front ? QStringLiteral("front") : QStringLiteral("back");
}

namespace {

// How long a code must stay out of sight before it is handed over again.
constexpr qint64 kRepeatGuardMs = 1200;
constexpr int kBannerMs = 1500;

enum class Glyph { Back, Flash, SwitchCamera, Check, CheckCircle, Error, Cart, Bolt, Plus, Minus };

// The page's few icons, drawn as paths so they need no icon set.
QIcon glyphIcon(Glyph glyph, const QColor &colour, int size = 24)
{
    // Twice the pixels at a device pixel ratio of 2 keeps the icon sharp on dense screens: a size
    // of 24 gives 48 by 48 pixels, while the drawing below still counts in 24 units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are given as fractions of the side, so one drawing serves the sizes 16 to 24; the pen
    // is 2 wide at 24.
    const double s = size;
    QPen pen(colour, s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (glyph) {
    case Glyph::Back: // points to the right: "back" in a right-to-left page
        painter.drawLine(QPointF(s * 0.2, s / 2), QPointF(s * 0.8, s / 2));
        painter.drawPolyline(QPolygonF({ { s * 0.55, s * 0.25 }, { s * 0.8, s / 2 }, { s * 0.55, s * 0.75 } }));
        break;
    case Glyph::Flash:
    case Glyph::Bolt: {
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF({ { s * 0.58, s * 0.08 }, { s * 0.22, s * 0.56 }, { s * 0.48, s * 0.56 },
            { s * 0.40, s * 0.92 }, { s * 0.78, s * 0.42 }, { s * 0.52, s * 0.42 } }));
        break;
    }
    case Glyph::SwitchCamera: {
        painter.drawRoundedRect(QRectF(s * 0.12, s * 0.28, s * 0.76, s * 0.52), s * 0.08, s * 0.08);
        // Qt counts arc angles in sixteenths of a degree: the arcs run from 30 to 180 and from 210
        // to 360 degrees, leaving two gaps of 30 degrees in the ring.
        painter.drawArc(QRectF(s * 0.34, s * 0.38, s * 0.32, s * 0.32), 30 * 16, 150 * 16);
        painter.drawArc(QRectF(s * 0.34, s * 0.38, s * 0.32, s * 0.32), 210 * 16, 150 * 16);
        painter.drawLine(QPointF(s * 0.38, s * 0.2), QPointF(s * 0.62, s * 0.2));
        break;
    }
    case Glyph::Check:
        painter.drawPolyline(QPolygonF({ { s * 0.2, s * 0.52 }, { s * 0.42, s * 0.72 }, { s * 0.8, s * 0.3 } }));
        break;
    case Glyph::CheckCircle:
        painter.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        painter.drawPolyline(QPolygonF({ { s * 0.3, s * 0.52 }, { s * 0.45, s * 0.66 }, { s * 0.7, s * 0.38 } }));
        break;
    case Glyph::Error:
        painter.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        painter.drawLine(QPointF(s / 2, s * 0.28), QPointF(s / 2, s * 0.56));
        // The round pen cap turns the point into a dot as wide as the pen.
        painter.drawPoint(QPointF(s / 2, s * 0.7));
        break;
    case Glyph::Cart:
        painter.drawPolyline(QPolygonF({ { s * 0.06, s * 0.18 }, { s * 0.22, s * 0.18 }, { s * 0.32, s * 0.62 },
            { s * 0.8, s * 0.62 }, { s * 0.9, s * 0.3 }, { s * 0.26, s * 0.3 } }));
        painter.drawEllipse(QPointF(s * 0.38, s * 0.8), s * 0.06, s * 0.06);
        painter.drawEllipse(QPointF(s * 0.74, s * 0.8), s * 0.06, s * 0.06);
        break;
    case Glyph::Plus:
        painter.drawLine(QPointF(s / 2, s * 0.22), QPointF(s / 2, s * 0.78));
        [[fallthrough]];
    case Glyph::Minus:
        painter.drawLine(QPointF(s * 0.22, s / 2), QPointF(s * 0.78, s / 2));
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

// The camera image, letterboxed: the whole frame visible, black around it.
class CameraPreview : public QWidget
{
public:
    using QWidget::QWidget;
    // Keeps a shared reference to the image and asks for a repaint; Qt merges several requests
    // made before the next paint, so a fast camera does not queue up paints.
    void setFrame(const QImage &frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_frame.isNull())
            return;
        // A 1920x1080 frame in an 800x800 preview is fitted to 800x450 and starts at y = 175, with
        // black bars above and below.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

// Darkens the body around the scan window and outlines the window in gold; input passes through.
class ScanOverlay : public QWidget
{
public:
    explicit ScanOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The window is a guide for the eye: the detector gets the whole frame, so a code outside
        // the outline is read too.
        const QRectF window = BarcodeScannerScreen::scanWindow(size());
        QPainterPath rounded;
        rounded.addRoundedRect(window, 16, 16);
        QPainterPath shade;
        // With the odd-even rule the area inside both the full rectangle and the rounded window
        // counts twice and stays unfilled, which leaves the clear hole.
        shade.setFillRule(Qt::OddEvenFill);
        shade.addRect(rect());
        shade.addPath(rounded);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shade, QColor(0, 0, 0, 128));
        painter.setPen(QPen(QColor::fromRgba(Brand::gold), 3));
        painter.drawPath(rounded);
    }
};

// One line of text cut with an ellipsis to the width it is given.
class ElidedLabel : public QWidget
{
public:
    ElidedLabel(QString text, QFont font, QColor colour, QWidget *parent = nullptr)
        : QWidget(parent), m_text(std::move(text)), m_colour(std::move(colour))
    {
        setFont(font);
        // The ignored width keeps a long product name from widening its row; the label takes what
        // the layout gives it. The height comes from the minimum set below, as the widget has no
        // size hint of its own.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumHeight(fontMetrics().height());
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_colour);
        // Cut at paint time, so the ellipsis follows a change of width while m_text stays whole.
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), int(Qt::AlignVCenter | Qt::AlignLeading), shown);
    }

private:
    QString m_text;
    QColor m_colour;
};

} // namespace

// A push button with its icon right beside its text, the pair centred (a styled QPushButton sets
// them apart). Its text is also its accessible name.
class IconTextButton : public QPushButton
{
public:
    IconTextButton(const QIcon &icon, const QString &textStyle, QWidget *parent) : QPushButton(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(8);
        // This stretch and the equal one after the parts keep the icon and text together in the
        // middle.
        layout->addStretch(1);
        m_icon = new QLabel(this);
        m_icon->setPixmap(icon.pixmap(20, 20));
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setStyleSheet(textStyle);
        m_spinner = new Spinner(18, 2, QColor::fromRgba(Brand::navy), this);
        m_spinner->hide();
        for (QWidget *part :
            { static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_spinner) }) {
            // Clicks must land on the button itself, not on the labels that cover it.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(part);
        }
        layout->addStretch(1);
    }
    // The text sits in a child label and the button's own text stays empty, so the accessible name
    // has to be set here.
    void setLabel(const QString &text)
    {
        m_text->setText(text);
        setAccessibleName(text);
    }
    // Swaps the icon and text for the spinner. It does not block clicks; refresh() disables the
    // button beside this call.
    void setBusy(bool busy)
    {
        m_icon->setVisible(!busy);
        m_text->setVisible(!busy);
        m_spinner->setVisible(busy);
    }

private:
    QLabel *m_icon;
    QLabel *m_text;
    Spinner *m_spinner;
};

namespace {

// The colour is chosen once, when the button is made: faded white when disabled. A change of state
// therefore needs a new button, which rebuildList() makes.
QToolButton *stepButton(Glyph glyph, bool enabled, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setFixedSize(30, 30);
    button->setIconSize(QSize(16, 16));
    const QColor colour = enabled ? QColor::fromRgba(Brand::lightGold) : QColor(255, 255, 255, 97);
    button->setIcon(glyphIcon(glyph, colour, 16));
    button->setEnabled(enabled);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,36); border: none; "
                                         "border-radius: 8px; }"));
    return button;
}

} // namespace

// The clock, the camera and the facing are read from m_setup, as the parameter has been moved from
// by then; m_setup must stay declared before them in the class. A setup without a clock or camera
// maker falls back to the system clock and the Qt camera.
BarcodeScannerScreen::BarcodeScannerScreen(
    QString title, OnScan onScan, OnScan onDecrement, OnQuickSale onQuickSale, ScannerSetup setup, QWidget *parent)
    : QWidget(parent)
    , m_onScan(std::move(onScan))
    , m_onDecrement(std::move(onDecrement))
    , m_onQuickSale(std::move(onQuickSale))
    , m_setup(std::move(setup))
    , m_clock(m_setup.clock ? m_setup.clock : &Clock::system())
    , m_camera(m_setup.makeCamera ? m_setup.makeCamera() : std::make_unique<QtCameraFrameSource>())
    , m_detector(new BarcodeDetector(this))
    , m_facing(cameraFacingFrom(m_setup.camera))
    , m_bannerTimer(new QTimer(this))
{
    m_bannerTimer->setSingleShot(true);
    m_bannerTimer->setInterval(kBannerMs);
    // Clearing the feedback is what hides the banner: refresh() shows it just while there is one.
    connect(m_bannerTimer, &QTimer::timeout, this, [this] {
        m_feedback.reset();
        refresh();
    });
    // The widgets must exist before the camera is connected and started, since its handlers write
    // to the preview and to the message label.
    buildPage(title);

    connect(m_detector, &BarcodeDetector::detected, this, &BarcodeScannerScreen::onDetect);
    // Every frame goes to both. The detector drops what it cannot keep up with, so the preview
    // stays live during a slow read.
    connect(m_camera.get(), &CameraFrameSource::frameArrived, this, [this](const QImage &frame) {
        static_cast<CameraPreview *>(m_preview)->setFrame(frame);
        m_detector->feed(frame);
    });
    connect(m_camera.get(), &CameraFrameSource::failed, this, [this](const QString &message) {
        m_noCamera->setText(message);
        m_noCamera->show();
    });
    // The page stays open without a camera and says so. The hint is hidden here because refresh()
    // leaves it alone when the page scans a single code.
    if (!m_camera->start(m_facing)) {
        m_noCamera->setText(QStringLiteral("لا توجد كاميرا متاحة على هذا الجهاز"));
        m_noCamera->show();
        m_hint->parentWidget()->hide();
    }
    refresh();
}

// Covers a page destroyed without close(). After close() both are stopped a second time, so a
// camera source must accept stop() when it is already stopped.
BarcodeScannerScreen::~BarcodeScannerScreen()
{
    m_bannerTimer->stop();
    m_camera->stop();
}

// The order of creation is the stacking order in the body: preview, shade, camera message, hint,
// then banner and running panel on top. Moving one changes what covers what.
void BarcodeScannerScreen::buildPage(const QString &title)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildAppBar(title));
    // Escape leaves like the back button, with an empty result that scanBarcode() turns into no
    // code.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { close(QVariant()); });

    // The body's layers share one grid cell; each floats where its alignment puts it.
    auto *body = new QWidget(this);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    m_preview = new CameraPreview(body);
    grid->addWidget(m_preview, 0, 0);
    grid->addWidget(new ScanOverlay(body), 0, 0);
    m_noCamera = plainLabel(QString(), 15, QFont::Bold, body);
    m_noCamera->setAlignment(Qt::AlignCenter);
    m_noCamera->setWordWrap(true);
    m_noCamera->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 700; padding: 24px;"));
    m_noCamera->hide();
    grid->addWidget(m_noCamera, 0, 0, Qt::AlignCenter);
    grid->addWidget(buildHint(body), 0, 0, Qt::AlignBottom);
    // These widgets exist just for continuous scanning; refresh() and rebuildList() return early
    // otherwise, before they touch them.
    if (continuous()) {
        grid->addWidget(buildBanner(body), 0, 0, Qt::AlignTop);
        grid->addWidget(buildRunningPanel(body), 0, 0, Qt::AlignBottom);
    }
    layout->addWidget(body, 1);
}

QWidget *BarcodeScannerScreen::buildAppBar(const QString &title)
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    auto *back = new QToolButton(bar);
    back->setIcon(glyphIcon(Glyph::Back, Qt::white));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("رجوع"));
    connect(back, &QToolButton::clicked, this, [this] { close(QVariant()); });
    auto *titleLabel = plainLabel(title, 16, QFont::Bold, bar);
    // The torch and switch buttons are built whatever the camera offers; refresh() shows or hides
    // them by what it reports.
    m_torchButton = new QToolButton(bar);
    m_torchButton->setIcon(glyphIcon(Glyph::Flash, Qt::white));
    m_torchButton->setIconSize(QSize(24, 24));
    m_torchButton->setToolTip(QStringLiteral("الفلاش"));
    connect(m_torchButton, &QToolButton::clicked, this, [this] { m_camera->toggleTorch(); });
    m_switchButton = new QToolButton(bar);
    m_switchButton->setIcon(glyphIcon(Glyph::SwitchCamera, Qt::white));
    m_switchButton->setIconSize(QSize(24, 24));
    m_switchButton->setToolTip(QStringLiteral("تبديل الكاميرا"));
    connect(m_switchButton, &QToolButton::clicked, this,
        [this] { spawn(switchCamera(), QStringLiteral("camera switch")); });
    barLayout->addWidget(back);
    barLayout->addWidget(titleLabel, 1);
    barLayout->addWidget(m_torchButton);
    barLayout->addWidget(m_switchButton);
    return bar;
}

// The label's holder is what gets shown and hidden, through m_hint->parentWidget(), so the label
// has to stay a direct child of it.
QWidget *BarcodeScannerScreen::buildHint(QWidget *parent)
{
    auto *hintHolder = new QWidget(parent);
    auto *hintLayout = new QVBoxLayout(hintHolder);
    // The larger bottom margin in continuous mode keeps the hint above the button row, which
    // shares the bottom of the cell.
    hintLayout->setContentsMargins(16, 0, 16, continuous() ? 96 : 32);
    m_hint = plainLabel(continuous() ? QStringLiteral("وجّه الباركود نحو الإطار — يُضاف تلقائياً")
                                     : QStringLiteral("ضع الباركود داخل الإطار"),
        14, QFont::DemiBold, hintHolder);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 600;"));
    // A black glow without offset keeps the white text readable over a bright camera image.
    auto *shadow = new QGraphicsDropShadowEffect(m_hint);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 0);
    m_hint->setGraphicsEffect(shadow);
    hintLayout->addWidget(m_hint);
    return hintHolder;
}

// Builds the banner empty; its text, icon and colour come from refresh(). The holder carries the
// page margins and is the widget that is shown or hidden.
QWidget *BarcodeScannerScreen::buildBanner(QWidget *parent)
{
    m_bannerHolder = new QWidget(parent);
    auto *holderLayout = new QVBoxLayout(m_bannerHolder);
    holderLayout->setContentsMargins(16, 16, 16, 0);
    m_banner = new QFrame(m_bannerHolder);
    m_banner->setAttribute(Qt::WA_StyledBackground);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(14, 10, 14, 10);
    bannerLayout->setSpacing(8);
    m_bannerIcon = new QLabel(m_banner);
    m_bannerIcon->setFixedSize(18, 18);
    m_bannerText = plainLabel(QString(), 13, QFont::Bold, m_banner);
    m_bannerText->setWordWrap(true);
    m_bannerText->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: 700;"));
    bannerLayout->addWidget(m_bannerIcon);
    bannerLayout->addWidget(m_bannerText, 1);
    auto *bannerShadow = new QGraphicsDropShadowEffect(m_banner);
    bannerShadow->setColor(QColor(0, 0, 0, 66));
    bannerShadow->setBlurRadius(8);
    bannerShadow->setOffset(0, 2);
    m_banner->setGraphicsEffect(bannerShadow);
    holderLayout->addWidget(m_banner);
    return m_bannerHolder;
}

QWidget *BarcodeScannerScreen::buildRunningPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 0, 12, 12);
    panelLayout->setSpacing(8);
    panelLayout->addWidget(buildRunningList(panel));

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // Gets its label from refresh(), which adds the number of accepted codes.
    m_doneButton = new IconTextButton(glyphIcon(Glyph::Check, Qt::white, 20),
        QStringLiteral("color: white; font-weight: 800; font-size: 14px;"), panel);
    m_doneButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; min-height: 48px; "
                                               "border: 1px solid rgba(255,255,255,138); border-radius: 14px; }"));
    // No result is needed: the accepted codes have already been handed to the callback one by one.
    connect(m_doneButton, &QPushButton::clicked, this, [this] { close(QVariant()); });
    buttons->addWidget(m_doneButton, 1);
    // Without a sale callback the button is not made, hence the check for it in refresh().
    if (m_onQuickSale) {
        m_quickSaleButton = new IconTextButton(glyphIcon(Glyph::Bolt, QColor::fromRgba(Brand::navy), 20),
            QStringLiteral("color: %1; font-weight: 800; font-size: 14px;").arg(QColor::fromRgba(Brand::navy).name()),
            panel);
        m_quickSaleButton->setLabel(QStringLiteral("بيع سريع"));
        connect(m_quickSaleButton, &QPushButton::clicked, this,
            [this] { spawn(runQuickSale(), QStringLiteral("quick sale")); });
        buttons->addWidget(m_quickSaleButton, 1);
    }
    panelLayout->addLayout(buttons);
    return panel;
}

QWidget *BarcodeScannerScreen::buildRunningList(QWidget *parent)
{
    m_listBox = new QFrame(parent);
    m_listBox->setAttribute(Qt::WA_StyledBackground);
    // The style names the box because QLabel is a QFrame too: a plain QFrame rule would give the
    // labels inside the same dark, rounded background.
    m_listBox->setStyleSheet(
        QStringLiteral("QFrame#runningList { background: rgba(0,0,0,140); border-radius: 12px; }"));
    m_listBox->setObjectName(QStringLiteral("runningList"));
    auto *listLayout = new QVBoxLayout(m_listBox);
    listLayout->setContentsMargins(12, 8, 12, 8);
    listLayout->setSpacing(6);
    auto *headingRow = new QHBoxLayout();
    headingRow->setSpacing(6);
    auto *cart = new QLabel(m_listBox);
    cart->setPixmap(glyphIcon(Glyph::Cart, QColor::fromRgba(Brand::gold), 16).pixmap(16, 16));
    m_listHeading = plainLabel(QString(), 12, QFont::ExtraBold, m_listBox);
    m_listHeading->setStyleSheet(QStringLiteral("color: white; font-size: 12px; font-weight: 800;"));
    headingRow->addWidget(cart);
    headingRow->addWidget(m_listHeading, 1);
    listLayout->addLayout(headingRow);
    auto *scroll = new QScrollArea(m_listBox);
    scroll->setWidgetResizable(true);
    // The list grows to 180 pixels and scrolls from there, so it does not cover the whole camera
    // image.
    scroll->setMaximumHeight(180);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rowsWidget = new QWidget(scroll);
    m_rows = new QVBoxLayout(rowsWidget);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    scroll->setWidget(rowsWidget);
    listLayout->addWidget(scroll);
    return m_listBox;
}

// The window is 90% of the width, held between 220 and 520, and 42% of that high, at least 120,
// centred. A 400x800 body gives 360x151.2 at (20, 324.4); a 1000x700 body hits the limit and gives
// 520x218.4 at (240, 240.8). A body narrower than 220 gets a window that runs past its sides.
QRectF BarcodeScannerScreen::scanWindow(QSizeF size)
{
    const double w = std::clamp(0.9 * size.width(), 220.0, 520.0);
    const double h = std::clamp(0.42 * w, 120.0, 240.0);
    return QRectF((size.width() - w) / 2, (size.height() - h) / 2, w, h);
}

// The rows as shown, newest first. m_summary keeps the order in which codes were first accepted,
// so scanning a listed code again raises its count without moving it.
QList<std::pair<QString, int>> BarcodeScannerScreen::runningList() const
{
    QList<std::pair<QString, int>> rows;
    for (auto it = m_summary.crbegin(); it != m_summary.crend(); ++it)
        rows.append({ it->second.label, it->second.count });
    return rows;
}

void BarcodeScannerScreen::onDetect(const QStringList &codes)
{
    // While the quick sale saves, the cart it sells must not change under it.
    if (m_selling)
        return;
    // One code per frame: the first text that is not blank, in the detector's order.
    std::optional<QString> code;
    for (const QString &text : codes) {
        if (const QString trimmed = text.trimmed(); !trimmed.isEmpty()) {
            code = trimmed;
            break;
        }
    }
    // A frame without a code leaves the last code and its count alone, so a blurred frame between
    // two good ones does not undo the first.
    if (!code)
        return;
    // A code counts only when two detections in a row give it: a single misread is ignored.
    if (code == m_lastCode) {
        ++m_repeat;
    } else {
        m_lastCode = code;
        m_repeat = 1;
    }
    // For the reads A, B, A, A the fourth is the first to pass. The count is not reset afterwards,
    // so further reads of A pass here as well and the time guard below has to stop them.
    if (m_repeat < 2)
        return;
    if (!continuous()) {
        // More detections can arrive before the closed page is gone; the flag lets just the first
        // one close it.
        if (!m_popped) {
            m_popped = true;
            close(*code);
        }
        return;
    }
    // The time is stored before the opening screen is asked, so a code held in front of the camera
    // is handed over once, however long the answer takes.
    const QDateTime now = m_clock->now();
    // A code not seen before gives an invalid time, which skips the guard.
    const QDateTime previous = m_lastSeen.value(*code);
    m_lastSeen.insert(*code, now);
    // Since the time is renewed at each confirmed sighting, the guard measures the gap since the
    // last one, not since the last hand-over. Sightings at 0, 1000 and 2000 ms hand the code over
    // once; one at 3300 ms, after a gap of 1300, hands it over again.
    if (previous.isValid() && previous.msecsTo(now) < kRepeatGuardMs)
        return;
    spawn(applyScan(*code), QStringLiteral("scanned code"));
}

// Asks the opening screen about a scanned code and books its answer. Scans of different codes may
// wait here at the same time, so the list is searched after the answer has come.
PageTask<> BarcodeScannerScreen::applyScan(QString code)
{
    // The callback is kept in this frame: a lambda's captures must outlive its coroutine, even when
    // the page goes away meanwhile.
    const OnScan callback = m_onScan;
    auto task = callback(code);
    const ScanFeedback feedback = co_await std::move(task);
    // The desktop has no vibration motor; the answer is shown in the banner only.
    showBanner(feedback.message, feedback.ok);
    if (feedback.ok) {
        ++m_accepted;
        // An accepted code without a label counts in the total but gets no row.
        if (feedback.label) {
            // Rows are matched by code, not by label, so two products of the same name keep
            // separate rows.
            auto row = std::find_if(
                m_summary.begin(), m_summary.end(), [&](const auto &entry) { return entry.first == code; });
            if (row != m_summary.end())
                ++row->second.count;
            else
                m_summary.append({ code, ScanItem { *feedback.label, 1 } });
            rebuildList();
        }
    }
    // showBanner() has refreshed already, but before the total and the list changed; this brings
    // the heading and the buttons up to date.
    refresh();
}

// Handles the plus and minus buttons of a row. One step runs at a time, and the counts change
// after the opening screen has agreed, so a refusal needs no undoing.
PageTask<> BarcodeScannerScreen::adjustQuantity(QString code, int step)
{
    if (!continuous() || m_stepping)
        co_return;
    auto row = std::find_if(m_summary.begin(), m_summary.end(), [&](const auto &entry) { return entry.first == code; });
    if (row == m_summary.end())
        co_return;
    // A minus needs something to take away and a callback to take it with. A plus has no such
    // limit.
    if (step < 0 && (row->second.count <= 0 || !m_onDecrement))
        co_return;
    // Set before the rebuild, which then draws the step buttons of the rows disabled until the
    // answer comes.
    m_stepping = true;
    rebuildList();
    // A plus is the same request as scanning the code once more, but it skips the repeat guard of
    // onDetect().
    const OnScan callback = step < 0 ? m_onDecrement : m_onScan;
    ScanFeedback feedback;
    try {
        auto task = callback(code);
        feedback = co_await std::move(task);
    } catch (...) {
        // Without this a failed callback would leave the step buttons disabled for the rest of the
        // page's life.
        m_stepping = false;
        rebuildList();
        throw;
    }
    m_stepping = false;
    // Searched again because a scan accepted during the wait may have appended to the list, which
    // can invalidate the earlier iterator.
    row = std::find_if(m_summary.begin(), m_summary.end(), [&](const auto &entry) { return entry.first == code; });
    if (!feedback.ok) {
        showBanner(feedback.message, false);
    } else if (row != m_summary.end()) {
        if (step < 0) {
            // The total moves together with the row: a row at 1 in a total of 3 leaves a total of
            // 2 and disappears, as its count reaches 0.
            m_accepted = std::max(0, m_accepted - 1);
            if (--row->second.count <= 0)
                m_summary.erase(row);
        } else {
            ++m_accepted;
            ++row->second.count;
            // The answer may carry a newer name for the product; without one the old label stays.
            if (feedback.label)
                row->second.label = *feedback.label;
        }
    }
    rebuildList();
    refresh();
}

// Runs the sale callback once at a time. No text in the answer means the sale went through and the
// page closes; a text is the reason it did not, and the page stays open with it in the banner.
PageTask<> BarcodeScannerScreen::runQuickSale()
{
    // The same condition that enables the button in refresh(), checked again at the point of use.
    if (!m_onQuickSale || m_selling || m_accepted <= 0)
        co_return;
    // From here until the flag is cleared onDetect() drops its codes; the refresh disables both
    // buttons and shows the spinner.
    m_selling = true;
    refresh();
    const OnQuickSale callback = m_onQuickSale;
    std::optional<QString> refusal;
    try {
        auto task = callback();
        refusal = co_await std::move(task);
    } catch (...) {
        // An error must release the page as a refusal does, or scanning and both buttons would
        // stay blocked. The error itself goes on to the caller.
        m_selling = false;
        refresh();
        throw;
    }
    if (!refusal) {
        m_selling = false;
        close(QVariant());
        co_return;
    }
    showBanner(*refusal, false);
    m_selling = false;
    // Needed after showBanner(), whose own refresh still saw the sale running and kept the buttons
    // disabled.
    refresh();
}

PageTask<> BarcodeScannerScreen::switchCamera()
{
    auto task = m_camera->switchCamera();
    co_await std::move(task);
    // Turned after the wait, so a switch that throws changes neither the noted facing nor the
    // stored setting.
    m_facing = m_facing == CameraFacing::Back ? CameraFacing::Front : CameraFacing::Back;
    if (m_setup.storeCamera)
        m_setup.storeCamera(cameraFacingName(m_facing));
    // The other camera may differ in having a torch, so the buttons are worked out again.
    refresh();
}

void BarcodeScannerScreen::showBanner(const QString &text, bool ok)
{
    m_feedback = text;
    m_feedbackOk = ok;
    // Starting a running timer begins its 1500 ms anew, so a second message is not cut short by
    // the first one's time.
    m_bannerTimer->start();
    refresh();
}

// The page's way out for the buttons, Escape, a single scan and a finished sale. The camera stops
// here already, without waiting for the page to be destroyed.
void BarcodeScannerScreen::close(const QVariant &result)
{
    m_bannerTimer->stop();
    m_camera->stop();
    RootNavigator::close(this, result);
}

// Throws the rows away and builds them anew from m_summary, newest first. Call it after a change
// to the list or to m_stepping, since the rows do not follow either by themselves.
void BarcodeScannerScreen::rebuildList()
{
    if (!m_rows)
        return;
    // The layout item does not own its widget, so both are released. The widget goes by
    // deleteLater() because a click on a button inside the row can lead here, and that button must
    // survive its own signal.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QFont labelFont = AppTheme::font(12);
    for (auto it = m_summary.crbegin(); it != m_summary.crend(); ++it) {
        // Copied for the click handlers: by the time of a click the entry may have moved or gone,
        // and adjustQuantity() looks it up by this code.
        const QString code = it->first;
        auto *row = new QWidget();
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(new ElidedLabel(it->second.label, labelFont, Qt::white, row), 1);
        const bool enabled = !m_stepping;
        auto *minus = stepButton(Glyph::Minus, enabled, row);
        auto *count = plainLabel(QString::number(it->second.count), 13, QFont::ExtraBold, row);
        count->setStyleSheet(
            QStringLiteral("color: %1; padding: 0 8px;").arg(QColor::fromRgba(Brand::lightGold).name()));
        auto *plus = stepButton(Glyph::Plus, enabled, row);
        connect(minus, &QToolButton::clicked, this,
            [this, code] { spawn(adjustQuantity(code, -1), QStringLiteral("minus")); });
        connect(plus, &QToolButton::clicked, this,
            [this, code] { spawn(adjustQuantity(code, +1), QStringLiteral("plus")); });
        rowLayout->addWidget(minus);
        rowLayout->addWidget(count);
        rowLayout->addWidget(plus);
        m_rows->addWidget(row);
    }
}

// Works out what the widgets show from the members and keeps no state of its own, so it may be
// called as often as needed. Code that changes the feedback, the total or the selling flag must
// call it afterwards.
void BarcodeScannerScreen::refresh()
{
    m_torchButton->setVisible(m_camera->hasTorch());
    m_switchButton->setVisible(m_camera->canSwitch());
    if (!continuous())
        return;
    // isHidden() tells whether the label itself was hidden. isVisible() would be false for it
    // until the page is on screen, and the constructor calls this before that.
    m_hint->parentWidget()->setVisible(m_summary.isEmpty() && m_noCamera->isHidden());
    m_bannerHolder->setVisible(m_feedback.has_value());
    if (m_feedback) {
        m_bannerText->setText(*m_feedback);
        m_bannerIcon->setPixmap(
            glyphIcon(m_feedbackOk ? Glyph::CheckCircle : Glyph::Error, Qt::white, 18).pixmap(18, 18));
        m_banner->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 12px; }")
                                    .arg(QColor::fromRgba(m_feedbackOk ? Brand::green : Brand::red).name()));
    }
    m_listBox->setVisible(!m_summary.isEmpty());
    // This is the total of accepted codes, not the number of rows: one product scanned twice and
    // another once show 3 over two rows.
    m_listHeading->setText(QStringLiteral("المُضاف (%1)").arg(m_accepted));
    m_doneButton->setLabel(m_accepted == 0 ? QStringLiteral("تم") : QStringLiteral("تم (%1)").arg(m_accepted));
    m_doneButton->setEnabled(!m_selling);
    if (m_quickSaleButton) {
        m_quickSaleButton->setEnabled(m_accepted >= 1 && !m_selling);
        m_quickSaleButton->setBusy(m_selling);
    }
}

// Fills the setup from the stored camera choice and saves a new choice back. The clock and the
// camera maker are left unset, so the page uses its defaults.
ScannerSetup scannerSetupFor(AppState &state)
{
    ScannerSetup setup;
    setup.camera = state.scannerCamera();
    // The setup is kept by the page and may outlive the state; then the guarded pointer is null
    // and the choice is not saved.
    QPointer<AppState> kept(&state);
    setup.storeCamera = [kept](const QString &camera) {
        if (kept)
            spawn(kept->setScannerCamera(camera), QStringLiteral("scanner camera"));
    };
    return setup;
}

// Opens the page without callbacks and waits for the code it closes with. No navigator, or leaving
// by the back button or Escape, gives no value, so callers treat both as a cancel.
QCoro::Task<std::optional<QString>> scanBarcode(QString title, ScannerSetup setup)
{
    RootNavigator *navigator = RootNavigator::instance();
    if (!navigator)
        co_return std::nullopt;
    auto *page = new BarcodeScannerScreen(
        title.isEmpty() ? QStringLiteral("مسح باركود") : title, {}, {}, {}, std::move(setup));
    const SharedFuture<QVariant> closed = navigator->push(page);
    const QVariant result = co_await closed;
    const QString code = result.toString().trimmed();
    if (code.isEmpty())
        co_return std::nullopt;
    co_return code;
}

// Opens the page for many codes and returns when it closes. Nothing is read from the result, as
// the codes went to `onScan` during the scanning. Without a navigator or `onScan` it returns at
// once.
QCoro::Task<> scanContinuous(BarcodeScannerScreen::OnScan onScan, BarcodeScannerScreen::OnQuickSale onQuickSale,
    BarcodeScannerScreen::OnScan onDecrement, ScannerSetup setup)
{
    RootNavigator *navigator = RootNavigator::instance();
    if (!navigator || !onScan)
        co_return;
    // The constructor takes the decrement before the quick sale, the other way round from this
    // function's parameters.
    auto *page = new BarcodeScannerScreen(QStringLiteral("مسح منتجات"), std::move(onScan), std::move(onDecrement),
        std::move(onQuickSale), std::move(setup));
    const SharedFuture<QVariant> closed = navigator->push(page);
    co_await closed;
}
