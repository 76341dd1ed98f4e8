/*
 * Lists the messages sent to customers and others, narrowed by channel and status, shows one in
 * full and sends new ones. A filter chip stores its choice and gives the view a new key, and the
 * view's loader reads the stored choices when it runs. Cards and the details sheet are both drawn
 * from the listed record, without a further request. Sending runs as one coroutine: it fetches the
 * templates, waits for the send sheet to close with a JSON body, posts it and refreshes the list.
 * The send sheet keeps its choices in members, from which redraw derives what is visible.
 */
#include "screens/messaging/notifications_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

using namespace kit;

namespace {
// Reads strings only: a missing key, a null or a number such as 5 gives an empty string.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The colour is a finished value, not one that follows the look, so a mark must be made anew when
// the look changes.
struct ChannelMark {
    QString label;
    QString icon;
    QColor colour;
};

// A code without its own case is shown as it came, beside a bell. That bell's colour depends on
// the look at the moment of the call, while the other three are fixed.
ChannelMark channelMark(const QString &code)
{
    if (code == QLatin1String("whatsapp"))
        return { QStringLiteral("واتساب"), QStringLiteral("chat"), QColor::fromRgba(UxColors::green) };
    if (code == QLatin1String("sms"))
        return { QStringLiteral("SMS"), QStringLiteral("sms"), QColor::fromRgba(UxColors::blue) };
    if (code == QLatin1String("email"))
        return { code, QStringLiteral("email"), QColor::fromRgba(UxColors::deepGold) };
    return { code, QStringLiteral("notifications"), uxByTheme(UxColors::navy, UxColors::paleMuted) };
}

// Shared by the card, which uses all of it, and the details sheet, which takes just the label.
struct StatusMark {
    QString label;
    UxTone tone;
    QString icon;
    QColor colour;
};

// An unknown code keeps its own text and borrows the tone, icon and colour of a queued message, so
// a new server status still shows as something.
StatusMark statusMark(const QString &code)
{
    if (code == QLatin1String("sent"))
        return { QStringLiteral("أُرسل"), UxTone::success, QStringLiteral("done_all"),
            QColor::fromRgba(UxColors::green) };
    if (code == QLatin1String("failed"))
        return { QStringLiteral("فشل"), UxTone::danger, QStringLiteral("replay"), QColor::fromRgba(UxColors::red) };
    if (code == QLatin1String("queued"))
        return { QStringLiteral("في الطابور"), UxTone::warning, QStringLiteral("schedule"),
            QColor::fromRgba(UxColors::amber) };
    return { code, UxTone::warning, QStringLiteral("schedule"), QColor::fromRgba(UxColors::amber) };
}

// The sheet of one message in full.
QWidget *detailsSheet(const QJsonObject &record)
{
    // Has no parent here; it is returned to uxShowSheet through the function given in showDetails.
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("notificationDetails"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    const QString recipient = textOf(record, "recipient");
    QLabel *title = plainLabel(recipient.isEmpty() ? QStringLiteral("—") : recipient, 16, QFont::ExtraBold, sheet);
    title->setObjectName(QStringLiteral("detailsRecipient"));
    title->setAlignment(kit::startAlignment(sheet) | Qt::AlignVCenter);
    column->addWidget(title);
    QLabel *body = plainLabel(textOf(record, "body"), 13, QFont::Normal, sheet);
    body->setObjectName(QStringLiteral("detailsBody"));
    body->setWordWrap(true);
    body->setAlignment(kit::startAlignment(sheet) | Qt::AlignTop);
    // Labels do not let their text be selected by default; with this flag the message can be
    // marked and copied.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setContentsMargins(12, 12, 12, 12);
    // The HexArgb form keeps the alpha. Plain name() drops it, and the faint tint would become
    // solid navy behind the text.
    body->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                            .arg(uxOpacity(UxColors::navy, 0.04).name(QColor::HexArgb)));
    column->addWidget(body);
    // Adds one row to the column, even for an empty value. The fixed width of the key lines the
    // values up below one another. It captures by reference, so it must not outlive this function.
    const auto kv = [&](const QString &label, const QString &value, const QString &name, std::optional<QColor> colour) {
        auto *row = new QHBoxLayout;
        QLabel *key = mutedLabel(label, 11, sheet);
        key->setFixedWidth(110);
        row->addWidget(key);
        QLabel *shown = plainLabel(value, 12, QFont::Normal, sheet);
        shown->setObjectName(name);
        shown->setWordWrap(true);
        shown->setAlignment(kit::startAlignment(sheet) | Qt::AlignVCenter);
        if (colour)
            shown->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
        row->addWidget(shown, 1);
        column->addLayout(row);
    };
    kv(QStringLiteral("القناة"), channelMark(textOf(record, "channel")).label, QStringLiteral("kvChannel"), {});
    kv(QStringLiteral("الحالة"), statusMark(textOf(record, "status")).label, QStringLiteral("kvStatus"), {});
    // The test is for the key, not for a value: a record without the key gets no row, while one
    // holding null gets a row with an empty value. The provider reference and the error below
    // follow the same rule.
    if (record.contains(QLatin1String("templateKey")))
        kv(QStringLiteral("القالب"), textOf(record, "templateKey"), QStringLiteral("kvTemplate"), {});
    // Unlike the optional rows, this one is always there, and it stays empty until the record
    // holds a string time.
    const QJsonValue sentAt = record.value(QLatin1String("sentAt"));
    kv(QStringLiteral("وقت الإرسال"), sentAt.isString() ? formatDate(sentAt) : QString(), QStringLiteral("kvSentAt"),
        {});
    if (record.contains(QLatin1String("providerRef")))
        kv(QStringLiteral("مرجع المزوّد"), textOf(record, "providerRef"), QStringLiteral("kvProviderRef"), {});
    if (record.contains(QLatin1String("errorMessage")))
        kv(QStringLiteral("الخطأ"), textOf(record, "errorMessage"), QStringLiteral("kvError"),
            QColor::fromRgba(UxColors::red));
    // Takes the spare height, so the rows stay together at the top of a tall sheet.
    column->addStretch(1);
    return sheet;
}
} // namespace

NotificationsScreen::NotificationsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("notificationsScreen"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);

    auto *bar = new QWidget(body);
    bar->setObjectName(QStringLiteral("filterBar"));
    // Has the style sheet's box drawn for this plain widget, which the bottom border below relies
    // on.
    bar->setAttribute(Qt::WA_StyledBackground);
    uxFollowTheme(bar, [bar] {
        // The #filterBar selector keeps the border on the bar itself; a rule without a selector
        // would also apply to the chips inside it.
        bar->setStyleSheet(
            QStringLiteral("#filterBar { border-bottom: 1px solid %1; }").arg(uxLine().name(QColor::HexArgb)));
    });
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 4, 0, 4);
    barColumn->setSpacing(0);
    using Chips = UxFilterChips<std::optional<QString>>;
    // The first chip holds no value, which reaches the server call as no channel filter. The
    // status chips below work alike, and the two filters combine.
    m_channelChips = new Chips(
        { { std::nullopt, QStringLiteral("كل القنوات") }, { QStringLiteral("whatsapp"), QStringLiteral("واتساب") },
            { QStringLiteral("sms"), QStringLiteral("SMS") } },
        std::nullopt, [this](std::optional<QString> v) { setChannel(v); }, QMargins(12, 4, 12, 4), bar);
    m_channelChips->setObjectName(QStringLiteral("channelChips"));
    m_statusChips = new Chips(
        { { std::nullopt, QStringLiteral("الكل") }, { QStringLiteral("queued"), QStringLiteral("بالطابور") },
            { QStringLiteral("sent"), QStringLiteral("أُرسلت") }, { QStringLiteral("failed"), QStringLiteral("فشلت") } },
        std::nullopt, [this](std::optional<QString> v) { setStatus(v); }, QMargins(12, 4, 12, 4), bar);
    m_statusChips->setObjectName(QStringLiteral("statusChips"));
    barColumn->addWidget(m_channelChips);
    barColumn->addWidget(m_statusChips);
    column->addWidget(bar);

    QPointer<NotificationsScreen> self(this);
    ApiClient *api = &state.api();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = viewKey();
    // The filters are read when the load runs, not when it is set up, so one loader serves each
    // later choice. The guarded pointer covers a load that starts after the page is gone, which
    // then asks without filters.
    options.load = [self, api] {
        const std::optional<QString> channel = self ? self->m_channel : std::nullopt;
        const std::optional<QString> status = self ? self->m_status : std::nullopt;
        return api->listNotifications(channel, status);
    };
    options.builder = list_page_parts::cardListBuilder(this, QStringLiteral("notificationsList"),
        [self](const QJsonObject &record) { return self->card(record); },
        { .maxWidth = 760, .spacing = 6, .footer = 80, .top = 16 });
    options.isEmpty = [](const QList<QJsonObject> &records) { return records.isEmpty(); };
    options.empty = pulled_pages::namedEmptyState(
        QStringLiteral("لا توجد إشعارات بهذه التصفية."), UxIcon::BellOff, QStringLiteral("notificationsEmpty"));
    options.follows = RecordKind::messages;
    auto *view = new AsyncView<QList<QJsonObject>>(state, std::move(options), body);
    view->setObjectName(QStringLiteral("notificationsView"));
    m_view = view;
    column->addWidget(view, 1);

    auto *send = new ExtendedFab(QStringLiteral("إرسال إشعار"), QStringLiteral("send"));
    send->setObjectName(QStringLiteral("sendNotification"));
    // sendDialog is a coroutine, so the click hands its task to spawn, and the handler returns
    // without waiting for the sheet or the server.
    connect(
        send, &QAbstractButton::clicked, this, [this] { spawn(sendDialog(), QStringLiteral("notifications: send")); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::notifications, title(), body, {}, send));
}

AsyncViewBase *NotificationsScreen::view() const
{
    return m_view;
}

// With the channel sms, no status and a count of 3 the key is notifs-sms--3. An unset filter
// leaves its place empty but keeps its dash, so a channel cannot be mistaken for a status.
QString NotificationsScreen::viewKey() const
{
    return QStringLiteral("notifs-") + m_channel.value_or(QString()) + QLatin1Char('-') + m_status.value_or(QString())
        + QLatin1Char('-') + QString::number(m_reloadKey);
}

// The count makes the key differ even when the filters are the same: choosing sms again turns
// notifs-sms--3 into notifs-sms--4.
void NotificationsScreen::reload()
{
    ++m_reloadKey;
    m_view->setKey(viewKey());
}

// The member is set before reload, because both the key and the loader read it. The chips are then
// set from the member, as the argument has been moved from; this also keeps them right when the
// call did not come from a chip.
void NotificationsScreen::setChannel(std::optional<QString> channel)
{
    m_channel = std::move(channel);
    m_channelChips->setSelected(m_channel);
    reload();
}

// Follows the same order as setChannel and leaves the channel filter in place, so the list answers
// to both.
void NotificationsScreen::setStatus(std::optional<QString> status)
{
    m_status = std::move(status);
    m_statusChips->setSelected(m_status);
    reload();
}

// Builds the contents first and wraps them in a tappable card at the end. The channel's colours
// are set in a theme callback, while the status is drawn once.
QWidget *NotificationsScreen::card(const QJsonObject &record)
{
    auto *content = new QWidget;
    auto *row = bareRow(content, 10);
    const QString channelCode = textOf(record, "channel");
    const ChannelMark channel = channelMark(channelCode);
    const StatusMark status = statusMark(textOf(record, "status"));

    auto *square = new QLabel(content);
    square->setObjectName(QStringLiteral("channelIcon"));
    square->setFixedSize(40, 40);
    square->setAlignment(Qt::AlignCenter);
    row->addWidget(square, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    const QString recipient = textOf(record, "recipient");
    QLabel *who
        = plainLabel(recipient.isEmpty() ? QStringLiteral("—") : uxLtr(recipient), 12, QFont::ExtraBold, content);
    who->setObjectName(QStringLiteral("cardRecipient"));
    top->addWidget(who);
    auto *badge = new UxBadge(status.label, status.tone, UxIcon::None, content);
    badge->setObjectName(QStringLiteral("cardStatus"));
    top->addWidget(badge);
    top->addStretch(1);
    column->addLayout(top);
    // simplified() turns line breaks and runs of spaces into single spaces, so a message of
    // several lines reads as one line before it is shortened.
    auto *body = new kit::ElidedLabel(textOf(record, "body").simplified(), 11, content);
    body->setObjectName(QStringLiteral("cardBody"));
    body->setProperty("role", "muted");
    column->addWidget(body);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(0);
    QLabel *channelLabel = plainLabel(channel.label, 10, QFont::Bold, content);
    channelLabel->setObjectName(QStringLiteral("cardChannel"));
    meta->addWidget(channelLabel);
    // The bell of other channels takes the look's ink.
    uxFollowTheme(square, [square, channelLabel, channelCode] {
        // The mark is worked out again from the code on each call; a captured mark would keep the
        // bell in the ink of the former look.
        const ChannelMark mark = channelMark(channelCode);
        square->setPixmap(Icons::pixmap(mark.icon, mark.colour, 18, 2.0));
        square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                                  .arg(uxOpacity(mark.colour, 0.12).name(QColor::HexArgb)));
        channelLabel->setStyleSheet(QStringLiteral("color: %1;").arg(mark.colour.name()));
    });
    meta->addWidget(mutedLabel(QStringLiteral(" · "), 10, content));
    // The time here is that of the record's creation; the time of sending is on the details sheet.
    QLabel *when = mutedLabel(formatDate(record.value(QLatin1String("createdAt"))), 10, content);
    when->setObjectName(QStringLiteral("cardTime"));
    meta->addWidget(when);
    meta->addStretch(1);
    column->addLayout(meta);
    row->addLayout(column, 1);
    // Stands outside the theme callback because the status colours are the same in both looks.
    QLabel *statusIcon = iconLabel(status.icon, status.colour, 16, content, /* scaledContents */ true);
    statusIcon->setObjectName(QStringLiteral("cardStatusIcon"));
    row->addWidget(statusIcon, 0, Qt::AlignVCenter);

    // A tap may come when the page is already gone, hence the guarded pointer. The record is
    // captured by value, so the sheet shows it as it was when this card was built.
    QPointer<NotificationsScreen> self(this);
    auto *card = new pulled_pages::TapCard(content, [self, record] {
        if (self)
            self->showDetails(record);
    });
    card->setObjectName(QStringLiteral("notificationCard"));
    return card;
}

// The function given to the sheet copies the record, so it does not depend on the caller's
// reference staying alive.
void NotificationsScreen::showDetails(const QJsonObject &record)
{
    spawn(uxShowSheet(this, {}, [record] { return detailsSheet(record); }), QStringLiteral("notifications: details"));
}

// Goes through four steps: templates, sheet, request, refresh. Each way out emits sendEnded, so
// that whoever waits for the signal is released; a new early return has to emit it too.
PageTask<> NotificationsScreen::sendDialog()
{
    ApiClient *api = &m_state.api();
    QList<QJsonObject> templates;
    // The templates come first because the sheet takes its list when it is constructed and fills
    // its drop-down from it there.
    try {
        auto loading = api->listMessageTemplates();
        templates = co_await std::move(loading);
    } catch (...) {
        // No sheet and no message: the button can simply be pressed again.
        emit sendEnded();
        co_return;
    }
    // Capturing by reference works here since templates lives in the coroutine's frame, which is
    // kept while the sheet is awaited.
    auto sheet = uxShowSheet<QJsonObject>(
        this, OverlayOptions { true, 640, 1.0 }, [&] { return new NotificationSendSheet(templates); });
    const std::optional<QJsonObject> body = co_await std::move(sheet);
    // No body means the sheet was closed without sending: nothing is posted, and the list is left
    // as it is.
    if (!body) {
        emit sendEnded();
        co_return;
    }
    // Kept past the catch block because both the message and the decision to refresh depend on it.
    std::exception_ptr failure;
    try {
        auto sending = api->sendNotification(*body);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // Queued, held by the server without its answer read, or maybe queued: said as such, never as a
    // failure, and the list shows what the server holds.
    showBar(this, failure ? failureText(failure) : QStringLiteral("أُرسل الإشعار للطابور"));
    // A failure for which reloadAfter holds refreshes the list too. refresh leaves the view's key
    // alone, while reload would count it up.
    if (!failure || reloadAfter(failure))
        m_view->refresh();
    emit sendEnded();
}

// The variants given to the two channel buttons are just a start; the closing redraw sets them
// from m_channel.
NotificationSendSheet::NotificationSendSheet(QList<QJsonObject> templates, QWidget *parent)
    : QWidget(parent), m_templates(std::move(templates))
{
    setObjectName(QStringLiteral("notificationSendSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("إرسال إشعار"), 16, QFont::ExtraBold, this));

    auto *channels = new QHBoxLayout;
    channels->setSpacing(8);
    m_sms = new UxButton(
        QStringLiteral("SMS"), [this] { setChannel(QStringLiteral("sms")); }, UxButtonVariant::primary,
        UxButtonSize::lg, UxIcon::None, true, false, this);
    m_sms->setObjectName(QStringLiteral("channelSms"));
    m_whatsapp = new UxButton(
        QStringLiteral("واتساب"), [this] { setChannel(QStringLiteral("whatsapp")); }, UxButtonVariant::outline,
        UxButtonSize::lg, UxIcon::None, true, false, this);
    m_whatsapp->setObjectName(QStringLiteral("channelWhatsapp"));
    channels->addWidget(m_sms, 1);
    channels->addWidget(m_whatsapp, 1);
    column->addLayout(channels);

    column->addWidget(mutedLabel(QStringLiteral("المستلم"), 11, this));
    m_recipient = new QLineEdit(this);
    m_recipient->setObjectName(QStringLiteral("recipient"));
    m_recipient->setAccessibleName(QStringLiteral("المستلم"));
    m_recipient->setPlaceholderText(QStringLiteral("+963999111222"));
    // A phone number reads from left to right, so the field keeps that direction within the
    // right-to-left sheet and the plus stays in front.
    m_recipient->setLayoutDirection(Qt::LeftToRight);
    m_recipient->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(m_recipient);

    column->addWidget(mutedLabel(QStringLiteral("القالب"), 11, this));
    m_templateBox = new kit::DropDown(this);
    m_templateBox->setObjectName(QStringLiteral("templateChoice"));
    m_templateBox->setAccessibleName(QStringLiteral("القالب"));
    // The entry shows the description, or the key when there is none, and carries the key as its
    // data. Choices are looked up by that data, so two templates with the same description stay
    // apart.
    for (const QJsonObject &t : m_templates) {
        const QString key = textOf(t, "key");
        const QString description = textOf(t, "description");
        m_templateBox->addItem(description.isEmpty() ? key : description, key);
    }
    // findData answers -1 for a key that is not in the list, which leaves the drop-down with
    // nothing chosen.
    m_templateBox->setCurrentIndex(m_templateBox->findData(m_templateKey));
    // activated comes from the user's choice and not from setCurrentIndex, so setTemplateKey can
    // move the index without being called again.
    connect(m_templateBox, &QComboBox::activated, this,
        [this](int index) { setTemplateKey(m_templateBox->itemData(index).toString()); });
    column->addWidget(m_templateBox);

    column->addWidget(mutedLabel(QStringLiteral("اللغة"), 11, this));
    m_localeBox = new kit::DropDown(this);
    m_localeBox->setObjectName(QStringLiteral("localeChoice"));
    m_localeBox->setAccessibleName(QStringLiteral("اللغة"));
    m_localeBox->addItem(QStringLiteral("العربية"), QStringLiteral("ar"));
    m_localeBox->addItem(QStringLiteral("English"), QStringLiteral("en"));
    connect(m_localeBox, &QComboBox::activated, this,
        [this](int index) { m_locale = m_localeBox->itemData(index).toString(); });
    column->addWidget(m_localeBox);

    m_freeTextBox = new QWidget(this);
    auto *freeColumn = new QVBoxLayout(m_freeTextBox);
    freeColumn->setContentsMargins(0, 0, 0, 0);
    freeColumn->addWidget(mutedLabel(QStringLiteral("نص الرسالة"), 11, m_freeTextBox));
    m_freeText = new QPlainTextEdit(m_freeTextBox);
    m_freeText->setObjectName(QStringLiteral("freeText"));
    m_freeText->setAccessibleName(QStringLiteral("نص الرسالة"));
    // Room for four lines and 16 more: a line spacing of 20 gives a height of 96.
    m_freeText->setFixedHeight(m_freeText->fontMetrics().lineSpacing() * 4 + 16);
    freeColumn->addWidget(m_freeText);
    column->addWidget(m_freeTextBox);
    // Starts empty; redraw adds a labelled field here for each variable name it meets for the
    // first time.
    m_varsColumn = new QVBoxLayout;
    m_varsColumn->setSpacing(8);
    column->addLayout(m_varsColumn);

    auto *send = UxButton::cta(
        QStringLiteral("إرسال الآن"), [this] { submit(); }, UxIcon::None, true, false, this);
    send->setObjectName(QStringLiteral("sendNow"));
    column->addWidget(send);
    // Has to come last, since it touches both buttons, the free text box and the column of
    // variables.
    redraw();
}

// Gives the variable names in the template's own order. The first template with the chosen key
// decides; an unknown key, or a template without a list of variables, gives none.
QStringList NotificationSendSheet::vars() const
{
    for (const QJsonObject &t : m_templates) {
        if (textOf(t, "key") != m_templateKey)
            continue;
        QStringList out;
        for (const QJsonValue &v : t.value(QLatin1String("variables")).toArray())
            out << json_text::textOf(v);
        return out;
    }
    return {};
}

// A field can exist yet be hidden, left from a template chosen earlier. Such a field is answered
// with null, like a name never seen.
QLineEdit *NotificationSendSheet::variableField(const QString &name) const
{
    QLineEdit *field = m_varFields.value(name);
    return field && vars().contains(name) ? field : nullptr;
}

// The recipient, the template and the typed texts stay as they are; just the look of the two
// buttons changes.
void NotificationSendSheet::setChannel(const QString &channel)
{
    m_channel = channel;
    redraw();
}

// An empty key, as from an entry without data, falls back to the free text form. The key is stored
// before the index and the redraw, which both read it.
void NotificationSendSheet::setTemplateKey(const QString &key)
{
    m_templateKey = key.isEmpty() ? QStringLiteral("custom") : key;
    m_templateBox->setCurrentIndex(m_templateBox->findData(m_templateKey));
    redraw();
}

// Needs no redraw, as nothing that redraw sets depends on the language. A language missing from
// the list is still stored, but the drop-down then shows no choice.
void NotificationSendSheet::setLocale(const QString &locale)
{
    m_locale = locale.isEmpty() ? QStringLiteral("ar") : locale;
    m_localeBox->setCurrentIndex(m_localeBox->findData(m_locale));
}

// Brings the widgets in line with m_channel and m_templateKey and can be called any number of
// times. A channel other than sms highlights the WhatsApp button.
void NotificationSendSheet::redraw()
{
    const bool sms = m_channel == QLatin1String("sms");
    m_sms->setVariant(sms ? UxButtonVariant::primary : UxButtonVariant::outline);
    m_whatsapp->setVariant(sms ? UxButtonVariant::outline : UxButtonVariant::primary);
    const bool custom = m_templateKey == QLatin1String("custom");
    m_freeTextBox->setVisible(custom);
    // Fields of every name seen so far stay, hidden when the template lacks them, so their text
    // comes back with a later template that has the same variable.
    const QStringList names = custom ? QStringList() : vars();
    for (const QString &name : names) {
        // Also catches a name listed twice in one template, which gets a single field.
        if (m_varFields.contains(name))
            continue;
        auto *box = new QWidget(this);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->addWidget(mutedLabel(name, 11, box));
        auto *field = new QLineEdit(box);
        field->setObjectName(QStringLiteral("var_") + name);
        field->setAccessibleName(name);
        boxColumn->addWidget(field);
        // New fields go to the end, so the order is that of first appearance. After a template
        // with name and total, one with date and name shows name above date.
        m_varsColumn->addWidget(box);
        m_varFields.insert(name, field);
    }
    // Runs over the fields of earlier templates too, so that those are hidden. The parent is the
    // box, which takes the field's label with it. For the free text form the names are empty, and
    // each box is hidden.
    for (auto it = m_varFields.begin(); it != m_varFields.end(); ++it)
        it.value()->parentWidget()->setVisible(names.contains(it.key()));
}

// Gives the request body, or none while the form is incomplete. It changes nothing, so it can be
// asked at any time.
std::optional<QJsonObject> NotificationSendSheet::result() const
{
    const QString recipient = m_recipient->text().trimmed();
    // Counted after trimming: a 12 with spaces around it has two characters and is refused.
    if (recipient.size() < 3)
        return std::nullopt;
    QJsonObject params;
    if (m_templateKey == QLatin1String("custom")) {
        const QString text = m_freeText->toPlainText().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // Free text travels as the single parameter body, in the place where a template has its
        // variables.
        params.insert(QStringLiteral("body"), text);
    } else {
        // Reads just the chosen template's variables, so text left in hidden fields is not sent.
        // An empty one is left out of params and does not hold the message back.
        for (const QString &name : vars()) {
            QLineEdit *field = m_varFields.value(name);
            const QString value = field ? field->text().trimmed() : QString();
            if (!value.isEmpty())
                params.insert(name, value);
        }
    }
    return QJsonObject { { QStringLiteral("channel"), m_channel }, { QStringLiteral("recipient"), recipient },
        { QStringLiteral("templateKey"), m_templateKey }, { QStringLiteral("locale"), m_locale },
        { QStringLiteral("params"), params } };
}

// Closing with the body resumes sendDialog, which does the sending. While result gives none, the
// sheet stays open with its text.
void NotificationSendSheet::submit()
{
    if (const std::optional<QJsonObject> body = result())
        RootNavigator::close(this, *body);
}
