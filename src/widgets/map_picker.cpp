/*
 * Lets the user pick one place on a map in a bottom sheet and hands the confirmed coordinates to
 * the awaiting caller. The sheet's state is the picked place, the error text and a flag for a
 * running lookup; taps, the clear button and the device lookup change these and then call
 * refresh(), which writes them to the widgets. The lookup is a coroutine that settles the
 * permission before it asks for a position. The caller hears nothing until the sheet closes:
 * confirming sends a MapPickResult, cancelling sends no value.
 */
#include "widgets/map_picker.h"

#include "data/api_client.h"
#include "services/location_source.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/map/map_tile_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

using namespace kit;

namespace {

constexpr GeoPoint kDefaultCenter { 33.5138, 36.2765 }; // Damascus
constexpr double kDefaultZoom = 11;
constexpr double kPickedZoom = 14;
constexpr double kLocatedZoom = 16;
// Handed to currentPosition() alone, so the time spent on the permission question does not count
// against it.
constexpr std::chrono::milliseconds kLocateTimeLimit { 15000 };

// Accepts the coordinates only as a valid pair: 33.5 without a longitude, or 95 with 36, gives
// none, while the limits themselves, such as -90 and 180, pass.
std::optional<GeoPoint> startingPoint(std::optional<double> latitude, std::optional<double> longitude)
{
    // NaN compares false with every number, so the range tests alone would let it through;
    // isfinite has to catch it.
    if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) || std::fabs(*latitude) > 90
        || std::fabs(*longitude) > 180)
        return std::nullopt;
    return GeoPoint { *latitude, *longitude };
}

// "موقعي الحالي": a text button whose icon is a spinner while the device is asked.
class LocateButton : public QAbstractButton
{
public:
    explicit LocateButton(QWidget *parent)
        : QAbstractButton(parent), m_spinner(new Spinner(14, 2, QColor::fromRgba(UxColors::deepGold), this))
    {
        setObjectName(QStringLiteral("mapLocate"));
        setText(QStringLiteral("موقعي الحالي"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_spinner->setFixedSize(kIcon, kIcon);
        setBusy(false);
    }

    // Disabled and spinning go together, so a busy button takes no clicks. paintEvent() leaves out
    // the icon while the spinner is visible, hence the repaint.
    void setBusy(bool busy)
    {
        setEnabled(!busy);
        m_spinner->setVisible(busy);
        update();
    }

    // With a text 70 wide this is 8 + 16 + 6 + 70 + 8 = 108.
    QSize sizeHint() const override { return { kPad + kIcon + kGap + uxTextWidth(font(), text()) + kPad, 32 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The spinner is a child widget, so it has to be moved onto the icon's place, which in a
    // right-to-left layout depends on the width.
    void resizeEvent(QResizeEvent *) override { m_spinner->move(iconRect().topLeft()); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (underMouse() || hasFocus()) {
            painter.setPen(hasFocus() ? QPen(QColor::fromRgba(UxColors::gold), 1.5) : Qt::NoPen);
            painter.setBrush(uxOpacity(UxColors::gold, underMouse() && isEnabled() ? 0.12 : 0.0));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
        const QColor ink = QColor::fromRgba(UxColors::deepGold);
        if (!m_spinner->isVisible())
            painter.drawPixmap(
                iconRect().topLeft(), Icons::pixmap(QStringLiteral("my_location"), ink, kIcon, devicePixelRatioF()));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The text gets what the icon leaves. Left to right, QRect::right() is the icon's last
        // pixel (8 + 16 - 1 = 23), so 1 is added before the gap and the text starts at 30.
        QRect textArea = rect().adjusted(kPad, 0, -kPad, 0);
        if (rtl)
            textArea.setRight(iconRect().left() - kGap);
        else
            textArea.setLeft(iconRect().right() + 1 + kGap);
        painter.setFont(font());
        painter.setPen(isEnabled() ? ink : uxOpacity(ink.rgba(), 0.6));
        painter.drawText(
            textArea, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute, text());
    }

private:
    static constexpr int kPad = 8;
    static constexpr int kIcon = 16;
    static constexpr int kGap = 6;

    QFont font() const { return uxFont(12, QFont::DemiBold); }
    // The icon comes first in the reading direction.
    QRect iconRect() const
    {
        const int x = layoutDirection() == Qt::RightToLeft ? width() - kPad - kIcon : kPad;
        return { x, (height() - kIcon) / 2, kIcon, kIcon };
    }

    Spinner *m_spinner;
};

// The picker's sheet: header with "my location", the error line, the map, the picked coordinates with
// the clear button, and cancel / confirm.
class MapPickerSheet : public QWidget
{
public:
    MapPickerSheet(QNetworkAccessManager *network, std::optional<double> latitude, std::optional<double> longitude,
        const MapPickerOptions &options)
        : m_picked(startingPoint(latitude, longitude))
    {
        setObjectName(QStringLiteral("mapPickerSheet"));
        if (options.location) {
            m_location = options.location;
        } else {
            // The fallback source is a child of the sheet and is deleted with it; m_location
            // itself owns nothing in either case.
            auto *own = new QtLocationSource({}, this);
            m_location = own;
        }

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        auto *title = new QLabel(QStringLiteral("تحديد الموقع على الخريطة"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(uxFont(14, QFont::ExtraBold));
        header->addWidget(title, 1);
        m_locate = new LocateButton(this);
        QObject::connect(m_locate, &QAbstractButton::clicked, this,
            [this] { spawn(useCurrentLocation(), QStringLiteral("map location")); });
        header->addWidget(m_locate);
        column->addLayout(header);

        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("mapError"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setFont(uxFont(11));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
        m_error->hide();
        column->addWidget(m_error);
        column->addSpacing(8);

        m_map = new MapTileView(network, options.tileUrl, options.cacheDir, this);
        m_map->setCornerRadius(12);
        // m_picked was checked in the initialiser list, so an invalid starting place opens the
        // default view like a missing one.
        m_map->setCamera(m_picked.value_or(kDefaultCenter), m_picked ? kPickedZoom : kDefaultZoom);
        QObject::connect(m_map, &MapTileView::tapped, this, [this](GeoPoint place) { onTap(place); });
        column->addWidget(m_map, 1);
        column->addSpacing(12);

        auto *coordinates = new QHBoxLayout;
        m_coordinates = new QLabel(this);
        m_coordinates->setObjectName(QStringLiteral("mapCoordinates"));
        m_coordinates->setTextFormat(Qt::PlainText);
        m_coordinates->setFont(uxFont(11));
        m_coordinates->setProperty("role", "muted");
        // QLabel aligns by the text's own direction; the numbers start at the reading start too.
        m_coordinates->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft)
            | Qt::AlignAbsolute | Qt::AlignVCenter);
        coordinates->addWidget(m_coordinates, 1);
        m_clear = new QPushButton(QStringLiteral("مسح"), this);
        m_clear->setObjectName(QStringLiteral("mapClear"));
        m_clear->setProperty("variant", "text");
        m_clear->setCursor(Qt::PointingHandCursor);
        m_clear->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-size: 11px; min-height: 26px; padding: 0 8px; }")
                .arg(QColor::fromRgba(UxColors::red).name()));
        QObject::connect(m_clear, &QPushButton::clicked, this, [this] { clear(); });
        coordinates->addWidget(m_clear);
        column->addLayout(coordinates);
        column->addSpacing(12);

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        auto *cancel = new QPushButton(QStringLiteral("إلغاء"), this);
        cancel->setObjectName(QStringLiteral("mapCancel"));
        cancel->setProperty("variant", "outlined");
        cancel->setCursor(Qt::PointingHandCursor);
        // Closes without a value, unlike confirming without a pin, which sends a MapPickResult
        // with both fields empty.
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { RootNavigator::close(this); });
        auto *confirm = new QPushButton(QStringLiteral("تأكيد"), this);
        confirm->setObjectName(QStringLiteral("mapConfirm"));
        confirm->setCursor(Qt::PointingHandCursor);
        confirm->setStyleSheet(QStringLiteral("QPushButton { font-size: 13px; font-weight: 800; }"));
        // The local button named confirm hides the method in this scope, so the call needs this->.
        QObject::connect(confirm, &QPushButton::clicked, this, [this] { this->confirm(); });
        actions->addWidget(cancel, 1);
        actions->addWidget(confirm, 2);
        column->addLayout(actions);

        // Has to come last: refresh() writes through the map, label and button pointers, which
        // hold no value until the rows above are built.
        refresh();
    }

    // As tall as the sheet may be: the map takes what the other rows leave.
    QSize sizeHint() const override { return { 640, 4000 }; }
    // The wrapping error label can make the layout's height depend on its width, and QWidget would
    // report that by default. Answering false keeps sizeHint() in charge.
    bool hasHeightForWidth() const override { return false; }

private:
    void onTap(GeoPoint place)
    {
        m_picked = place;
        m_errorText.reset();
        refresh();
    }

    void clear()
    {
        m_picked.reset();
        refresh();
    }

    // Fills both coordinates or neither, so the caller gets no half place. The values are the full
    // doubles, not the six decimals shown in the label.
    void confirm()
    {
        MapPickResult result;
        if (m_picked) {
            result.latitude = m_picked->latitude;
            result.longitude = m_picked->longitude;
        }
        RootNavigator::close(this, QVariant::fromValue(result));
    }

    // The sheet closed while the device looked: the outcome is dropped with it.
    PageTask<> useCurrentLocation()
    {
        if (m_locating)
            co_return;
        LocationSource *source = m_location;
        // The flag is set and the old error removed before the first co_await, so the button is
        // already busy when control goes back to the event loop.
        m_locating = true;
        m_errorText.reset();
        refresh();
        std::optional<QString> failure;
        std::optional<GeoPoint> found;
        try {
            auto checking = source->checkPermission();
            LocationPermission permission = co_await std::move(checking);
            // A denied state leads to one request, whose answer replaces the first. After that,
            // any state but granted ends in the error text, and no position is asked for.
            if (permission == LocationPermission::denied) {
                auto asking = source->requestPermission();
                permission = co_await std::move(asking);
            }
            if (permission != LocationPermission::granted) {
                failure = QStringLiteral("لم يُمنَح إذن الموقع");
            } else {
                auto locating = source->currentPosition(kLocateTimeLimit);
                found = co_await std::move(locating);
            }
        } catch (const LocationError &e) {
            failure
                = e.permissionDenied ? QStringLiteral("لم يُمنَح إذن الموقع") : QStringLiteral("تعذّر الحصول على الموقع");
        } catch (...) {
            failure = QStringLiteral("تعذّر الحصول على الموقع");
        }
        // Both catch clauses continue here, so the flag is also reset after a failure and the
        // button can be used again.
        m_locating = false;
        // A failed lookup leaves an earlier pick and the camera as they were and only shows the
        // reason.
        if (found) {
            m_picked = *found;
            m_map->setCamera(*found, kLocatedZoom);
        } else {
            m_errorText = failure;
        }
        refresh();
    }

    // Writes the whole state to the widgets, so a method that changes m_picked, m_errorText or
    // m_locating must call it afterwards. It leaves the camera alone, which is why the lookup
    // moves the map itself.
    void refresh()
    {
        m_map->setPin(m_picked);
        if (m_picked) {
            // QString::number ignores the locale, so 33.5138 and 36.2765 read 33.513800, 36.276500
            // on every system. The sixth decimal is about 0.1 m of latitude.
            m_coordinates->setText(uxLtr(QStringLiteral("%1, %2").arg(
                QString::number(m_picked->latitude, 'f', 6), QString::number(m_picked->longitude, 'f', 6))));
        } else {
            m_coordinates->setText(QStringLiteral("انقر على الخريطة لِتَحديد المَوقِع"));
        }
        m_clear->setVisible(m_picked.has_value());
        m_error->setText(m_errorText.value_or(QString()));
        m_error->setVisible(m_errorText.has_value());
        m_locate->setBusy(m_locating);
    }

    LocationSource *m_location = nullptr;
    std::optional<GeoPoint> m_picked;
    bool m_locating = false;
    std::optional<QString> m_errorText;
    MapTileView *m_map;
    QLabel *m_error;
    QLabel *m_coordinates;
    QPushButton *m_clear;
    LocateButton *m_locate;
};

} // namespace

QCoro::Task<std::optional<MapPickResult>> showMapPicker(
    QWidget *context, std::optional<double> latitude, std::optional<double> longitude, MapPickerOptions options)
{
    // The lambda refers to the parameters, which live in this coroutine's frame until the await
    // below is over; the sheet reads the options only while it is constructed.
    auto sheet = uxShowSheet<MapPickResult>(context, { .maxWidth = 720, .maxHeightFraction = 0.75 }, [&] {
        // A client given in the options wins over the window's; with neither, the map gets a null
        // network manager.
        ApiClient *api = options.api;
        AppState *state = RootNavigator::of(context)->appState();
        if (!api && state)
            api = &state->api();
        return new MapPickerSheet(api ? api->network() : nullptr, latitude, longitude, options);
    });
    co_return co_await std::move(sheet);
}
