/*
 * Lists the shop's categories as cards and creates, edits or deletes them on the server. The list
 * view loads the records and hands them to buildList(), whose cards start the coroutines
 * addOrEdit() and remove(). Adding or editing fetches the categories afresh for the parent choice,
 * awaits a dialog that leaves its body and picked picture in a shared optional, then saves both
 * and reports a failed step. The cards are not patched after a write: the view is refreshed and
 * they are built again from the server's answer.
 */
#include "screens/catalog/categories_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "services/catalog_editing.h"
#include "services/catalog_writes.h"
#include "services/product_form.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/image_picker_native.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/category_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

using namespace kit;

namespace {

// Reads a field as text whatever its JSON type. An empty result is treated below as a missing
// value: no picture, no parent, or a sort order of 0.
QString textOf(const QJsonObject &record, const char *key)
{
    return product_form::textForm(record.value(QLatin1String(key)));
}

// The name for display, with a dash so that a nameless category still has something to show in a
// card or in the parent choice.
QString nameOrDash(const QJsonObject &record)
{
    const QString name = textOf(record, "name");
    return name.isEmpty() ? QStringLiteral("—") : name;
}

// The square of a category without a picture: an icon by position, gold and navy grounds in turn.
class PlaceholderSquare final : public QWidget
{
public:
    // position is the row in the list, counted from 0, and not a property of the category, so the
    // same category can get another icon after the order changes.
    PlaceholderSquare(int position, QWidget *parent) : QWidget(parent), m_position(position) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        static const char *const icons[]
            = { "person", "woman", "child_care", "directions_walk", "shopping_bag", "watch", "style", "sports_soccer" };
        // Odd rows are gold and even ones navy. Row 9, for example, is odd and so gold, and 9 % 8
        // = 1 gives it the second icon. The divisor 8 is the length of the icon array and must
        // change with it.
        const bool gold = m_position % 2 == 1;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gold ? uxOpacity(UxColors::gold, 0.22) : QColor::fromRgba(UxColors::navy));
        painter.drawRoundedRect(rect(), 10, 10);
        const QColor ink = gold ? QColor::fromRgba(UxColors::gold) : QColor(Qt::white);
        // Drawn at the screen's pixel ratio so that the icon stays sharp on a high density
        // display.
        painter.drawPixmap(
            QRect(10, 10, 24, 24), Icons::pixmap(QLatin1String(icons[m_position % 8]), ink, 24, devicePixelRatioF()));
    }

private:
    int m_position;
};

// The dialog's round picture: what was picked, else the stored picture, else the placeholder; a small
// camera badge on its lower corner. A click picks.
class RoundPreview final : public QWidget
{
public:
    // The stored picture is a child filling the whole preview, with a radius of half its 84 px
    // side to make it round. It lets mouse events through, otherwise it would receive the clicks
    // meant for this widget.
    RoundPreview(ApiClient &api, std::optional<QString> url, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("categoryPicture"));
        setFixedSize(84, 84);
        setCursor(Qt::PointingHandCursor);
        m_stored = new ProductImage(api, std::move(url), ImageFit::cover, this);
        m_stored->setCornerRadius(42);
        m_stored->setGeometry(rect());
        m_stored->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Swaps the stored picture for the picked one. A child is painted over its parent, so the
    // stored picture has to be hidden for the picked one to be seen. Bytes that cannot be decoded
    // leave m_picked null, and the stored picture shows again.
    void setPicked(const QByteArray &bytes)
    {
        m_picked.loadFromData(bytes);
        m_stored->setVisible(m_picked.isNull());
        update();
    }
    // Called on a click; may be left empty, in which case a click does nothing.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_picked.isNull()) {
            QPainterPath circle;
            circle.addEllipse(QRectF(rect()));
            painter.setClipPath(circle);
            // Scales until the circle is covered, then centres, so the overhang is clipped. A 1000
            // by 500 photo becomes 168 by 84 and is drawn at x = (84 - 168) / 2 = -42, losing 42
            // px on both sides.
            const QImage shown = m_picked.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawImage(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
            painter.setClipping(false);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Counts when the button is released inside the widget, so dragging away before letting go
        // cancels the click.
        if (rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }

private:
    ProductImage *m_stored;
    QImage m_picked;
};

// What the dialog hands back. image is empty when nothing was picked in this dialog, even if the
// category already has a stored picture; the picture travels beside the JSON body, not in it.
struct CategoryResult {
    QJsonObject body;
    std::optional<PickedImage> image;
};

// Collects a category's fields and optionally a new picture. Without a category it starts blank
// for a new one. It does not talk to the server about the save: a picked picture stays in memory
// until save() puts it in out, so cancelling uploads nothing.
class CategoryDialog final : public FieldsDialog
{
public:
    // picker is kept by reference and must outlive the dialog. parents is offered as given, so the
    // caller has to leave out a category that may not be chosen.
    CategoryDialog(ApiClient &api, ImagePicker &picker, QList<QJsonObject> parents, std::optional<QJsonObject> category,
        std::shared_ptr<std::optional<CategoryResult>> out)
        : FieldsDialog(category ? QStringLiteral("تعديل فئة") : QStringLiteral("فئة جديدة"), Look::filling)
        , m_picker(picker)
        , m_out(std::move(out))
    {
        setObjectName(QStringLiteral("categoryDialog"));
        const QJsonObject record = category.value_or(QJsonObject());
        const QString imageUrl = textOf(record, "imageUrl");
        // Remembered separately from m_image, because the button's text depends on whether there
        // is a picture from either source.
        m_hadPicture = !imageUrl.isEmpty();

        auto *pictureBox = new QWidget(this);
        auto *pictureColumn = new QVBoxLayout(pictureBox);
        pictureColumn->setContentsMargins(0, 0, 0, 0);
        pictureColumn->setSpacing(4);
        auto *holder = new QWidget(pictureBox);
        holder->setFixedSize(84, 84);
        m_preview = new RoundPreview(api,
            AppConfig::resolveMediaUrl(
                imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(imageUrl), api.baseUrl()),
            holder);
        m_preview->onClick = [this] { spawn(pickImage(), QStringLiteral("categories: picture")); };
        auto *badge = new QLabel(holder);
        badge->setPixmap(Icons::pixmap(QStringLiteral("photo_camera"), QColor::fromRgba(UxColors::navy), 16, 2.0));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(26, 26);
        badge->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 13px;").arg(QColor::fromRgba(UxColors::gold).name()));
        // 84 - 26 = 58 puts the badge flush with the holder's lower right corner. It is created
        // after the preview and so lies over it; clicks on it pass through to the preview.
        badge->move(58, 58);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        pictureColumn->addWidget(holder, 0, Qt::AlignHCenter);
        m_pictureButton = new QToolButton(pictureBox);
        m_pictureButton->setObjectName(QStringLiteral("pickPicture"));
        m_pictureButton->setAutoRaise(true);
        m_pictureButton->setCursor(Qt::PointingHandCursor);
        m_pictureButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-weight: 700; border: none; }")
                                           .arg(QColor::fromRgba(UxColors::gold).name()));
        connect(m_pictureButton, &QToolButton::clicked, this,
            [this] { spawn(pickImage(), QStringLiteral("categories: picture")); });
        pictureColumn->addWidget(m_pictureButton, 0, Qt::AlignHCenter);
        addRow(pictureBox);
        showPictureButton();

        m_form.text(&Fields::name,
            textField(
                QStringLiteral("name"), QStringLiteral("الاسم"), textOf(record, "name"), QStringLiteral("category")));
        m_form
            .text(&Fields::nameEn,
                textField(QStringLiteral("nameEn"), QStringLiteral("Category name (English)"), textOf(record, "nameEn"),
                    QStringLiteral("translate")))
            ->setLayoutDirection(Qt::LeftToRight);
        // Each entry carries the category's id as its data, which is how the stored parent is
        // found again below; two categories with the same name therefore stay distinct.
        QComboBox *parent = m_form.choice(&Fields::parentId, kit::parentChoice(this));
        for (const QJsonObject &each : parents)
            parent->addItem(nameOrDash(each), textOf(each, "id"));
        const QString parentId = textOf(record, "parentId");
        // findData gives -1 when the stored parent is not among those offered, and max turns that
        // into 0, the same entry used for a category without a parent. An index of -1 would leave
        // the box blank.
        parent->setCurrentIndex(std::max(0, parentId.isEmpty() ? 0 : parent->findData(parentId)));
        addField(QStringLiteral("الفئة الأم (اختياري)"), parent);
        const QString sort = textOf(record, "sortOrder");
        QLineEdit *sortField = m_form.text(&Fields::sortOrder,
            textField(QStringLiteral("sortOrder"), QStringLiteral("ترتيب الفرز"),
                sort.isEmpty() ? QStringLiteral("0") : sort, QStringLiteral("sort")));
        sortField->setInputMethodHints(Qt::ImhDigitsOnly);
        sortField->setLayoutDirection(Qt::LeftToRight);

        // Filled by activeLine and therefore added after the toggle is bound. The switch starts
        // off just for a stored false; a missing value or one that is not a boolean counts as
        // active.
        QWidget *row = nullptr;
        m_form.toggle(&Fields::active,
            kit::activeLine(
                !record.value(QStringLiteral("isActive")).isBool() || record.value(QStringLiteral("isActive")).toBool(),
                row, this));
        addRow(row);
    }

    // Lets the user choose a picture and shows it in the preview. Reached from both the round
    // picture and the button below it. A failure shows a message and a cancelled choice does
    // nothing; in both cases an earlier pick is kept.
    PageTask<> pickImage()
    {
        std::optional<PickedImage> picked;
        try {
            auto task = m_picker.pick({ ImageSource::library, 85, 1920 });
            picked = co_await std::move(task);
        } catch (const std::exception &error) {
            if (RootNavigator *navigator = RootNavigator::of(this))
                navigator->showSnackBar(imagePickFailurePrefix(ImageSource::library) + errorText(error));
            co_return;
        }
        if (!picked)
            co_return;
        // Stored before the next two calls: the preview reads its bytes from m_image and the
        // button's text tests it.
        m_image = std::move(picked);
        m_preview->setPicked(m_image->bytes);
        showPictureButton();
    }

protected:
    // Leaves the dialog open with the problem shown when no body could be built. Otherwise the
    // result is stored before closing, because addOrEdit() resumes once the dialog has closed and
    // takes an empty result for a cancel.
    void save() override
    {
        const Fields fields = m_form.read();
        const catalog_editing::Body built = catalog_editing::categoryBody(
            fields.name, fields.nameEn, fields.parentId, fields.sortOrder, fields.active);
        setError(built.problem);
        if (!built.body)
            return;
        *m_out = CategoryResult { *built.body, m_image };
        RootNavigator::close(this, true);
    }

private:
    // The form's values as entered. sortOrder stays text here, and categoryBody gets it that way
    // together with the rest.
    struct Fields {
        QString name;
        QString nameEn;
        std::optional<QString> parentId;
        QString sortOrder;
        bool active = true;
    };

    // Chooses between the words for changing and for adding a picture. Needs m_pictureButton and
    // m_hadPicture, so the constructor calls it after setting both.
    void showPictureButton()
    {
        m_pictureButton->setText(
            m_image || m_hadPicture ? QStringLiteral("تغيير الصورة") : QStringLiteral("إضافة صورة"));
    }

    ImagePicker &m_picker;
    std::shared_ptr<std::optional<CategoryResult>> m_out;
    bool m_hadPicture = false;
    std::optional<PickedImage> m_image;
    RoundPreview *m_preview = nullptr;
    QToolButton *m_pictureButton = nullptr;
    // m_form is built on a reference to this member, so it has to be declared first.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

} // namespace

// Sets up the list view, the add button and the page around them. The builder keeps a guarded
// pointer to the screen, as it runs when the loaded records arrive and must not touch a screen
// that is gone.
CategoriesScreen::CategoriesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("categoriesScreen"));
    QPointer<CategoriesScreen> self(this);
    ApiClient *api = &m_state.api();
    auto *view = list_page_parts::recordListView(
        m_state, QStringLiteral("cats-0"), list_page_parts::loadAll(api, &ApiClient::listCategories),
        [self](const QList<QJsonObject> &categories, std::function<void()> reload) -> QWidget * {
            return self ? self->buildList(categories, std::move(reload)) : nullptr;
        },
        QStringLiteral("لا توجد فئات بعد.\nاضغط + لإضافة فئة."), UxIcon::Apps);
    view->follow(RecordKind::categories);
    // Kept so that addOrEdit() and remove() can refresh the list after a write.
    m_view = view;

    auto *add = new ExtendedFab(QStringLiteral("فئة جديدة"), QStringLiteral("add"));
    add->setObjectName(QStringLiteral("addCategory"));
    connect(add, &QAbstractButton::clicked, this,
        [this] { spawn(addOrEdit(std::nullopt), QStringLiteral("categories: add")); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::categories, title(), view, {}, add));
}

// Turns the loaded categories into a scrolling column of cards, in the order received. reload is
// not needed, because the card actions refresh through m_view.
QWidget *CategoriesScreen::buildList(const QList<QJsonObject> &categories, std::function<void()> reload)
{
    Q_UNUSED(reload);
    // Filled in a pass of its own before the cards are built, since a child may come before its
    // parent in the list and its card needs the parent's name. Were an id to occur twice, the
    // later name would win.
    QHash<QString, QString> names;
    for (const QJsonObject &category : categories)
        names.insert(textOf(category, "id"), nameOrDash(category));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("categoriesList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 80);
    column->setSpacing(8);
    ApiClient &api = m_state.api();
    int position = 0;
    for (const QJsonObject &category : categories) {
        QWidget *leading = nullptr;
        const QString imageUrl = textOf(category, "imageUrl");
        if (!imageUrl.isEmpty()) {
            auto *picture = new ProductImage(api, AppConfig::resolveMediaUrl(imageUrl, api.baseUrl()), ImageFit::cover);
            picture->setObjectName(QStringLiteral("categoryImage"));
            picture->setCornerRadius(10);
            picture->setFixedSize(44, 44);
            leading = picture;
        } else {
            leading = new PlaceholderSquare(position, nullptr);
        }
        // The line below the name has room for one thing. A parent found in the list comes first;
        // otherwise a category with a stored false for isActive gets the badge. A parent id that
        // is not in the list counts as no parent here, and a missing isActive shows no badge.
        QWidget *under = nullptr;
        Qt::Alignment underAlignment;
        const QString parentId = textOf(category, "parentId");
        if (!parentId.isEmpty() && names.contains(parentId)) {
            QLabel *parentLine
                = kit::plainLabel(QStringLiteral("تحت: ") + names.value(parentId), 12, QFont::Normal, nullptr);
            parentLine->setObjectName(QStringLiteral("parentLine"));
            parentLine->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
            under = parentLine;
        } else if (category.value(QStringLiteral("isActive")).isBool()
            && !category.value(QStringLiteral("isActive")).toBool()) {
            auto *badge = new UxBadge(QStringLiteral("غير فعّالة"), UxTone::warning, UxIcon::None);
            badge->setObjectName(QStringLiteral("inactiveBadge"));
            under = badge;
            underAlignment = Qt::AlignLeading;
        }
        // Both actions copy the category, since the list passed in need not outlive this call
        // while a click comes later.
        column->addWidget(kit::categoryCard(
            leading, nameOrDash(category), under, underAlignment,
            [this, category] { spawn(this->remove(category), QStringLiteral("categories: delete")); },
            [this, category] { spawn(addOrEdit(category), QStringLiteral("categories: edit")); }, inner));
        // Counts rows with a picture too, so the placeholder colours follow the row and two
        // placeholders with one picture between them look alike in ground.
        ++position;
    }
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

void CategoriesScreen::snack(const QString &text)
{
    kit::showBar(this, text);
}

// Creates a category when none is given, otherwise edits it. The steps run in order: load the
// possible parents, await the dialog, save, report, refresh. The argument is held by value, so it
// stays valid across the waits.
PageTask<> CategoriesScreen::addOrEdit(std::optional<QJsonObject> category)
{
    QList<QJsonObject> all;
    try {
        auto task = m_state.api().listCategories();
        all = co_await std::move(task);
    } catch (...) {
        // Without the list there is no parent to offer; nothing opens.
        emit actionEnded();
        co_return;
    }
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    // Empty for a new category. It is used twice: to filter the parents and to tell the save
    // whether to create or update.
    const QString editedId = category ? textOf(*category, "id") : QString();
    QList<QJsonObject> parents;
    for (const QJsonObject &candidate : all) {
        // A category must not be its own parent. When editing 7 in a list of 5, 7 and 9, the
        // choice offers 5 and 9; for a new category nothing is left out.
        if (editedId.isEmpty() || textOf(candidate, "id") != editedId)
            parents.append(candidate);
    }
    // Outlives the dialog through shared ownership, so the result can still be read after it has
    // closed. Empty then means that it was cancelled.
    auto out = std::make_shared<std::optional<CategoryResult>>();
    auto shown
        = navigator->showDialog(new CategoryDialog(m_state.api(), imagePickerOr(m_picker), parents, category, out),
            OverlayOptions { true, 480 });
    co_await shown;
    if (!*out) {
        emit actionEnded();
        co_return;
    }
    const CategoryResult result = **out;
    auto saving = catalog_writes::saveCategory(
        m_state.api(), editedId.isEmpty() ? std::nullopt : std::optional<QString>(editedId), result.body, result.image);
    const IntentOutcome outcome = co_await std::move(saving);
    // The category itself is on the server once saved, and may be after a write whose answer was lost:
    // the message names the step that failed and the list shows what was saved. A create the server
    // holds without having named the category could not take its picture: the same sentence says so.
    if (outcome.failure) {
        // True when a picture was picked, the server holds the category and yet no id came back to
        // attach the picture to. It adds one picture to the count in the message; in other
        // failures the count is 0.
        const bool pictureLeft = result.image && outcome.held() && !outcome.id;
        snack(outcome.failureSaid(failedTo(QStringLiteral("رفع الصورة")))
            + catalog_writes::picturesLeftText(pictureLeft ? 1 : 0));
    }
    // Separate from the failure test: a category saved without its picture needs both the message
    // and the refresh, while an outcome that cannot have changed anything leaves the list as it
    // is.
    if (outcome.mayHaveChanged())
        m_view->refresh();
    emit actionEnded();
}

// Deletes one category after the user confirms, then refreshes the list. Both ways out emit
// actionEnded, and a refusal sends nothing. The record is taken by value because its id is needed
// after the question has been answered.
PageTask<> CategoriesScreen::remove(QJsonObject category)
{
    auto asked = askDelete(this, QStringLiteral("حذف الفئة"),
        QStringLiteral("سيتم حذف \"") + textOf(category, "name") + QStringLiteral("\". متابعة؟"));
    const bool yes = co_await std::move(asked);
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    auto writing
        = writeThenShow(this, m_state.api().deleteCategory(textOf(category, "id")), [this] { m_view->refresh(); });
    co_await std::move(writing);
    emit actionEnded();
}
