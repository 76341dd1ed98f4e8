/*
 * Builds the picture tiles of a form and runs the dialogue that obtains a new picture. A picture
 * widget, painted from a decoded image or loaded from an address, is handed to a tile, which takes
 * it as a child and places a delete button and an optional label over it. The tile has no layout,
 * so the geometry of its children is worked out on resize. Picking is a coroutine: a sheet closes
 * with a number, the number selects the source, and the form is checked again after both waits.
 */
#include "widgets/parts/product_form_parts.h"

#include "config.h"
#include "data/api_client.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

using namespace kit;

namespace product_form_parts {

namespace {

class DecodedPicture final : public QWidget
{
public:
    DecodedPicture(QImage image, Qt::AspectRatioMode fit, QWidget *parent)
        : QWidget(parent), m_image(std::move(image)), m_fit(fit)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        painter.fillRect(rect(), uxOpacity(uxLine(), 0.5));
        // A null image leaves the faint ground as a placeholder; the scaling below needs a real
        // size.
        if (m_image.isNull())
            return;
        // A 400x200 image in a 100x100 tile becomes 100x50 at y 25 with KeepAspectRatio. With
        // KeepAspectRatioByExpanding it becomes 200x100 at x -50, and the rounded clip cuts off
        // both sides.
        const QSize shown = m_image.size().scaled(size(), m_fit);
        painter.drawImage(
            QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_image);
    }

private:
    QImage m_image;
    Qt::AspectRatioMode m_fit;
};

class PictureTile final : public QWidget
{
public:
    PictureTile(
        QWidget *picture, std::function<void()> onDelete, bool waiting, const PictureTileLook &look, QWidget *parent)
        : QWidget(parent), m_picture(picture), m_inset(look.inset), m_buttonAtRight(look.buttonAtRight)
    {
        setObjectName(waiting ? QStringLiteral("pendingTile") : QLatin1String(look.storedName));
        // The picture becomes a child before the button and label are created, so they stack above
        // it; parented later, it would cover them.
        picture->setParent(this);
        m_button = new QToolButton(this);
        m_button->setObjectName(QLatin1String(look.buttonName));
        m_button->setAccessibleName(QStringLiteral("حذف الصورة"));
        m_button->setIcon(
            Icons::icon(QLatin1String(look.buttonIcon), QColor::fromRgba(look.iconColour), look.iconSize));
        m_button->setFixedSize(look.buttonSize, look.buttonSize);
        m_button->setCursor(Qt::PointingHandCursor);
        // Half the button's size as radius makes it a circle: a size of 28 gives 14px.
        m_button->setStyleSheet(
            QStringLiteral("QToolButton { background: rgba(0,0,0,%1); border: none; border-radius: %2px; }")
                .arg(look.buttonShade)
                .arg(look.buttonSize / 2));
        connect(m_button, &QToolButton::clicked, this, std::move(onDelete));
        if (waiting) {
            m_label = kit::plainLabel(QString::fromUtf8(look.waitingText), 11, QFont::Bold, this);
            m_label->setObjectName(QStringLiteral("pendingLabel"));
            // QColor::name() gives #rrggbb, so any alpha in the two label colours is dropped.
            m_label->setStyleSheet(
                QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 1px 6px;")
                    .arg(QColor::fromRgba(look.waitingGround).name(), QColor::fromRgba(look.waitingInk).name()));
            // No layout sizes the label, and resizeEvent() places it by its own width and height,
            // so it must have its final size here.
            m_label->adjustSize();
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_picture->setGeometry(rect());
        // Physical corners, in either reading direction.
        const int right = width() - m_inset;
        const int bottom = height() - m_inset;
        // With a width of 100, an inset of 6 and a 28 wide button at the right, right is 94 and
        // the button starts at x 66, while the label starts at x 6.
        m_button->move(m_buttonAtRight ? right - m_button->width() : m_inset, m_inset);
        if (m_label)
            m_label->move(m_buttonAtRight ? m_inset : right - m_label->width(), bottom - m_label->height());
    }

private:
    QWidget *m_picture;
    int m_inset;
    bool m_buttonAtRight;
    QToolButton *m_button = nullptr;
    QLabel *m_label = nullptr;
};

// The source sheet: camera (0) or picture library (1).
class SourceSheet final : public QWidget
{
public:
    SourceSheet(const QString &camera, const QString &library)
    {
        setObjectName(QStringLiteral("imageSourceSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        const auto row = [this, column](const char *name, const QString &icon, const QString &label, int value) {
            auto *button = new QPushButton(Icons::icon(icon, uxOnSurface(), 22), label, this);
            button->setObjectName(QLatin1String(name));
            button->setFont(uxFont(15, QFont::DemiBold));
            button->setMinimumHeight(52);
            button->setCursor(Qt::PointingHandCursor);
            button->setFlat(true);
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding: 0 16px; border: none; }"
                                                 "QPushButton:hover { background: %1; border-radius: 10px; }")
                                      .arg(uxOpacity(UxColors::gold, 0.1).name(QColor::HexArgb)));
            // The value passed to close() is the sheet's result, which pickPicture() reads as its
            // choice of source.
            connect(button, &QPushButton::clicked, this, [this, value] { RootNavigator::close(this, value); });
            column->addWidget(button);
        };
        row("fromCamera", QStringLiteral("photo_camera"), camera, 0);
        row("fromLibrary", QStringLiteral("photo_library"), library, 1);
    }
};

} // namespace

QWidget *decodedPicture(QImage image, Qt::AspectRatioMode fit, QWidget *parent)
{
    return new DecodedPicture(std::move(image), fit, parent);
}

QWidget *storedPicture(ApiClient &api, const QString &url)
{
    // An empty address is passed on as no address at all, not as an empty path to resolve.
    auto *picture = new ProductImage(api,
        AppConfig::resolveMediaUrl(url.isEmpty() ? std::nullopt : std::optional<QString>(url), api.baseUrl()),
        ImageFit::cover);
    picture->setCornerRadius(12);
    return picture;
}

QWidget *pictureTile(
    QWidget *picture, std::function<void()> onDelete, bool waiting, const PictureTileLook &look, QWidget *parent)
{
    return new PictureTile(picture, std::move(onDelete), waiting, look, parent);
}

// The texts are taken by value so that they live in the coroutine's frame across both waits. The
// picker is held by reference and must outlive the task.
PageTask<std::optional<PickedImage>> pickPicture(QWidget *page, ImagePicker &picker, PictureSourceTexts texts,
    int quality, int maxWidth, std::function<bool()> stillShown)
{
    auto sheet = uxShowSheet<int>(page, {}, [&] { return new SourceSheet(texts.camera, texts.library); });
    const std::optional<int> chosen = co_await std::move(sheet);
    // A sheet closed without a choice gives no value. The form may also have gone while the sheet
    // was open, so it is checked before the picker starts.
    if (!chosen || !stillShown())
        co_return std::nullopt;
    const ImageSource source = *chosen == 0 ? ImageSource::camera : ImageSource::library;
    std::optional<PickedImage> picked;
    try {
        auto task = picker.pick({ source, quality, maxWidth });
        picked = co_await std::move(task);
    } catch (const std::exception &error) {
        // The error is shown only while the form is; either way the caller gets none, the same
        // result as giving up.
        if (stillShown())
            showBar(page, texts.failurePrefix(source) + errorText(error));
        co_return std::nullopt;
    }
    // A picture that arrives after the form has gone is dropped, so the caller never receives one
    // for a form no longer shown.
    if (!stillShown())
        co_return std::nullopt;
    co_return picked;
}

} // namespace product_form_parts
