#include "screens/settings/settings_screen.h"

#include "services/update_service.h"
#include "utils/json_text.h"
#include "widgets/update_dialog.h"
#include "widgets/ux/layout_parts.h"

#include "config.h"
#include "data/api_client.h"
#include "data/sync_service.h"
#include "format.h"
#include "screens/settings/company_settings_cards.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/company_types.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/app_drawer.h"
#include "widgets/async_view.h"
#include "widgets/brand_logo.h"
#include "widgets/parts/card_refresh.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QFrame>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <cmath>

using namespace kit;

namespace {

constexpr int kContentWidth = 760;

// ----- the neighbours' defaults -----

// The manual check offers again a release the user put off.
QCoro::Task<std::optional<SettingsHooks::UpdateOffer>> releaseFeedCheck(ApiClient *api)
{
    auto check = UpdateService::instance().check(*api, true);
    const std::optional<AppRelease> release = co_await std::move(check);
    if (!release)
        co_return std::nullopt;
    co_return SettingsHooks::UpdateOffer([release = *release](QWidget *context) -> QCoro::Task<> {
        auto dialog = showUpdateDialog(context, release);
        co_await std::move(dialog);
    });
}

// The same question as the drawer's: on a desktop-width window this button is the only sign-out, and
// an open shift must not be left running unasked.
QCoro::Task<> signOutWithShiftPrompt(QWidget *context, AppState *)
{
    auto task = logoutWithShiftPrompt(context);
    co_await std::move(task);
}

// Keeps the new alert settings and recomputes the expiry state of the local stock, so the expiry bar
// and counts follow the save at once. The save's answer is the company's record: the settings come
// from it, and only an answer that was not read has them fetched again.
QCoro::Task<> recomputeExpiryAfterSave(AppState *state, std::optional<QJsonObject> company)
{
    if (!company) {
        auto task = state->recomputeExpiry(true);
        co_await std::move(task);
        co_return;
    }
    try {
        auto keeping = state->sync().keepExpiryConfig(*company);
        co_await std::move(keeping);
    } catch (...) {
        logBackgroundFailure(QStringLiteral("expiry settings"), std::current_exception());
    }
    auto task = state->recomputeExpiry(false);
    co_await std::move(task);
}

QCoro::Task<std::optional<MapPickResult>> programMapPicker(
    QWidget *context, std::optional<double> latitude, std::optional<double> longitude)
{
    auto task = showMapPicker(context, latitude, longitude);
    co_return co_await std::move(task);
}

// Runs a hook from a copy kept in this frame, so a lambda hook outlives the page that called it.
QCoro::Task<> runSignOut(std::function<QCoro::Task<>(QWidget *, AppState *)> hook, QWidget *context, AppState *state)
{
    auto task = hook(context, state);
    co_await std::move(task);
}

// ----- the company record -----

// A text value of the record: none when absent, null, blank or not text (a number is shown as written).
std::optional<QString> recordText(const QJsonObject &record, const QString &key)
{
    const QString text = json_text::textOf(record.value(key)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString statusLabel(const QString &status)
{
    if (status == QLatin1String("active"))
        return QStringLiteral("موثّق");
    if (status == QLatin1String("suspended"))
        return QStringLiteral("مُعلَّق");
    return status;
}

UxTone statusTone(const QString &status)
{
    if (status == QLatin1String("active"))
        return UxTone::success;
    if (status == QLatin1String("suspended"))
        return UxTone::danger;
    return UxTone::neutral;
}

// ----- the hub -----

enum class Who { everyone, management, platformOperator };

struct HubEntry {
    QString icon;
    QString label;
    AppSection section;
    Who who;
};

struct HubGroup {
    QString heading;
    QList<HubEntry> entries;
};

const QList<HubGroup> &hubGroups()
{
    // clang-format off
    static const QList<HubGroup> groups = {
        {QStringLiteral("الكتالوج"),
         {{QStringLiteral("category"), QStringLiteral("الفئات"), AppSection::categories, Who::everyone},
          {QStringLiteral("palette"), QStringLiteral("الألوان والمقاسات"), AppSection::attributes, Who::everyone}}},
        {QStringLiteral("المخزون والمنظمة"),
         {{QStringLiteral("warehouse"), QStringLiteral("المستودعات"), AppSection::warehouses, Who::everyone},
          {QStringLiteral("people"), QStringLiteral("الموظفون"), AppSection::staff, Who::everyone},
          {QStringLiteral("store"), QStringLiteral("الفروع"), AppSection::branches, Who::everyone}}},
        {QStringLiteral("الصيدلية"),
         {{QStringLiteral("medication"), QStringLiteral("الدفعات والصلاحية"), AppSection::batches, Who::everyone},
          {QStringLiteral("science"), QStringLiteral("البيانات الدوائية"), AppSection::drugInfo, Who::everyone},
          {QStringLiteral("receipt_long"), QStringLiteral("الوصفات الطبية"), AppSection::prescriptions, Who::everyone}}},
        {QStringLiteral("العملة والتسعير"),
         {{QStringLiteral("currency_exchange"), QStringLiteral("سعر الصرف والعملة"), AppSection::exchangeRate,
           Who::management}}},
        {QStringLiteral("التوصيل"),
         {{QStringLiteral("directions_car"), QStringLiteral("المركبات"), AppSection::vehicles, Who::everyone}}},
        {QStringLiteral("التواصل"),
         {{QStringLiteral("notifications"), QStringLiteral("الإشعارات"), AppSection::notifications, Who::everyone},
          {QStringLiteral("campaign"), QStringLiteral("حملات تواصل"), AppSection::campaigns, Who::management},
          {QStringLiteral("chat"), QStringLiteral("واتساب"), AppSection::whatsapp, Who::management}}},
        {QStringLiteral("الذكاء الاصطناعي"),
         {{QStringLiteral("smart_toy"), QStringLiteral("المساعد الذكي"), AppSection::assistant, Who::management},
          {QStringLiteral("menu_book"), QStringLiteral("قاعدة المعرفة"), AppSection::knowledge, Who::management}}},
        {QStringLiteral("متجر المنصّة"),
         {{QStringLiteral("storefront"), QStringLiteral("كتالوج المنصة"), AppSection::platformCatalog, Who::management},
          {QStringLiteral("shopping_bag"), QStringLiteral("طلباتي من المنصة"), AppSection::platformStoreOrders,
           Who::management},
          {QStringLiteral("business_center"), QStringLiteral("شركات المنصة"), AppSection::platformCompanies,
           Who::platformOperator},
          {QStringLiteral("add_business"), QStringLiteral("إدارة كتالوج المنصة"), AppSection::platformCatalogManage,
           Who::platformOperator},
          {QStringLiteral("campaign"), QStringLiteral("إعلانات المشتركين"), AppSection::platformAds, Who::platformOperator}}},
        {QStringLiteral("الحساب"),
         {{QStringLiteral("person"), QStringLiteral("حسابي"), AppSection::account, Who::everyone}}},
    };
    // clang-format on
    return groups;
}

bool visibleFor(Who who, const AppState &state)
{
    switch (who) {
    case Who::everyone:
        return true;
    case Who::management:
        return state.isManagement();
    case Who::platformOperator:
        return state.isPlatformAuthor();
    }
    return false;
}

} // namespace

SettingsHooks SettingsHooks::defaults()
{
    SettingsHooks hooks;
    hooks.checkForUpdate = releaseFeedCheck;
    hooks.signOut = signOutWithShiftPrompt;
    hooks.expirySettingsSaved = recomputeExpiryAfterSave;
    hooks.pickLocation = programMapPicker;
    return hooks;
}

SettingsScreen::SettingsScreen(AppState &state, SettingsHooks hooks, QWidget *parent)
    : QWidget(parent), m_state(state), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::settings, title(), buildPage()));

    // The keyboard's form of pulling the list down.
    auto *pressedF5 = new QShortcut(QKeySequence::Refresh, this);
    connect(pressedF5, &QShortcut::activated, this, [this] { spawn(reload(), QStringLiteral("settings reload")); });
    connect(&state, &AppState::changed, this, [this] {
        syncDeviceSettings();
        fillHub();
    });
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the first frame, and only while the page is still shown.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            spawn(refreshFeatures(), QStringLiteral("feature switches"));
    });
}

PageTask<> SettingsScreen::refreshFeatures()
{
    if (m_switchRefreshRunning)
        co_return;
    m_switchRefreshRunning = true;
    try {
        auto task = m_state.loadFeatures();
        co_await std::move(task);
    } catch (...) {
        m_switchRefreshRunning = false;
        throw;
    }
    m_switchRefreshRunning = false;
}

PageTask<> SettingsScreen::reload()
{
    // One load of the record under the new key; the feature switches at the same time.
    ++m_reloadCounter;
    m_view->setKey(QStringLiteral("settings-") + QString::number(m_reloadCounter));
    auto task = refreshFeatures();
    co_await std::move(task);
}

QWidget *SettingsScreen::buildPage()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 32);
    auto *columnBox = new QWidget(page);
    columnBox->setMaximumWidth(kContentWidth);
    centre->addWidget(columnBox, 1);
    auto *column = bareColumn(columnBox, 12);

    // Only the company's own part needs the server: while its record loads, or when it cannot be
    // read, the rest of the page (the hub, this device's settings, the version and the sign-out)
    // stays in place and usable.
    ApiClient *api = &m_state.api();
    AsyncView<QJsonObject>::Options options;
    options.key = QStringLiteral("settings-0");
    options.load = [api] { return api->myCompany(); };
    options.builder
        = [this](const QJsonObject &company, AsyncView<QJsonObject>::Reload) { return buildCompanyPart(company); };
    options.follows = RecordKind::company;
    m_view = new AsyncView<QJsonObject>(m_state, options, columnBox);
    m_view->setObjectName(QStringLiteral("settingsView"));
    m_view->setMinimumHeight(120);
    m_cards = new parts::CardRefresh<QJsonObject>(*m_view);
    connect(m_view, &AsyncViewBase::phaseChanged, this, [this](AsyncViewBase::Phase phase) {
        if (phase != AsyncViewBase::Phase::content)
            showStoreCards({});
    });
    column->addWidget(m_view);

    column->addWidget(hub());

    m_storeCardsBox = new QWidget(columnBox);
    m_storeCardsBox->setObjectName(QStringLiteral("storeCards"));
    bareColumn(m_storeCardsBox, 12);
    column->addWidget(m_storeCardsBox);
    showStoreCards({});

    column->addSpacing(4);
    QWidget *usdCard = deviceSwitch(QStringLiteral("usdSwitch"), QStringLiteral("إظهار سعر الدولار"),
        QStringLiteral("عرض ما يقابل السعر بالدولار في نقطة البيع"), QStringLiteral("attach_money"),
        m_state.showUsdPrice(),
        [state = &m_state](bool value) { spawn(state->setShowUsdPrice(value), QStringLiteral("show usd price")); });
    m_usdSwitch = usdCard->findChild<ToggleSwitch *>(QStringLiteral("usdSwitch"));
    column->addWidget(usdCard);
    QWidget *railCard = deviceSwitch(QStringLiteral("railSwitch"), QStringLiteral("إظهار أسماء القائمة الجانبية"),
        QStringLiteral("توسيع الشريط الجانبي لعرض أسماء العناصر على الأجهزة اللوحية والشاشات الكبيرة"),
        QStringLiteral("view_sidebar"), m_state.showRailLabels(),
        [state = &m_state](bool value) { spawn(state->setShowRailLabels(value), QStringLiteral("show rail labels")); });
    m_railSwitch = railCard->findChild<ToggleSwitch *>(QStringLiteral("railSwitch"));
    column->addWidget(railCard);
    column->addWidget(scannerCameraCard());
    column->addWidget(aboutCard());

    QPointer<SettingsScreen> self(this);
    auto *signOut = new UxButton(
        QStringLiteral("تسجيل الخروج"),
        [self] {
            if (!self || !self->m_hooks.signOut)
                return;
            spawn(runSignOut(self->m_hooks.signOut, self.data(), &self->m_state), QStringLiteral("sign out"));
        },
        UxButtonVariant::outline, UxButtonSize::lg, UxIcon::Logout, true, false, columnBox);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    column->addSpacing(4);
    column->addWidget(signOut);
    column->addStretch(1);

    // Pulling the page down from its top reloads it. Made before the scroll area holds the page, so
    // that it watches the page and its column but not the controls in the cards.
    auto *pull = new PullToRefresh(scroll, [this] { spawn(reload(), QStringLiteral("settings reload")); });
    pull->watchOnly(page);
    pull->watchOnly(columnBox);
    scroll->setWidget(page);
    syncDeviceSettings();
    return scroll;
}

QWidget *SettingsScreen::buildCompanyPart(const QJsonObject &company)
{
    showStoreCards(company);
    auto *part = new QWidget;
    m_cards->shown(
        bareColumn(part, 0), company, [](const QJsonObject &record) { return QWidgetList { companyCard(record) }; });
    return part;
}

void SettingsScreen::showStoreCards(const std::optional<QJsonObject> &company)
{
    // The cards edit the record: they wait for it. The notice of the other roles needs nothing.
    const bool management = m_state.isManagement();
    if (!management && m_storeCardsBox->findChild<QWidget *>(QStringLiteral("managementNotice"))) {
        m_storeCardsBox->show();
        return;
    }
    QLayout *layout = m_storeCardsBox->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setObjectName(QString());
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_storeCardsBox->setVisible(company || !management);
    if (m_storeCardsBox->isHidden())
        return;
    layout->addWidget(groupLabel(QStringLiteral("بيانات المتجر وقواعده"), m_storeCardsBox));
    if (management) {
        for (CompanySettingsCard *card : companySettingsCards(m_state, *company, m_hooks, m_cards->saved())) {
            m_cards->card(card, card->fields(), [card](const QJsonObject &record) { card->fill(record); });
            layout->addWidget(card);
        }
        return;
    }
    auto *notice = new QWidget;
    auto *row = bareRow(notice, 10);
    row->addWidget(new IconGlyph(QStringLiteral("info"), 20, Ink::deepGold, notice), 0, Qt::AlignTop);
    QLabel *text
        = plainLabel(QStringLiteral("تعديل إعدادات المتجر متاح لِلمالك/المدير فقط."), 13, QFont::DemiBold, notice);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *card = new UxCard(notice, QMargins(16, 14, 16, 14), uxOpacity(UxColors::gold, 0.12),
        uxOpacity(UxColors::gold, 0.45), false, {}, m_storeCardsBox);
    card->setObjectName(QStringLiteral("managementNotice"));
    layout->addWidget(card);
}

QWidget *SettingsScreen::companyCard(const QJsonObject &company)
{
    auto *content = new QWidget;
    auto *column = bareColumn(content, 12);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *mark = new QFrame(content);
    mark->setFixedSize(52, 52);
    mark->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 14px;").arg(QColor::fromRgba(UxColors::navy).name()));
    auto *markLayout = new QVBoxLayout(mark);
    markLayout->setContentsMargins(0, 0, 0, 0);
    markLayout->addWidget(
        new BrandLogo(BrandLogoVariant::mark, 30, std::nullopt, std::nullopt, mark), 0, Qt::AlignCenter);
    top->addWidget(mark, 0, Qt::AlignTop);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel *name = plainLabel(
        recordText(company, QStringLiteral("name")).value_or(QStringLiteral("—")), 17, QFont::Bold, content);
    name->setObjectName(QStringLiteral("companyName"));
    name->setWordWrap(true);
    names->addWidget(name);
    if (const auto slug = recordText(company, QStringLiteral("slug"))) {
        QLabel *slugLabel = mutedLabel(uxLtr(*slug), 12, content);
        slugLabel->setObjectName(QStringLiteral("companySlug"));
        slugLabel->setAlignment(startAlignment(slugLabel) | Qt::AlignVCenter);
        names->addWidget(slugLabel);
    }
    names->addStretch(1);
    top->addLayout(names, 1);

    const QJsonValue statusValue = company.value(QStringLiteral("status"));
    const QString status = statusValue.isString() ? statusValue.toString() : QStringLiteral("active");
    auto *badge = new UxBadge(statusLabel(status), statusTone(status), UxIcon::Check, content);
    badge->setObjectName(QStringLiteral("companyStatus"));
    top->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(divider(content));

    auto *facts = new QVBoxLayout;
    facts->setSpacing(0);
    auto addFact = [&](const QString &icon, const QString &label, const QString &value) {
        facts->addWidget(kv(icon, label, value, content));
    };
    addFact(QStringLiteral("storefront"), QStringLiteral("نوع المتجر"),
        companyTypeLabel(company.value(QStringLiteral("type")).isString()
                ? std::optional<QString>(company.value(QStringLiteral("type")).toString())
                : std::nullopt));
    addFact(QStringLiteral("payments"), QStringLiteral("العملة"),
        recordText(company, QStringLiteral("currency")).value_or(QStringLiteral("ل.س")));
    addFact(QStringLiteral("language"), QStringLiteral("اللغة"),
        recordText(company, QStringLiteral("locale")).value_or(QStringLiteral("العربية")));
    if (const auto email = recordText(company, QStringLiteral("contactEmail")))
        addFact(QStringLiteral("email"), QStringLiteral("البريد"), uxLtr(*email));
    if (const auto phone = recordText(company, QStringLiteral("contactPhone")))
        addFact(QStringLiteral("phone"), QStringLiteral("الهاتف"), uxLtr(*phone));
    if (const auto address = recordText(company, QStringLiteral("address")))
        addFact(QStringLiteral("place"), QStringLiteral("العنوان"), *address);
    const std::optional<double> latitude = readNumber(company.value(QStringLiteral("latitude")));
    const std::optional<double> longitude = readNumber(company.value(QStringLiteral("longitude")));
    if (latitude && longitude)
        addFact(QStringLiteral("my_location"), QStringLiteral("الإحداثيات"),
            uxLtr(QString::number(*latitude, 'f', 4) + QStringLiteral(", ") + QString::number(*longitude, 'f', 4)));
    addFact(QStringLiteral("event"), QStringLiteral("تاريخ الإنشاء"),
        formatDate(company.value(QStringLiteral("createdAt"))));
    column->addLayout(facts);

    auto *card = new UxCard(content, QMargins(18, 18, 18, 14));
    card->setObjectName(QStringLiteral("companyCard"));
    return card;
}

QWidget *SettingsScreen::hub()
{
    m_hubBox = new QWidget;
    m_hubBox->setObjectName(QStringLiteral("hub"));
    bareColumn(m_hubBox, 8);
    m_hubSignature.clear();
    fillHub();
    return m_hubBox;
}

void SettingsScreen::fillHub()
{
    if (!m_hubBox)
        return;
    QString signature;
    for (const HubGroup &group : hubGroups()) {
        for (const HubEntry &entry : group.entries)
            signature += visibleFor(entry.who, m_state) ? QLatin1Char('1') : QLatin1Char('0');
    }
    if (signature == m_hubSignature)
        return;
    m_hubSignature = signature;

    QLayout *layout = m_hubBox->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (const HubGroup &group : hubGroups()) {
        QList<const HubEntry *> shown;
        for (const HubEntry &entry : group.entries) {
            if (visibleFor(entry.who, m_state))
                shown.append(&entry);
        }
        if (shown.isEmpty())
            continue;
        QLabel *heading = groupLabel(group.heading, m_hubBox);
        heading->setObjectName(QStringLiteral("hubGroup"));
        layout->addWidget(heading);
        auto *lines = new QWidget;
        auto *linesColumn = bareColumn(lines, 0);
        for (const HubEntry *entry : shown) {
            auto *line = new TapRow(lines);
            line->setObjectName(QStringLiteral("hub-") + appSectionText(entry->section).section(QLatin1Char('.'), 1));
            line->setAccessibleName(entry->label);
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(10, 9, 10, 9);
            row->setSpacing(12);
            row->addWidget(new IconGlyph(entry->icon, 20, Ink::muted, line));
            QLabel *label = plainLabel(entry->label, 14, QFont::DemiBold, line);
            label->setObjectName(QStringLiteral("hubLabel"));
            row->addWidget(label, 1);
            row->addWidget(new IconGlyph(
                rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), 20, Ink::muted, line));
            const AppSection section = entry->section;
            connect(line, &QAbstractButton::clicked, this, [this, section] { navigateToAppSection(this, section); });
            linesColumn->addWidget(line);
        }
        layout->addWidget(new UxCard(lines, QMargins(6, 6, 6, 6), std::nullopt, std::nullopt, false, {}, m_hubBox));
    }
}

QWidget *SettingsScreen::deviceSwitch(const QString &name, const QString &title, const QString &subtitle,
    const QString &icon, bool value, std::function<void(bool)> onChange)
{
    auto *line = new TapRow;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(12);
    row->addWidget(new IconGlyph(icon, 24, Ink::deepGold, line), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = plainLabel(title, 14, QFont::Bold, line);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    QLabel *sub = mutedLabel(subtitle, 12, line);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto *toggle = new ToggleSwitch(line);
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    toggle->setChecked(value);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    connect(toggle, &QAbstractButton::toggled, this, [onChange = std::move(onChange)](bool on) { onChange(on); });
    connect(line, &QAbstractButton::clicked, toggle, [toggle] { toggle->toggle(); });
    auto *card = new UxCard(line, QMargins(12, 10, 12, 10));
    card->setObjectName(name + QStringLiteral("Card"));
    return card;
}

QWidget *SettingsScreen::scannerCameraCard()
{
    auto *content = new QWidget;
    auto *column = bareColumn(content, 12);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new IconGlyph(QStringLiteral("qr_code_scanner"), 24, Ink::deepGold, content), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("كاميرا الماسح"), 14, QFont::Bold, content));
    QLabel *line = mutedLabel(QStringLiteral("الكاميرا المستخدمة افتراضياً لمسح الباركود"), 12, content);
    line->setWordWrap(true);
    texts->addWidget(line);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *back
        = new IconButton(QStringLiteral("خلفية"), QStringLiteral("camera_rear"), QStringLiteral("outlined"), content);
    back->setObjectName(QStringLiteral("cameraBack"));
    auto *front
        = new IconButton(QStringLiteral("أمامية"), QStringLiteral("camera_front"), QStringLiteral("outlined"), content);
    front->setObjectName(QStringLiteral("cameraFront"));
    AppState *state = &m_state;
    connect(back, &QPushButton::clicked, this,
        [state] { spawn(state->setScannerCamera(QStringLiteral("back")), QStringLiteral("scanner camera")); });
    connect(front, &QPushButton::clicked, this,
        [state] { spawn(state->setScannerCamera(QStringLiteral("front")), QStringLiteral("scanner camera")); });
    buttons->addWidget(back, 1);
    buttons->addWidget(front, 1);
    column->addLayout(buttons);
    m_backCamera = back;
    m_frontCamera = front;

    auto *card = new UxCard(content, QMargins(16, 14, 16, 14));
    card->setObjectName(QStringLiteral("scannerCameraCard"));
    return card;
}

QWidget *SettingsScreen::aboutCard()
{
    auto *content = new QWidget;
    auto *row = bareRow(content, 12);
    row->addWidget(new IconGlyph(QStringLiteral("info"), 24, Ink::deepGold, content), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("حول VELMAR"), 14, QFont::Bold, content));
    const QString version = AppConfig::version().trimmed();
    const QString build = AppConfig::buildNumber().trimmed();
    const QString versionLabel = version.isEmpty() || build.isEmpty()
        ? QStringLiteral("—")
        : uxLtr(version + QStringLiteral(" (") + build + QStringLiteral(")"));
    QLabel *subtitle = mutedLabel(
        QStringLiteral("الإصدار ") + versionLabel + QStringLiteral(" — اضغط للتحقّق من التحديثات"), 12, content);
    subtitle->setObjectName(QStringLiteral("aboutSubtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *spinner = new Spinner(18, 2, QColor::fromRgba(UxColors::gold), content);
    spinner->setObjectName(QStringLiteral("aboutSpinner"));
    spinner->setFixedSize(18, 18);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    auto *icon = new IconGlyph(QStringLiteral("system_update"), 22, Ink::muted, content);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *card = new UxCard(content, QMargins(16, 14, 16, 14));
    card->setObjectName(QStringLiteral("aboutCard"));
    card->setAccessibleName(QStringLiteral("حول VELMAR"));
    m_aboutLine = card;
    syncAboutLine();
    return card;
}

void SettingsScreen::syncAboutLine()
{
    auto *card = qobject_cast<UxCard *>(m_aboutLine.data());
    if (!card)
        return;
    if (auto *spinner = card->findChild<Spinner *>(QStringLiteral("aboutSpinner")))
        spinner->setVisible(m_updateCheckRunning);
    if (auto *icon = card->findChild<QWidget *>(QStringLiteral("aboutIcon")))
        icon->setVisible(!m_updateCheckRunning);
    QPointer<SettingsScreen> self(this);
    // While a check runs the line takes no taps.
    card->setOnTap(m_updateCheckRunning ? UxCard::Action() : UxCard::Action([self] {
        if (self)
            spawn(self->checkForUpdate(), QStringLiteral("update check"));
    }));
}

PageTask<> SettingsScreen::checkForUpdate()
{
    if (m_updateCheckRunning || !m_hooks.checkForUpdate)
        co_return;
    auto hook = m_hooks.checkForUpdate;
    ApiClient *api = &m_state.api();
    m_updateCheckRunning = true;
    syncAboutLine();
    std::optional<SettingsHooks::UpdateOffer> offer;
    try {
        auto task = hook(api);
        offer = co_await std::move(task);
    } catch (...) {
        // The check never fails visibly: an error counts as no newer release.
        logBackgroundFailure(QStringLiteral("update check"), std::current_exception());
    }
    m_updateCheckRunning = false;
    syncAboutLine();
    if (!offer || !*offer) {
        showBar(this, QStringLiteral("أنت على أحدث إصدار"));
        co_return;
    }
    auto show = *offer;
    auto dialog = show(this);
    co_await std::move(dialog);
}

void SettingsScreen::syncDeviceSettings()
{
    auto setChecked = [](QWidget *widget, bool value) {
        auto *toggle = qobject_cast<QAbstractButton *>(widget);
        if (!toggle || toggle->isChecked() == value)
            return;
        const QSignalBlocker block(toggle);
        toggle->setChecked(value);
        toggle->update();
    };
    setChecked(m_usdSwitch, m_state.showUsdPrice());
    setChecked(m_railSwitch, m_state.showRailLabels());
    const bool front = m_state.scannerCamera() == QLatin1String("front");
    if (auto *back = dynamic_cast<IconButton *>(m_backCamera.data()))
        back->setVariant(front ? QStringLiteral("outlined") : QStringLiteral("secondary"));
    if (auto *frontButton = dynamic_cast<IconButton *>(m_frontCamera.data()))
        frontButton->setVariant(front ? QStringLiteral("secondary") : QStringLiteral("outlined"));
}
