/*
 * Looks for an active ad at intervals and shows it as a dialog that reports back what happens to
 * it. AdPopupLauncher starts a check when it is first shown and then on a repeating timer; a check
 * fetches the ad, packs the reporting calls into AdPopupCallbacks and awaits showAdPopup. That
 * function builds an AdPopupDialog, hands it to the RootNavigator, starts it and waits for its
 * route to finish. The dialog closes itself through RootNavigator::close, from a button or its
 * countdown, and the waiting check then clears m_showing, so a later check may open another popup.
 */
#include "widgets/ad_popup.h"

#include "data/api_client.h"
#include "format.h"
#include "services/link_opener.h"
#include "services/media_loader.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/timers.h"
#include "widgets/app_sections.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include <algorithm>

using namespace kit;

using namespace Qt::StringLiterals;

namespace {

constexpr int kPictureHeight = 180;
// Upper limit for the scrolling part only: content that needs 600 pixels gets 440 and scrolls,
// content that needs 300 gets 300. Title, error line and buttons lie outside it and stay in view.
constexpr int kContentMaxHeight = 440;

QString countdownText(int seconds)
{
    return u"سيختفي تلقائياً بعد "_s + countedText(seconds, count_words::seconds(CountCase::oblique));
}

// The ad's picture, covering its box with rounded corners; it leaves its place empty (hidden) when
// the picture cannot be loaded.
class AdPicture : public QWidget
{
public:
    AdPicture(ApiClient &api, const QString &url, QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"adPicture"_s);
        // The height is reserved before the picture arrives, so the dialog does not jump when the
        // load succeeds.
        setFixedHeight(kPictureHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        spawn(load(&api, url), u"ad picture"_s);
    }

    bool loaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(clip);
        // The picture is scaled until it covers the box, then centred, and the clip cuts the
        // overflow. An 800x600 image in a 400x180 box becomes 400x300 with its top at (180 - 300)
        // / 2 = -60, so 60 pixels are lost above and below.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, m_image);
    }

private:
    // The address is taken by value because the coroutine goes on after the constructor, and the
    // string it was given by reference, are gone.
    PageTask<> load(ApiClient *api, QString url)
    {
        try {
            auto task = MediaLoader::of(*api).load(url);
            QImage image = co_await std::move(task);
            m_image = std::move(image);
            setProperty("loaded", true);
            update();
        } catch (...) {
            hide();
        }
    }

    QImage m_image;
};

// The ad's content scrolls inside the dialog instead of pushing its buttons out of the window.
class ContentArea : public QScrollArea
{
public:
    explicit ContentArea(QWidget *content, QWidget *parent) : QScrollArea(parent), m_content(content)
    {
        setObjectName(u"adContentArea"_s);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        // This has to follow setWidget(), which turns the content's background filling on; set
        // earlier, it would be undone and the content would paint over the dialog's own
        // background.
        content->setAutoFillBackground(false);
    }
    bool hasHeightForWidth() const override { return true; }
    // Lets the dialog's layout ask for exactly the height the wrapped text needs at a given width,
    // up to the limit. The width is raised to at least 1 before the content's layout is asked.
    int heightForWidth(int width) const override
    {
        return std::min(m_content->heightForWidth(std::max(1, width)), kContentMaxHeight);
    }
    QSize sizeHint() const override { return { 360, heightForWidth(360) }; }

private:
    QWidget *m_content;
};

// The popup itself. The constructor builds the widgets from the ad, and nothing is reported or
// counted down until start() is called. Buttons run coroutines that report first and act
// afterwards.
class AdPopupDialog : public QWidget
{
public:
    AdPopupDialog(AppState &state, PlatformAd ad, AdPopupCallbacks callbacks)
        : m_state(state), m_ad(std::move(ad)), m_callbacks(std::move(callbacks))
    {
        setObjectName(u"adPopup"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *icon = new QLabel(this);
        icon->setObjectName(u"adIcon"_s);
        icon->setPixmap(Icons::pixmap(u"campaign"_s, QColor::fromRgba(UxColors::gold), 32, devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(8);

        auto *title = new QLabel(m_ad.title, this);
        title->setObjectName(u"adTitle"_s);
        title->setProperty("role", "title");
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        column->addSpacing(12);

        // Created without a parent: the pieces below are added to it first, and ContentArea then
        // takes ownership through setWidget().
        auto *content = new QWidget;
        auto *pieces = new QVBoxLayout(content);
        pieces->setContentsMargins(0, 0, 0, 0);
        pieces->setSpacing(12);
        // Both conditions must hold, so a missing, zero or negative number of seconds gives an ad
        // without a countdown. m_remaining and m_countdown are set together, and a non-null
        // m_countdown is what start() and showsClose() take as the sign of a counting ad.
        if (m_ad.displayMode == u"auto_dismiss"_s && m_ad.autoDismissSeconds.value_or(0) > 0) {
            m_remaining = *m_ad.autoDismissSeconds;
            m_countdown = new QLabel(countdownText(m_remaining), content);
            m_countdown->setObjectName(u"adCountdown"_s);
            m_countdown->setFont(uxFont(12));
            QPalette palette = m_countdown->palette();
            palette.setColor(QPalette::WindowText, uxMutedText());
            m_countdown->setPalette(palette);
            pieces->addWidget(m_countdown);
        }
        const QString media = m_ad.mediaUrl.value_or(QString());
        if (m_ad.contentType == u"image"_s && !media.isEmpty())
            pieces->addWidget(new AdPicture(state.api(), media, content));
        if (m_ad.contentType == u"video"_s && !media.isEmpty()) {
            auto *video = new QPushButton(u"شاهد الفيديو"_s, content);
            video->setObjectName(u"adVideo"_s);
            video->setProperty("variant", "text");
            video->setCursor(Qt::PointingHandCursor);
            video->setIcon(Icons::icon(u"play_circle_outline"_s, QColor::fromRgba(UxColors::gold), 20));
            // The address is captured by value, since the local it comes from ends with the
            // constructor.
            connect(video, &QPushButton::clicked, this, [this, media] { openLink(media); });
            pieces->addWidget(video, 0, Qt::AlignLeading);
        }
        const QString body = m_ad.body.value_or(QString());
        // A body of nothing but spaces and line breaks adds no label, which would otherwise leave
        // an extra 12-pixel gap. PlainText below makes any markup in the text appear as written.
        if (!body.trimmed().isEmpty()) {
            auto *text = new QLabel(stripSimpleFormatting(body), content);
            text->setObjectName(u"adBody"_s);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            text->setFont(uxFont(14));
            pieces->addWidget(text);
        }
        pieces->addStretch();
        column->addWidget(new ContentArea(content, this));

        m_error = new QLabel(this);
        m_error->setObjectName(u"adLinkError"_s);
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setFont(uxFont(13));
        QPalette errorPalette = m_error->palette();
        errorPalette.setColor(QPalette::WindowText, QColor::fromRgba(UxColors::red));
        m_error->setPalette(errorPalette);
        m_error->hide();
        column->addSpacing(8);
        column->addWidget(m_error);
        column->addSpacing(12);

        // Many buttons stack, each across the dialog, instead of running off a narrow window.
        const bool stacked = m_ad.buttons.size() > 2;
        QBoxLayout *actions = stacked ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
        actions->setSpacing(8);
        // The stretch pushes a row's buttons to its reading end. The close button does not count
        // towards stacking: two ad buttons plus close stay in one row, while three ad buttons
        // stack with or without it.
        if (!stacked)
            actions->addStretch();
        if (showsClose()) {
            auto *close = new QPushButton(u"إغلاق"_s, this);
            close->setObjectName(u"adClose"_s);
            close->setProperty("variant", "text");
            close->setCursor(Qt::PointingHandCursor);
            connect(close, &QPushButton::clicked, this, [this] { spawn(dismiss(), u"ad dismiss"_s); });
            m_actions.append(close);
            actions->addWidget(close);
        }
        for (qsizetype i = 0; i < m_ad.buttons.size(); ++i) {
            // A copy for each button, as the loop variable moves on. The same number finds the
            // button in m_ad.buttons and goes into the click report.
            const int index = int(i);
            auto *button = new UxButton(
                m_ad.buttons[i].label, [this, index] { spawn(clickButton(index), u"ad button"_s); },
                UxButtonVariant::primary, UxButtonSize::md, UxIcon::None, stacked, false, this);
            button->setObjectName(u"adButton"_s + QString::number(index));
            m_actions.append(button);
            actions->addWidget(button);
        }
        column->addLayout(actions);
    }

    // The popup's start: the view is reported without waiting, and the countdown starts.
    void start()
    {
        if (m_callbacks.onShown)
            m_callbacks.onShown();
        if (m_callbacks.onEvent)
            spawn(m_callbacks.onEvent(u"view"_s, std::nullopt), u"ad view"_s);
        if (m_countdown) {
            m_timer = m_state.timers().repeating(std::chrono::seconds(1), [this] { tick(); });
            m_timer->start();
        }
    }

private:
    // An ad that nothing else could close still gets "إغلاق": a popup is never a dead end.
    bool showsClose() const
    {
        if (m_ad.dismissible || m_countdown)
            return true;
        return !(m_callbacks.storeEnabled
            && std::any_of(m_ad.buttons.begin(), m_ad.buttons.end(),
                [](const PlatformAdButton &b) { return b.opensPlatformStore(); }));
    }

    // Runs once a second. Starting from 3, the label goes to 2 and 1, and the third tick closes
    // the popup without showing 0. This way out sends no event.
    void tick()
    {
        m_remaining -= 1;
        if (m_remaining <= 0) {
            // Stopped first, so no further tick asks to close a dialog that is already on its way
            // out.
            m_timer->stop();
            RootNavigator::close(this);
            return;
        }
        m_countdown->setText(countdownText(m_remaining));
    }

    // Covers the close button and the ad's buttons, so a second click cannot start another report
    // while one is awaited. The video button is not in the list and stays usable.
    void setActionsEnabled(bool enabled)
    {
        for (QAbstractButton *button : std::as_const(m_actions))
            button->setEnabled(enabled);
    }

    // The report is awaited, but its failure never keeps the popup open.
    QCoro::Task<> report(QString event, std::optional<int> index)
    {
        if (!m_callbacks.onEvent)
            co_return;
        try {
            auto task = m_callbacks.onEvent(event, index);
            co_await std::move(task);
        } catch (...) { }
    }

    // The buttons are not enabled again, because the popup closes whether or not the report
    // succeeded.
    PageTask<> dismiss()
    {
        setActionsEnabled(false);
        auto task = report(u"dismiss"_s, std::nullopt);
        co_await std::move(task);
        RootNavigator::close(this);
    }

    // Reports the click, then takes one of two ways: a store button closes the popup and hands
    // over to the store callback, a link button leaves it open so that a link error can be read in
    // it.
    PageTask<> clickButton(int index)
    {
        const PlatformAdButton button = m_ad.buttons.at(index);
        setActionsEnabled(false);
        m_error->hide();
        auto task = report(u"click"_s, index);
        co_await std::move(task);
        if (button.opensPlatformStore()) {
            // Copied before closing, so that the call afterwards does not read a member of a
            // dialog that may be going away.
            const std::function<void()> openStore = m_callbacks.onOpenStore;
            RootNavigator::close(this);
            if (openStore)
                openStore();
            co_return;
        }
        setActionsEnabled(true);
        openLink(button.url);
    }

    void openLink(const QString &address)
    {
        switch (openExternalLink(address)) {
        case LinkOpenResult::opened:
            m_error->hide();
            return;
        case LinkOpenResult::refused:
            m_error->setText(refusedLinkText());
            break;
        case LinkOpenResult::failed:
            m_error->setText(u"تعذّر فتح الرابط"_s);
            break;
        }
        m_error->show();
    }

    AppState &m_state;
    PlatformAd m_ad;
    AdPopupCallbacks m_callbacks;
    QLabel *m_countdown = nullptr;
    QLabel *m_error = nullptr;
    QList<QAbstractButton *> m_actions;
    int m_remaining = 0;
    std::unique_ptr<Timer> m_timer;
};

} // namespace

// For example, "  Hi **all**  ", a blank line and "**5** off" become "Hi all" and "5 off" on two
// lines.
QString stripSimpleFormatting(const QString &text)
{
    // The lazy match pairs each opening mark with the nearest closing one, so "**a** and **b**"
    // gives "a and b". A mark without a partner on its line is not matched.
    static const QRegularExpression bold(u"\\*\\*(.*?)\\*\\*"_s);
    QStringList kept;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString shown = trimmed;
        shown.replace(bold, u"\\1"_s);
        kept.append(shown);
    }
    return kept.join(u'\n');
}

QCoro::Task<> showAdPopup(QWidget *context, AppState &state, PlatformAd ad, AdPopupCallbacks callbacks)
{
    // Without a navigator there is nowhere to show the ad, so this completes at once and runs none
    // of the callbacks.
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return;
    // Read before the ad is moved into the dialog.
    const bool dismissible = ad.dismissible;
    auto *dialog = new AdPopupDialog(state, std::move(ad), std::move(callbacks));
    OverlayOptions options;
    options.dismissible = dismissible;
    options.maxWidth = 480;
    const SharedFuture<QVariant> route = navigator->showDialog(dialog, options);
    dialog->start();
    co_await route;
}

AdPopupLauncher::AdPopupLauncher(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(u"adPopupLauncher"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
}

AdPopupLauncher::~AdPopupLauncher() = default;

void AdPopupLauncher::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag keeps that from adding a
    // second timer.
    if (m_started)
        return;
    m_started = true;
    // Queued behind the paint of the page that is being shown, so the page appears before any request.
    QMetaObject::invokeMethod(
        this, [this] { spawn(maybeShow(), u"ad check"_s); }, Qt::QueuedConnection);
    m_timer = m_state.timers().repeating(
        std::chrono::seconds(kCheckSeconds), [this] { spawn(maybeShow(), u"ad check"_s); });
    m_timer->start();
}

PageTask<> AdPopupLauncher::maybeShow()
{
    // An ad never covers a prompt or a form the staff have open (a shift to start, a sheet being
    // filled): the next tick asks again.
    const auto busy = [this] {
        const RootNavigator *navigator = RootNavigator::of(this);
        return m_showing || (navigator && navigator->overlayCount() > 0);
    };
    if (busy())
        co_return;
    ApiClient &api = m_state.api();
    // Without an access token no request is made; the timer keeps running, so checks resume after
    // a sign-in.
    if (!api.accessToken)
        co_return;
    // Read once and used for both the close button's rule and the store callback, so the two agree
    // even if the switch changes while the popup is open.
    const bool storeEnabled = m_state.platformStoreEnabled();
    AdsService &ads = AdsService::of(m_state);
    ++m_inFlight;
    auto fetch = ads.fetchActiveAd(api);
    const std::optional<PlatformAd> ad = co_await std::move(fetch);
    --m_inFlight;
    // A check that started before a popup opened must not open a second one.
    if (!ad || busy())
        co_return;
    // Set with no suspension since busy() was asked, so of two overlapping checks only the first
    // to get here opens a popup. It stays set until the awaited popup has closed.
    m_showing = true;
    const QString id = ad->id;
    AdPopupCallbacks callbacks;
    ApiClient *client = &api;
    callbacks.onEvent = [client, id](QString event, std::optional<int> index) {
        return client->recordAdEvent(id, std::move(event), index);
    };
    callbacks.onShown = [&ads, id] { ads.lastShownId = id; };
    callbacks.onOpenStore = openStore(storeEnabled);
    callbacks.storeEnabled = storeEnabled;
    auto popup = showAdPopup(this, m_state, *ad, std::move(callbacks));
    co_await std::move(popup);
    m_showing = false;
}

std::function<void()> AdPopupLauncher::openStore(bool storeEnabled)
{
    // The popup may outlive the page that holds this launcher by a moment: its button does nothing then.
    return [self = QPointer<AdPopupLauncher>(this), storeEnabled] {
        if (self && storeEnabled)
            navigateToAppSection(self, AppSection::platformStore);
    };
}
