/*
 * Builds two tall sample pages showing the widget kit in fixed states, with real captions and no
 * working actions. Both constructors install a vertical page layout and fill it from top to
 * bottom, mostly through section, add and framed: section puts a title and a wrapping container on
 * the page, add drops a sample into it, and framed gives a sample a fixed box. Parts that need the
 * API client or the app state get them from the AppState reference passed in. The loading, failed
 * and empty views at the end of the first page are driven by small coroutines that never finish,
 * throw or return zero.
 */
#include "kit_gallery.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "format.h"
#include "state/app_state.h"
#include "utils/country_codes.h"
#include "widgets/async_view.h"
#include "widgets/parts/category_avatar.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/product_image.h"
#include "widgets/parts/store_card_grid.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/search_list.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/bar_strip.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/kpi_card.h"
#include "widgets/ux/navy_tile.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include "theme/app_theme.h"
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QToolButton>

using namespace kit;

namespace {

// Lays its items out in rows that wrap at the available width (start side first).
class FlowLayout : public QLayout
{
public:
    // The spacing applies both between items in a row and between rows. Contents margins are
    // zeroed because neither arrange nor minimumSize counts them; a non-zero margin set later
    // would have no effect on the placement.
    explicit FlowLayout(QWidget *parent, int spacing = 10) : QLayout(parent), m_spacing(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override
    {
        // A QLayout owns its items, so they are deleted here; the widgets inside belong to their
        // parent widget and are not touched. The loop ends because takeAt returns null once the
        // list is empty.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    // QLayout::addWidget ends up here after wrapping the widget in an item, so this is the single
    // way samples enter the list. Insertion order is display order.
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QList::value gives null for an index outside the list, which is how Qt code walking a layout
    // knows it has reached the end.
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        // The range check is needed because QList::takeAt requires a valid index, while QLayout
        // callers expect null past the end.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Tells the page layout to ask heightForWidth for the real height. Without it a section would
    // be sized from sizeHint, which covers a single item, and the wrapped rows would not get their
    // space.
    bool hasHeightForWidth() const override { return true; }
    // Dry run of the same code that places the items, so the reported height and the final
    // placement cannot drift apart. The zero height of the rectangle is harmless since arrange
    // reads only its position and width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        // The base class stores the rectangle for geometry(); the items are moved only by the
        // arrange call after it.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Large enough for the widest and the tallest item, taken separately: items of 200x30 and
    // 50x90 give 200x90. The layout can therefore shrink to one item per row. An empty layout
    // gives an invalid size.
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Walks the items once, tracking the offset in the row, the top of the row and the tallest
    // item so far, and returns the height used. Items move only when apply is true. With a width
    // of 400, spacing 10 and three items of 150x30, the first two take offsets 0 and 160; the
    // third would end at 320 + 150 = 470, so it wraps, and the result is 30 + 10 + 30 = 70.
    int arrange(const QRect &rect, bool apply) const
    {
        // Direction comes from the widget that owns the layout and is read on each pass, so a
        // direction change takes effect at the next layout.
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        int x = 0;
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem *item : m_items) {
            QSize size = item->sizeHint();
            // Items that want to grow are widened to 320 pixels, or to the row if that is
            // narrower, but never past their own maximum. A hint of 180 in a wide row becomes 320;
            // a widget fixed at 170 gives min(max(170, 320), 170) and stays at 170.
            if (item->expandingDirections() & Qt::Horizontal)
                size.setWidth(
                    std::min(std::max(size.width(), std::min(rect.width(), 320)), item->maximumSize().width()));
            // Caps an item at the row width, so an oversized one takes a whole row instead of
            // running past the edge.
            size.setWidth(std::min(size.width(), rect.width()));
            // The trailing gap is already in x but not in this test, so an item that ends exactly
            // at the edge still fits. The row height restarts at zero so that a tall row does not
            // stretch the ones below it.
            if (x > 0 && x + size.width() > rect.width()) {
                x = 0;
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply) {
                // In right-to-left the offset counts from the right edge. QRect::right() is one
                // less than x plus width, hence the + 1: in a 400 wide row starting at 0, a first
                // item of 150 gets left = 399 + 1 - 0 - 150 = 250.
                const int left = rtl ? rect.right() + 1 - x - size.width() : rect.x() + x;
                item->setGeometry(QRect(QPoint(left, y), size));
            }
            x += size.width() + m_spacing;
            lineHeight = std::max(lineHeight, size.height());
        }
        // No spacing is added after the last row, and a layout without items returns 0.
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

// The 8 pixels come on top of the page's own spacing and set a title apart from the section above
// it. The role is a dynamic property that a style sheet can select on, so it is set before the
// label is first shown; changing it later would need a re-polish.
void heading(QVBoxLayout *page, const QString &title)
{
    auto *label = new QLabel(title);
    label->setProperty("role", "title");
    page->addSpacing(8);
    page->addWidget(label);
}

// Returns the container for add to fill. Passing body to the FlowLayout constructor installs it as
// that widget's layout, which is why its pointer is not kept.
QWidget *section(QVBoxLayout *page, const QString &title)
{
    heading(page, title);
    auto *body = new QWidget;
    new FlowLayout(body);
    page->addWidget(body);
    return body;
}

// The body must already have a layout, as the widgets returned by section do; there is no null
// check. Adding reparents the widget, so samples are created without a parent and are deleted with
// the page.
void add(QWidget *body, QWidget *widget)
{
    body->layout()->addWidget(widget);
}

// Gives samples with no useful size of their own, such as lists, dialogs and async views, a fixed
// area in the flow. Adding inner to the layout reparents it, which also clears its window flags,
// so a dialog shows as an ordinary child instead of opening its own window.
QWidget *framed(QWidget *inner, int width, int height)
{
    auto *box = new QFrame;
    box->setProperty("card", true);
    box->setFixedSize(width, height);
    auto *layout = new QVBoxLayout(box);
    // Keeps the inner widget one pixel away from the edge of the box.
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
        // The 24 pixel icon sits 2 pixels in from each side of the 28 pixel tile, leaving room for
        // antialiased edges.
        paintUxIcon(painter, m_icon, QRectF(2, 2, 24, 24), uxOnSurface());
    }

private:
    UxIcon m_icon;
};

// Keeps a view in its loading state, because the gallery never completes this future. The
// completer is taken by value so that the coroutine frame holds its own; a reference would dangle
// once the constructor that made it returns.
QCoro::Task<int> never(Completer<int> completer)
{
    co_return co_await completer.future();
}

// An add or edit dialog's frame with a few fields, as the people's lists fill it.
class SampleContactDialog final : public FieldsDialog
{
public:
    SampleContactDialog() : FieldsDialog(QStringLiteral("تعديل العميل"), Look::filling)
    {
        textField(
            QStringLiteral("name"), QStringLiteral("الاسم"), QStringLiteral("سامر الخطيب"), QStringLiteral("person"));
        addField(QStringLiteral("الهاتف"),
            new PhoneField(kCountries[0], QStringLiteral("944123456"), QStringLiteral("phone")),
            QStringLiteral("يُرسل إليه تذكير الدين."));
        activeSwitch(true);
        // Set straight from the constructor, so the error is part of the sample without a failed
        // save having to happen first.
        setError(QStringLiteral("الاسم مطلوب"));
    }

protected:
    // Left empty so that the sample dialog stores nothing.
    void save() override { }
};

// The fitted look of the same frame, as the records' lists (categories, warehouses, vehicles) fill it.
class SampleRecordDialog final : public FieldsDialog
{
public:
    SampleRecordDialog() : FieldsDialog(QStringLiteral("إضافة مستودع"), Look::fitted)
    {
        textField(QStringLiteral("name"), QStringLiteral("اسم المستودع"), QStringLiteral("المستودع الرئيسي"),
            QStringLiteral("warehouse"));
        activeSwitch(true);
        // Called after the fields are in place; the contact sample, which uses the other look,
        // does not call it.
        addButtons();
    }

protected:
    void save() override { }
};

// The small parts the pages of several areas are built from, in one section each.
void addPageParts(QVBoxLayout *page, AppState &state, const QString &pictureUrl)
{
    QWidget *controls = section(page, QStringLiteral("عناصر التحكّم"));
    for (const Ink ink : { Ink::onSurface, Ink::muted, Ink::gold, Ink::deepGold, Ink::navy, Ink::red, Ink::green })
        add(controls, new IconGlyph(QStringLiteral("storefront"), 24, ink));
    auto *on = new ToggleSwitch;
    on->setChecked(true);
    add(controls, on);
    add(controls, new ToggleSwitch);
    // The caption contains an ampersand, which Qt buttons normally read as a shortcut marker, so
    // each variant shows how it treats one in ordinary text.
    for (const QString &variant :
        { QString(), QStringLiteral("secondary"), QStringLiteral("outlined"), QStringLiteral("text") })
        add(controls, new IconButton(QStringLiteral("حفظ & متابعة"), QStringLiteral("save"), variant));
    auto *drop = new DropDown;
    drop->addItems({ QStringLiteral("الفرع الرئيسي"), QStringLiteral("فرع حلب") });
    drop->setFixedWidth(200);
    add(controls, drop);
    auto *empty = new DropDown;
    empty->setPlaceholderText(QStringLiteral("اختر المستودع"));
    // A combo box shows its placeholder only while no item is current, which is what -1 means.
    empty->setCurrentIndex(-1);
    empty->setFixedWidth(200);
    add(controls, empty);
    add(controls, new BarIconButton(QStringLiteral("refresh"), QStringLiteral("تحديث")));
    add(controls, new BarIconButton(QStringLiteral("tune"), QStringLiteral("تصفية"), QColor::fromRgba(UxColors::gold)));
    add(controls, new NavyTile(QStringLiteral("local_shipping"), 36, 20));
    add(controls, new NavyTile(QStringLiteral("send"), 44, 24));

    QWidget *texts = section(page, QStringLiteral("النصوص"));
    auto *lines = new QWidget;
    lines->setFixedWidth(300);
    auto *column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(groupLabel(QStringLiteral("الحساب")));
    // QLabel guesses rich text from tags by default; the markup in this caption makes it visible
    // whether the label prints its text as it stands.
    column->addWidget(plainLabel(QStringLiteral("نص <b>كما هو</b>"), 14));
    column->addWidget(mutedLabel(QStringLiteral("سطر باهت"), 13));
    column->addWidget(fieldLabel(QStringLiteral("اسم الحقل")));
    // In a right-to-left line the space-separated digit groups of a phone number would be
    // reordered and the plus could move to the other end, so the number is passed through uxLtr.
    column->addWidget(kv(QStringLiteral("call"), QStringLiteral("الهاتف"), uxLtr(QStringLiteral("+963 944 123 456"))));
    column->addWidget(divider());
    column->addWidget(kit::plainLabel(
        QStringLiteral("−12,500 ل.س"), 15, QFont::Bold, nullptr, { .colour = QColor::fromRgba(UxColors::red) }));
    // This text and the address below it are long for a 300 pixel column, which gives the two
    // eliding widgets something to shorten.
    column->addWidget(new kit::ElidedLabel(
        QStringLiteral("ملاحظة طويلة جداً عن مصروف الكهرباء والماء لشهر كانون الثاني في الفرع الرئيسي"), 12));
    column->addWidget(new ElidedLine(QStringLiteral("حي الشهباء، شارع النيل، بناء رقم 12، الطابق الثالث، حلب")));
    column->addWidget(kit::pill(QStringLiteral("بوصفة"), QColor::fromRgba(UxColors::green)));
    add(texts, lines);
    auto *tapRow = new TapRow;
    auto *tapLine = new QHBoxLayout(tapRow);
    tapLine->setContentsMargins(12, 8, 12, 8);
    tapLine->addWidget(new IconGlyph(QStringLiteral("info"), 22, Ink::deepGold, tapRow));
    // The stretch of 1 hands the label all the spare width and keeps the icon at the start side.
    tapLine->addWidget(plainLabel(QStringLiteral("حول البرنامج"), 14, QFont::Bold, tapRow), 1);
    tapRow->setFixedWidth(300);
    add(texts, tapRow);

    QWidget *cards = section(page, QStringLiteral("بطاقات الصفحات"));
    auto *note = kit::inlineEmpty(QStringLiteral("لا توجد دفعات لهذا المنتج"));
    add(cards, framed(kit::sectionCard(QStringLiteral("الدفعات"), QStringLiteral("inventory_2"), note), 300, 130));
    auto *sheet = new QWidget;
    // The frame is a local helper working on sheet; it is the sheet widget that gets framed and
    // added below. The form is filled through column() and the error goes into footer().
    SheetFrame frame(sheet, SheetFrame::Layout::titledForm, QStringLiteral("حركة مخزون"));
    auto *product = new QComboBox;
    parts::fillProductSearch(product,
        { QJsonObject { { "id", "p1" }, { "name", QStringLiteral("باراسيتامول 500") } },
            QJsonObject { { "id", "p2" }, { "name", QStringLiteral("أموكسيسيلين") } } },
        QStringLiteral("ابحث عن منتج"));
    frame.column()->addWidget(kit::fieldLabel(QStringLiteral("المنتج")));
    frame.column()->addWidget(product);
    frame.column()->addWidget(parts::textButton(QStringLiteral("إضافة سطر"), QStringLiteral("addLine")));
    QLabel *error = kit::errorLabel(sheet);
    kit::showError(error, QStringLiteral("الكمية مطلوبة"));
    frame.footer()->addWidget(error);
    add(cards, framed(sheet, 300, 260));
    auto *storeSheet = new QWidget;
    SheetFrame plain(storeSheet, SheetFrame::Layout::plainBody);
    plain.column()->addWidget(plainLabel(QStringLiteral("زيت زيتون بكر ممتاز 1 لتر"), 16, QFont::Bold));
    plain.column()->addWidget(mutedLabel(QStringLiteral("الحد الأدنى للطلب 6 قطع"), 13));
    plain.column()->addWidget(
        new IconButton(QStringLiteral("أضف إلى السلة"), QStringLiteral("add_shopping_cart"), QString()));
    // Called once the column has all its widgets and before the sheet is placed in its box.
    plain.finish();
    add(cards, framed(storeSheet, 300, 200));
    auto *list = new CardList({});
    for (const QString &name : { QStringLiteral("أحمد"), QStringLiteral("ليلى") }) {
        auto *card = new UxCard(kit::plainLabel(name, 14, QFont::Bold), QMargins(12, 12, 12, 12));
        list->addCard(card);
    }
    add(cards, framed(list, 300, 180));
    auto *storeCard = new StoreProductCard(state.api());
    storeCard->setData({ pictureUrl, QStringLiteral("متوفّر"), UxTone::success, QStringLiteral("جديد"), UxTone::info,
        QStringLiteral("زيت زيتون بكر ممتاز 1 لتر"), QStringLiteral("الحد الأدنى 6"), QStringLiteral("45,000 ل.س") });
    // The fixed size also keeps the flow from widening the card to 320 pixels, since an item's
    // maximum width wins there.
    storeCard->setFixedSize(170, 250);
    add(cards, storeCard);
    // A record's card of a list, with its tile and the flat actions at its end.
    auto *listCard = new QWidget;
    listCard->setFixedWidth(340);
    auto *cardBody = new QWidget;
    auto *cardRow = new QHBoxLayout(cardBody);
    cardRow->setContentsMargins(0, 0, 0, 0);
    // The tile takes its colours as functions rather than values, so it can ask for them again
    // when the look changes.
    cardRow->addWidget(new list_page_parts::CardTile(
        QStringLiteral("warehouse"), [] { return uxOpacity(UxColors::gold, 0.16); },
        [] { return inkColour(Ink::deepGold); }, cardBody));
    cardRow->addWidget(plainLabel(QStringLiteral("المستودع الرئيسي"), 15, QFont::Bold, cardBody), 1);
    using list_page_parts::CardAction;
    // std::pair deduces const char * for each name although the literals differ in length, so the
    // three entries share one type and the braced list can be looped over. Their order is the
    // order of the buttons in the row.
    for (const auto &[action, name] : { std::pair { CardAction::edit, "edit" }, std::pair { CardAction::more, "more" },
             std::pair { CardAction::remove, "remove" } })
        cardRow->addWidget(list_page_parts::cardActionButton(
            action, QLatin1String(name), [] {}, cardBody));
    // Comes after the row has been filled, because it receives the finished body together with the
    // card that will hold it.
    list_page_parts::fillListCard(
        listCard, cardBody, QStringLiteral("warehouseCard"), QStringLiteral("المستودع الرئيسي"), [] {});
    add(cards, listCard);
    // Seven values for seven day names, matched by position, so the two lists must stay the same
    // length. The values include both 0.0 and 1.0 to show the ends of the scale.
    auto *bars = new BarStrip({ 0.2, 0.55, 1.0, 0.0, 0.75, 0.4, 0.9 },
        { QStringLiteral("سبت"), QStringLiteral("أحد"), QStringLiteral("إثنين"), QStringLiteral("ثلاثاء"),
            QStringLiteral("أربعاء"), QStringLiteral("خميس"), QStringLiteral("جمعة") },
        140);
    bars->setFixedWidth(300);
    add(cards, bars);

    QWidget *people = section(page, QStringLiteral("قوائم الأشخاص"));
    const QList<QJsonObject> records { QJsonObject { { "name", QStringLiteral("سامر الخطيب") } },
        QJsonObject { { "name", QStringLiteral("مؤسسة النور للتجارة العامة والمقاولات") } } };
    // Only the name comes from the record; the rest is picked by row number for exactly two rows.
    // Row 0 is a debtor with phone, initials and amount, row 1 an inactive business without them.
    // A third record would need its own values here.
    auto *contacts = new ContactListView(records,
        [](const QJsonObject &record, int row) {
            ContactRow look;
            look.name = record.value(QStringLiteral("name")).toString();
            look.phone = row == 0 ? QStringLiteral("+963944123456") : QString();
            look.initials = row == 0 ? QStringLiteral("سخ") : QString();
            look.icon = QStringLiteral("business");
            look.avatar = row == 0 ? ContactRow::Avatar::navy : ContactRow::Avatar::gold;
            look.endTop = row == 0 ? QStringLiteral("125,000 ل.س") : QStringLiteral("غير فعّال");
            look.endBottom = row == 0 ? QStringLiteral("دين") : QString();
            look.endTone = row == 0 ? ContactRow::EndTone::debt : ContactRow::EndTone::muted;
            look.inactive = row == 1;
            return look;
        },
        {});
    add(people, framed(contacts, 340, 260));
    // A search over a list, as the sale form's pickers are: the field's arrows move the list's row.
    auto *picker = new QWidget;
    auto *pickerColumn = new QVBoxLayout(picker);
    pickerColumn->setContentsMargins(8, 8, 8, 8);
    auto *pickerSearch = new QLineEdit(picker);
    pickerSearch->setObjectName(QStringLiteral("pickerSearch"));
    pickerSearch->setPlaceholderText(QStringLiteral("بحث بالاسم أو الهاتف…"));
    pickerColumn->addWidget(pickerSearch);
    const QList<SearchListRow> pickerRows { { QStringLiteral("سامر الخطيب"), QStringLiteral("+963944123456"), {},
                                                QStringLiteral("125,000 ل.س"), {}, true },
        { QStringLiteral("ليلى حداد"), QStringLiteral("+963933222111"), {}, {}, {}, true },
        { QStringLiteral("مطعم الوردة"), {}, {}, QStringLiteral("9,500 ل.س"), {} } };
    // The rows are captured by copy because the model keeps calling this function after the local
    // list is gone. The index is not checked, so the record count set next must not exceed the
    // number of rows.
    auto *pickerModel = new SearchListModel([pickerRows](qsizetype record) { return pickerRows[record]; }, picker);
    pickerModel->setRecordCount(pickerRows.size());
    QListView *pickerList = makeSearchListView(pickerModel, picker);
    // The object names let a test find the field and the list with findChild.
    pickerList->setObjectName(QStringLiteral("pickerList"));
    bindSearchKeys(pickerSearch, pickerList);
    pickerColumn->addWidget(pickerList, 1);
    add(people, framed(picker, 340, 260));
    add(people, framed(new SampleContactDialog, 340, 360));
    add(people, framed(new SampleRecordDialog, 340, 260));
    add(people, new ExtendedFab(QStringLiteral("إضافة عميل"), QStringLiteral("person_add")));

    QWidget *questions = section(page, QStringLiteral("الأسئلة"));
    add(questions,
        framed(new QuestionDialog({ QStringLiteral("تذكير بالدين"), QStringLiteral("إرسال تذكير واتساب بالدين؟"),
                   QStringLiteral("إلغاء"), QStringLiteral("إرسال") }),
            320, 150));
    // The first text is empty here, so this question shows what the dialog looks like without a
    // title, together with the destructive look.
    add(questions,
        framed(new QuestionDialog({ {}, QStringLiteral("سيتم حذف «سامر الخطيب» نهائياً. متابعة؟"),
                                      QStringLiteral("إلغاء"), QStringLiteral("حذف") },
                   destructiveLook()),
            320, 150));
    add(questions,
        framed(new QuestionDialog(
                   { QStringLiteral("حذف المنتج"), QStringLiteral("سيتم حذف المنتج وكل متغيّراته وصوره. متابعة؟"),
                       QStringLiteral("إلغاء"), QStringLiteral("حذف") },
                   binLook(QStringLiteral("deleteProductDialog"))),
            320, 190));
}

} // namespace

KitGallery::KitGallery(AppState &state, const QString &pictureUrl, const QString &brokenUrl, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("kitGallery"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 16);
    page->setSpacing(8);
    // Stands in for a click handler. The samples captioned as unavailable pass an empty {}
    // instead, and that is the only way their arguments mark them as different.
    auto noop = [] {};

    QWidget *buttons = section(page, QStringLiteral("الأزرار"));
    // The table fixes both the order and the captions. A variant added to the enum does not appear
    // in the gallery until it gets a row here.
    const std::pair<UxButtonVariant, QString> variants[] = {
        { UxButtonVariant::primary, QStringLiteral("حفظ") },
        { UxButtonVariant::cta, QStringLiteral("إتمام البيع") },
        { UxButtonVariant::outline, QStringLiteral("تعديل") },
        { UxButtonVariant::ghost, QStringLiteral("إلغاء") },
        { UxButtonVariant::danger, QStringLiteral("حذف") },
        { UxButtonVariant::success, QStringLiteral("تأكيد الدفع") },
        { UxButtonVariant::info, QStringLiteral("دفع") },
        { UxButtonVariant::dangerOutline, QStringLiteral("إلغاء الطلب") },
    };
    for (const auto &[variant, label] : variants)
        add(buttons, new UxButton(label, noop, variant, UxButtonSize::md));
    add(buttons, new UxButton(QStringLiteral("صغير"), noop, UxButtonVariant::primary, UxButtonSize::sm, UxIcon::Add));
    add(buttons, new UxButton(QStringLiteral("متوسط"), noop, UxButtonVariant::primary, UxButtonSize::md, UxIcon::Add));
    add(buttons, new UxButton(QStringLiteral("كبير"), noop, UxButtonVariant::primary, UxButtonSize::lg, UxIcon::Add));
    // Sets the second of the two trailing flags, as befits its caption of a save in progress, and
    // leaves the first false. The buttons in the card below do the opposite and set only the
    // first.
    add(buttons,
        new UxButton(
            QStringLiteral("جارٍ الحفظ"), noop, UxButtonVariant::primary, UxButtonSize::md, UxIcon::Check, false, true));
    add(buttons, new UxButton(QStringLiteral("غير متاح"), {}, UxButtonVariant::primary, UxButtonSize::md));
    add(buttons, new UxButton(QStringLiteral("غير متاح"), {}, UxButtonVariant::outline, UxButtonSize::md));
    add(buttons, new UxButton(QStringLiteral("غير متاح"), {}, UxButtonVariant::ghost, UxButtonSize::md));
    // Mixes Latin and Arabic text with an ampersand, covering both text direction and Qt's
    // shortcut marker in one caption.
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
    // Added to the page itself and not to a flow section, so the card gets the full page width for
    // its four buttons. The two buttons after it are placed the same way.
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
    // Caption and colour both come from one raw status string, through two separate lookups, as
    // opposed to the fixed pairs in the table above.
    add(badges,
        new UxBadge(deliveryStatusLabel(QStringLiteral("in_transit")), uxToneFromStatus(QStringLiteral("in_transit"))));
    // The status is capitalised here, unlike the lowercase values used elsewhere on the page, and
    // the caption holds markup, so both the lookup and the text handling are put to use.
    add(badges, new UxBadge(QStringLiteral("<b>نص</b>"), uxToneFromStatus(QStringLiteral("Paid"))));
    auto *overPicture = new UxBadge(QStringLiteral("متوفّر"), UxTone::success);
    overPicture->setOverPicture(true);
    add(badges, overPicture);

    // Uses heading alone because the chip rows go directly onto the page and take its full width.
    heading(page, QStringLiteral("رقائق التصفية"));
    using Filter = std::optional<QString>;
    // An unset optional is the value of the chip for everything, which keeps "no filter" distinct
    // from any string. It is also the initial selection here, while the second row starts on one
    // of its string values.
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
    // Relies on the icon values being contiguous, with Add first and Warning last. An icon
    // inserted between them appears by itself; one placed outside that range is left out.
    for (int icon = int(UxIcon::Add); icon <= int(UxIcon::Warning); ++icon)
        add(icons, new IconTile(UxIcon(icon)));

    heading(page, QStringLiteral("الأجزاء"));
    // A button group is not a widget, so no layout will adopt it; the gallery is given as its
    // parent to manage its lifetime.
    auto *segmentGroup = new QButtonGroup(this);
    page->addWidget(uxSegments(segmentGroup,
        { { 0, QStringLiteral("syp"), QStringLiteral("ليرة"), QStringLiteral("payments") },
            { 1, QStringLiteral("usd"), QStringLiteral("دولار"), QStringLiteral("attach_money") } },
        "segments", this));
    // button() looks up by id, not by position, and returns null for an unknown one. This must
    // therefore follow uxSegments, which receives the ids 0 and 1 along with the group.
    segmentGroup->button(1)->setChecked(true);

    // A list whose rows the style draws, as a sheet's picker shows names.
    QWidget *lists = section(page, QStringLiteral("القوائم"));
    auto *names = new QListView;
    names->setObjectName(QStringLiteral("namesList"));
    // A view does not own its model or its delegate, so both get the view as parent to be deleted
    // with it.
    auto *namesModel = new QStringListModel(
        { QStringLiteral("المستودع الرئيسي"), QStringLiteral("فرع المزة"), QStringLiteral("مستودع الجملة") }, names);
    names->setModel(namesModel);
    names->setItemDelegate(new UxRowDelegate(names));
    // Items of a QStringListModel are editable by default; without this a double click would open
    // an editor in the row.
    names->setEditTriggers(QAbstractItemView::NoEditTriggers);
    names->setFrameShape(QFrame::NoFrame);
    names->setSpacing(2);
    add(lists, framed(names, 300, 150));

    QWidget *dates = section(page, QStringLiteral("حقول التاريخ"));
    // Fixed dates keep the gallery looking the same on every run. The three fields show a chosen
    // date, no date, and a chosen date with a second callback.
    add(dates, new UxDateField(QStringLiteral("من تاريخ"), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), noop));
    add(dates, new UxDateField(QStringLiteral("إلى تاريخ"), std::nullopt, noop));
    add(dates,
        new UxDateField(QStringLiteral("تاريخ الانتهاء"), QDateTime(QDate(2025, 1, 5), QTime(0, 0)), noop, noop));

    QWidget *cards = section(page, QStringLiteral("البطاقات"));
    // The fixed width matters because the height of a word-wrapped label depends on its width. The
    // widget is returned without a parent and handed to the card that shows it.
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
    // The only card here with its own fill and border colours, and the only one given a click
    // handler.
    add(cards,
        new UxCard(cardText(QStringLiteral("بطاقة قابلة للنقر"), QStringLiteral("تفتح التفاصيل.")),
            QMargins(16, 16, 16, 16), uxOpacity(UxColors::gold, 0.08), QColor::fromRgba(UxColors::gold), false, noop));

    QWidget *kpis = section(page, QStringLiteral("بطاقات الأرقام"));
    // Returns the card so that sizing and adding fit in one expression. The samples 170 pixels
    // wide pass false as the last argument, those 130 wide pass true.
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
    // A title far too long for 170 pixels, with no unit and no change text, to show how the card
    // copes with both.
    add(kpis,
        kpi(new KpiCard(QStringLiteral("أصناف قاربت على الانتهاء من المخزون في جميع المستودعات"), QStringLiteral("7"),
                std::nullopt, std::nullopt, true, UxIcon::Warning, UxTone::warning, false),
            170));
    add(kpis,
        kpi(new KpiCard(QStringLiteral("صافي الربح"), formatMoney(98765432.5), QStringLiteral("ل.س"), std::nullopt,
                true, UxIcon::TrendingUp, UxTone::success, true),
            130));
    // The flag after the change text is given separately and does not follow its sign: debts that
    // rose by 4% carry false, while the sales that rose by 12.5% carry true.
    add(kpis,
        kpi(new KpiCard(QStringLiteral("الديون"), formatMoney(320000.0), QStringLiteral("ل.س"), QStringLiteral("+4%"),
                false, UxIcon::Person, UxTone::danger, true),
            130));

    QWidget *pictures = section(page, QStringLiteral("الصور"));
    ApiClient &api = state.api();
    // The client is captured by reference, which is fine for this function because it is called
    // only while the constructor runs. The three calls below cover a given picture address, none
    // at all, and the one passed in as broken.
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
    // The table must have at least 32 entries for the last index. The braced list holds copies
    // that live until the loop ends.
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
    // The function given to the view is not a coroutine itself; it passes its captured completer
    // to never, so the running task does not depend on the lambda staying alive. The content
    // builder is empty because no value ever arrives to build from.
    add(waits,
        framed(new View(state, { QStringLiteral("loading"), [pending] { return never(pending); }, {} }), 240, 200));
    add(waits,
        framed(new View(state,
                   { QStringLiteral("error"),
                       []() -> QCoro::Task<int> {
                           throw ApiException(QStringLiteral("الخادم مشغول <b>حاول</b> لاحقاً"), 500);
                           // Never reached, yet required: a co_return is what makes this lambda a
                           // coroutine. Without it the exception would leave the call itself
                           // instead of being stored in the task and raised where the view awaits
                           // it.
                           co_return 0;
                       },
                       {} }),
            240, 200));
    // Takes the same path as the failure above but with status 401, the HTTP code for a request
    // that is not authenticated, so the two outcomes can be compared side by side.
    add(waits,
        framed(new View(state,
                   { QStringLiteral("expired"),
                       []() -> QCoro::Task<int> {
                           throw ApiException(QStringLiteral("Unauthorized"), 401);
                           co_return 0;
                       },
                       {} }),
            240, 200));
    // The load succeeds with 0, the last function finds n == 0 true, and so the empty state is the
    // one to show. The content label would be built only for a non-zero result.
    add(waits,
        framed(new View(state,
                   { QStringLiteral("empty"), []() -> QCoro::Task<int> { co_return 0; },
                       [](const int &, View::Reload) { return new QLabel(QStringLiteral("محتوى")); },
                       [] { return new EmptyState(QStringLiteral("لا توجد طلبات بعد")); },
                       [](const int &n) { return n == 0; } }),
            240, 200));
    add(waits, framed(new EmptyState(QStringLiteral("لا توجد نتائج مطابقة"), UxIcon::Search), 240, 200));
    // Takes up any height left over, so the sections stay packed at the top when the gallery is
    // taller than its content. It has to be added last.
    page->addStretch();
}

// Fills the whole widget, since a plain QWidget subclass does not reliably paint a background of
// its own. The theme is read on every paint, so a repaint is enough to follow a change of look.
void KitGallery::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().background);
}

KitPartsGallery::KitPartsGallery(AppState &state, const QString &pictureUrl, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kitPartsGallery"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 16);
    page->setSpacing(8);
    // The page layout is already installed on this widget, so whatever is added inside gets a
    // parent at once. The closing stretch must come after this call, or it would push the sections
    // down.
    addPageParts(page, state, pictureUrl);
    page->addStretch();
}

void KitPartsGallery::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().background);
}
