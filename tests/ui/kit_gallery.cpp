#include "kit_gallery.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/country_codes.h"
#include "format.h"
#include "state/app_state.h"
#include "widgets/async_view.h"
#include "widgets/ux/category_avatar.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/kpi_card.h"
#include "widgets/ux/product_image.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include "theme/app_theme.h"
#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>

namespace {

// Lays its items out in rows that wrap at the available width (start side first).
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent, int spacing = 10) : QLayout(parent), m_spacing(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    int arrange(const QRect &rect, bool apply) const
    {
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        int x = 0;
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem *item : m_items) {
            QSize size = item->sizeHint();
            if (item->expandingDirections() & Qt::Horizontal)
                size.setWidth(
                    std::min(std::max(size.width(), std::min(rect.width(), 320)), item->maximumSize().width()));
            size.setWidth(std::min(size.width(), rect.width()));
            if (x > 0 && x + size.width() > rect.width()) {
                x = 0;
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply) {
                const int left = rtl ? rect.right() + 1 - x - size.width() : rect.x() + x;
                item->setGeometry(QRect(QPoint(left, y), size));
            }
            x += size.width() + m_spacing;
            lineHeight = std::max(lineHeight, size.height());
        }
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

void heading(QVBoxLayout *page, const QString &title)
{
    auto *label = new QLabel(title);
    label->setProperty("role", "title");
    page->addSpacing(8);
    page->addWidget(label);
}

QWidget *section(QVBoxLayout *page, const QString &title)
{
    heading(page, title);
    auto *body = new QWidget;
    new FlowLayout(body);
    page->addWidget(body);
    return body;
}

void add(QWidget *body, QWidget *widget)
{
    body->layout()->addWidget(widget);
}

QWidget *framed(QWidget *inner, int width, int height)
{
    auto *box = new QFrame;
    box->setProperty("card", true);
    box->setFixedSize(width, height);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(inner);
    return box;
}

// One of the kit's icons in the look's text colour, read as it paints.
class IconTile : public QWidget
{
public:
    explicit IconTile(UxIcon icon) : m_icon(icon) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintUxIcon(painter, m_icon, QRectF(2, 2, 24, 24), uxOnSurface());
    }

private:
    UxIcon m_icon;
};

QCoro::Task<int> never(Completer<int> completer)
{
    co_return co_await completer.future();
}

} // namespace

KitGallery::KitGallery(AppState &state, const QString &pictureUrl, const QString &brokenUrl, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("kitGallery"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 16);
    page->setSpacing(8);
    auto noop = [] {};

    QWidget *buttons = section(page, QStringLiteral("الأزرار"));
    const std::pair<UxButtonVariant, QString> variants[] = {
        { UxButtonVariant::primary, QStringLiteral("حفظ") },
        { UxButtonVariant::cta, QStringLiteral("إتمام البيع") },
        { UxButtonVariant::outline, QStringLiteral("تعديل") },
        { UxButtonVariant::ghost, QStringLiteral("إلغاء") },
        { UxButtonVariant::danger, QStringLiteral("حذف") },
        { UxButtonVariant::success, QStringLiteral("تأكيد الدفع") },
        { UxButtonVariant::info, QStringLiteral("دفع") },
    };
    for (const auto &[variant, label] : variants)
        add(buttons, new UxButton(label, noop, variant, UxButtonSize::md));
    add(buttons, new UxButton(QStringLiteral("صغير"), noop, UxButtonVariant::primary, UxButtonSize::sm, UxIcon::Add));
    add(buttons, new UxButton(QStringLiteral("متوسط"), noop, UxButtonVariant::primary, UxButtonSize::md, UxIcon::Add));
    add(buttons, new UxButton(QStringLiteral("كبير"), noop, UxButtonVariant::primary, UxButtonSize::lg, UxIcon::Add));
    add(buttons,
        new UxButton(
            QStringLiteral("جارٍ الحفظ"), noop, UxButtonVariant::primary, UxButtonSize::md, UxIcon::Check, false, true));
    add(buttons, new UxButton(QStringLiteral("غير متاح"), {}, UxButtonVariant::primary, UxButtonSize::md));
    add(buttons, new UxButton(QStringLiteral("غير متاح"), {}, UxButtonVariant::outline, UxButtonSize::md));
    add(buttons, new UxButton(QStringLiteral("غير متاح"), {}, UxButtonVariant::ghost, UxButtonSize::md));
    add(buttons,
        new UxButton(QStringLiteral("R&D بحث"), noop, UxButtonVariant::outline, UxButtonSize::sm, UxIcon::Search));
    // The filled buttons on a card, where they must stand out in either look.
    auto *onCard = new QWidget;
    auto *onCardRow = new QHBoxLayout(onCard);
    onCardRow->setContentsMargins(0, 0, 0, 0);
    onCardRow->addWidget(
        new UxButton(QStringLiteral("حفظ"), noop, UxButtonVariant::primary, UxButtonSize::lg, UxIcon::Check, true));
    onCardRow->addWidget(
        new UxButton(QStringLiteral("دفع"), noop, UxButtonVariant::info, UxButtonSize::lg, UxIcon::CreditCard, true));
    onCardRow->addWidget(
        new UxButton(QStringLiteral("معاينة"), noop, UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Eye, true));
    onCardRow->addWidget(
        new UxButton(QStringLiteral("إرسال البثّ"), noop, UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Send, true));
    page->addWidget(new UxCard(onCard, QMargins(12, 12, 12, 12)));
    page->addWidget(UxButton::cta(QStringLiteral("إتمام البيع"), noop, UxIcon::Cart));
    page->addWidget(UxButton::cta(QStringLiteral("جارٍ الإرسال"), noop, UxIcon::None, true, true));

    QWidget *badges = section(page, QStringLiteral("الشارات"));
    const std::pair<UxTone, QString> tones[] = {
        { UxTone::neutral, QStringLiteral("مسودة") },
        { UxTone::navy, QStringLiteral("جملة") },
        { UxTone::gold, QStringLiteral("جاهز") },
        { UxTone::success, QStringLiteral("مدفوع") },
        { UxTone::warning, QStringLiteral("معلّق") },
        { UxTone::danger, QStringLiteral("ملغى") },
        { UxTone::info, QStringLiteral("جزئي") },
    };
    for (const auto &[tone, label] : tones)
        add(badges, new UxBadge(label, tone));
    add(badges, new UxBadge(QStringLiteral("مميّز"), UxTone::gold, UxIcon::Star));
    add(badges,
        new UxBadge(deliveryStatusLabel(QStringLiteral("in_transit")), uxToneFromStatus(QStringLiteral("in_transit"))));
    add(badges, new UxBadge(QStringLiteral("<b>نص</b>"), uxToneFromStatus(QStringLiteral("Paid"))));

    heading(page, QStringLiteral("رقائق التصفية"));
    using Filter = std::optional<QString>;
    auto *chips = new UxFilterChips<Filter>(
        { { std::nullopt, QStringLiteral("الكل") }, { QStringLiteral("pending"), QStringLiteral("معلّقة") },
            { QStringLiteral("paid"), QStringLiteral("مدفوعة") },
            { QStringLiteral("partial"), QStringLiteral("جزئية") },
            { QStringLiteral("cancelled"), QStringLiteral("ملغاة") },
            { QStringLiteral("refunded"), QStringLiteral("مستردّة") } },
        std::nullopt, [](Filter) {}, QMargins(0, 4, 0, 4));
    page->addWidget(chips);
    auto *chipsSelected = new UxFilterChips<Filter>(
        { { std::nullopt, QStringLiteral("الكل") }, { QStringLiteral("paid"), QStringLiteral("مدفوعة") },
            { QStringLiteral("unpaid"), QStringLiteral("غير مدفوعة") } },
        QStringLiteral("paid"), [](Filter) {}, QMargins(0, 4, 0, 4));
    page->addWidget(chipsSelected);

    QWidget *icons = section(page, QStringLiteral("الأيقونات"));
    for (int icon = int(UxIcon::Add); icon <= int(UxIcon::Warning); ++icon)
        add(icons, new IconTile(UxIcon(icon)));

    heading(page, QStringLiteral("الأجزاء"));
    auto *segmentGroup = new QButtonGroup(this);
    page->addWidget(uxSegments(segmentGroup,
        { { 0, QStringLiteral("syp"), QStringLiteral("ليرة"), QStringLiteral("payments") },
            { 1, QStringLiteral("usd"), QStringLiteral("دولار"), QStringLiteral("attach_money") } },
        "segments", this));
    segmentGroup->button(1)->setChecked(true);

    QWidget *dates = section(page, QStringLiteral("حقول التاريخ"));
    add(dates, new UxDateField(QStringLiteral("من تاريخ"), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), noop));
    add(dates, new UxDateField(QStringLiteral("إلى تاريخ"), std::nullopt, noop));
    add(dates,
        new UxDateField(QStringLiteral("تاريخ الانتهاء"), QDateTime(QDate(2025, 1, 5), QTime(0, 0)), noop, noop));

    QWidget *cards = section(page, QStringLiteral("البطاقات"));
    auto cardText = [](const QString &title, const QString &body) {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        auto *t = new QLabel(title);
        t->setProperty("role", "title");
        auto *b = new QLabel(body);
        b->setProperty("role", "muted");
        b->setWordWrap(true);
        l->addWidget(t);
        l->addWidget(b);
        w->setFixedWidth(200);
        return w;
    };
    add(cards,
        new UxCard(
            cardText(QStringLiteral("بطاقة عادية"), QStringLiteral("ظلّ خفيف وحدّ رفيع.")), QMargins(16, 16, 16, 16)));
    add(cards,
        new UxCard(cardText(QStringLiteral("بطاقة مرفوعة"), QStringLiteral("ظلّ أوضح.")), QMargins(16, 16, 16, 16),
            std::nullopt, std::nullopt, true));
    add(cards,
        new UxCard(cardText(QStringLiteral("بطاقة قابلة للنقر"), QStringLiteral("تفتح التفاصيل.")),
            QMargins(16, 16, 16, 16), uxOpacity(UxColors::gold, 0.08), QColor::fromRgba(UxColors::gold), false, noop));

    QWidget *kpis = section(page, QStringLiteral("بطاقات الأرقام"));
    auto kpi = [](KpiCard *card, int width) {
        card->setFixedWidth(width);
        return card;
    };
    add(kpis,
        kpi(new KpiCard(QStringLiteral("مبيعات اليوم"), formatMoney(1254300.0), QStringLiteral("ل.س"),
                QStringLiteral("+12.5%"), true, UxIcon::Money, UxTone::gold, false),
            170));
    add(kpis,
        kpi(new KpiCard(QStringLiteral("عدد الطلبات"), QStringLiteral("48"), QStringLiteral("طلب"),
                QStringLiteral("-3"), false, UxIcon::Receipt, UxTone::navy, false),
            170));
    add(kpis,
        kpi(new KpiCard(QStringLiteral("أصناف قاربت على الانتهاء من المخزون في جميع المستودعات"), QStringLiteral("7"),
                std::nullopt, std::nullopt, true, UxIcon::Warning, UxTone::warning, false),
            170));
    add(kpis,
        kpi(new KpiCard(QStringLiteral("صافي الربح"), formatMoney(98765432.5), QStringLiteral("ل.س"), std::nullopt,
                true, UxIcon::TrendingUp, UxTone::success, true),
            130));
    add(kpis,
        kpi(new KpiCard(QStringLiteral("الديون"), formatMoney(320000.0), QStringLiteral("ل.س"), QStringLiteral("+4%"),
                false, UxIcon::Person, UxTone::danger, true),
            130));

    QWidget *pictures = section(page, QStringLiteral("الصور"));
    ApiClient &api = state.api();
    auto picture = [&api](std::optional<QString> url) {
        auto *image = new ProductImage(api, std::move(url));
        image->setFixedSize(96, 96);
        image->setCornerRadius(14);
        return image;
    };
    add(pictures, picture(pictureUrl));
    add(pictures, picture(std::nullopt));
    add(pictures, picture(brokenUrl));
    add(pictures, new CategoryAvatar(api, std::nullopt, true, QColor::fromRgba(UxColors::gold), 52));
    add(pictures, new CategoryAvatar(api, pictureUrl, false, QColor::fromRgba(UxColors::gold), 52));
    add(pictures, new CategoryAvatar(api, std::nullopt, false, QColor::fromRgba(UxColors::gold), 52));

    QWidget *phones = section(page, QStringLiteral("رقم الهاتف"));
    for (const Country &country : { kCountries[0], kCountries[1], kCountries[31] }) {
        auto *row = new QWidget;
        row->setLayoutDirection(Qt::LeftToRight); // a phone number reads left to right, dial code first
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto *number = new QLineEdit;
        number->setPlaceholderText(QStringLiteral("رقم الهاتف"));
        number->setText(QStringLiteral("944 123 456"));
        number->setLayoutDirection(Qt::LeftToRight);
        number->setFixedWidth(170);
        line->addWidget(new CountryCodeField(country, [](const Country &) {}));
        line->addWidget(number);
        add(phones, row);
    }

    QWidget *waits = section(page, QStringLiteral("التحميل والخطأ والفراغ"));
    using View = AsyncView<int>;
    Completer<int> pending;
    add(waits,
        framed(new View(state, { QStringLiteral("loading"), [pending] { return never(pending); }, {} }), 240, 200));
    add(waits,
        framed(new View(state,
                   { QStringLiteral("error"),
                       []() -> QCoro::Task<int> {
                           throw ApiException(QStringLiteral("الخادم مشغول <b>حاول</b> لاحقاً"), 500);
                           co_return 0;
                       },
                       {} }),
            240, 200));
    add(waits,
        framed(new View(state,
                   { QStringLiteral("expired"),
                       []() -> QCoro::Task<int> {
                           throw ApiException(QStringLiteral("Unauthorized"), 401);
                           co_return 0;
                       },
                       {} }),
            240, 200));
    add(waits,
        framed(new View(state,
                   { QStringLiteral("empty"), []() -> QCoro::Task<int> { co_return 0; },
                       [](const int &, View::Reload) { return new QLabel(QStringLiteral("محتوى")); },
                       [] { return new EmptyState(QStringLiteral("لا توجد طلبات بعد")); },
                       [](const int &n) { return n == 0; } }),
            240, 200));
    add(waits, framed(new EmptyState(QStringLiteral("لا توجد نتائج مطابقة"), UxIcon::Search), 240, 200));
    page->addStretch();
}

void KitGallery::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().background);
}
