// The product form's variants, pictures and the photo reading: the sections and their actions. A
// write to a stored product from here refreshes only the variants, the pictures and the stock total,
// so what the user typed in the form's other fields and has not saved stays as typed.

#include "data/api_client.h"
#include "format.h"
#include "screens/catalog/product_form_screen.h"
#include "services/catalog_editing.h"
#include "services/catalog_writes.h"
#include "services/photo_reading.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/image_picker_native.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_form_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>

#include <algorithm>
#include <utility>

using namespace kit;
namespace UxColors = kit::UxColors;

using product_form::ProductFields;

namespace {

// Goes through textForm, so ids, names and addresses of a record all become text in the same way.
// A key the record lacks reaches textForm as an undefined value, and callers test the result with
// isEmpty().
QString textOf(const QJsonObject &record, const char *key)
{
    return product_form::textForm(record.value(QLatin1String(key)));
}

// Gives the date fields midnight UTC of the day, so the local time zone plays no part in which day
// is meant. Without a day the result is a null QDateTime, which is what the fields receive when a
// date is cleared.
QDateTime shownDay(const std::optional<QDate> &day)
{
    return day ? QDateTime(*day, QTime(0, 0), QTimeZone::utc()) : QDateTime();
}

// Only the exact text "USD" gives the dollar sign; any other code, the empty one too, falls to the
// pound.
QString currencySign(const QString &currency)
{
    return currency == QLatin1String("USD") ? QStringLiteral("$") : QStringLiteral("ل.س");
}

// The lines of the picture source sheet; `failurePrefix` goes before the picker's error in the bar.
product_form_parts::PictureSourceTexts sourceTexts(std::function<QString(ImageSource)> failurePrefix)
{
    return { QStringLiteral("التقاط بِالكاميرا"), QStringLiteral("اختيار مِن المَعرِض"), std::move(failurePrefix) };
}

// ---------------------------------------------------------------------------------------------
// The pictures: a dark round delete button at the top right and, for a picture not yet uploaded, the
// label "مُعَلَّقَة" at the bottom left.

const product_form_parts::PictureTileLook kTileLook { "storedTile", "deleteImage", "delete", UxColors::red, 16, 28, 140,
    6, true, "مُعَلَّقَة", UxColors::gold, UxColors::navy };

// Three columns of square tiles, 8 pixels apart, as tall as its rows need.
class ImagesGrid final : public QWidget
{
public:
    explicit ImagesGrid(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("imagesGrid")); }

    // Takes over the tiles: the old ones are deleted at once and the new ones become children of
    // the grid. The list must therefore not contain a tile the grid already holds.
    void setTiles(const QList<QWidget *> &tiles)
    {
        qDeleteAll(m_tiles);
        m_tiles = tiles;
        for (QWidget *tile : m_tiles) {
            // setParent hides a widget, so each tile has to be shown again after it.
            tile->setParent(this);
            tile->show();
        }
        place();
    }
    const QList<QWidget *> &tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    // The 16 is the two gaps of 8 between three columns. With 4 tiles at width 360 there are (4 +
    // 2) / 3 = 2 rows of tiles (360 - 16) / 3 = 114 wide, so the height is 2 * 114 + 8 = 236.
    int heightForWidth(int width) const override
    {
        const int rows = int((m_tiles.size() + 2) / 3);
        const int tile = (width - 16) / 3;
        // With no tiles the formula would give -8 for the gaps, hence the separate zero.
        return rows == 0 ? 0 : rows * tile + (rows - 1) * 8;
    }
    QSize sizeHint() const override { return { 360, heightForWidth(360) }; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Positions the tiles by hand, as the grid has no layout of its own. It has to run after a
    // change of the tiles and after a change of the width, since both the tile size and the number
    // of rows feed into it.
    void place()
    {
        // Before its first layout the grid can be narrower than the two gaps; the tiles then stay
        // 1 pixel wide instead of getting a negative size.
        const int tile = std::max(1, (width() - 16) / 3);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int column = i % 3;
            const int row = i / 3;
            // Right to left, the first tile touches the right edge. At width 360 with tiles of 114
            // the columns start at 246, 124 and 2; left to right they start at 0, 122 and 244.
            const int x = rtl ? width() - (column + 1) * tile - column * 8 : column * (tile + 8);
            m_tiles[i]->setGeometry(x, row * (tile + 8), tile, tile);
        }
        // The height is also set as a minimum, so that a parent layout that squeezes its children
        // can't cut off the lower rows. updateGeometry then tells that layout to ask again.
        setMinimumHeight(heightForWidth(width()));
        updateGeometry();
    }

    // In display order: the index alone decides the row and the column.
    QList<QWidget *> m_tiles;
};

// ---------------------------------------------------------------------------------------------
// The stock chip of a variant row.

QWidget *stockChip(double quantity, const QString &unit, QWidget *parent)
{
    // The tone worked out from the quantity picks one colour, which the icon, the text and a 12%
    // tint of the background all share.
    const QColor colour = QColor::fromRgba(catalog_editing::stockToneColor(catalog_editing::stockTone(quantity)));
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("stockChip"));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The colour is also kept as a plain number on the widget, readable without parsing the style
    // sheet.
    chip->setProperty("rgb", QVariant::fromValue<uint>(colour.rgba()));
    chip->setStyleSheet(QStringLiteral("#stockChip { background: %1; border-radius: 8px; }")
                            .arg(uxOpacity(colour, 0.12).name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    auto *icon = new QLabel(chip);
    icon->setPixmap(Icons::pixmap(QStringLiteral("inventory_2"), colour, 14, 2.0));
    icon->setFixedSize(14, 14);
    // Scales the pixmap to the label's fixed 14 by 14, whatever size it was drawn at.
    icon->setScaledContents(true);
    row->addWidget(icon);
    QLabel *text = plainLabel(catalog_editing::stockText(quantity, unit), 12, QFont::Bold, chip, { .colour = colour });
    text->setObjectName(QStringLiteral("stockText"));
    row->addWidget(text);
    return chip;
}

// A small square of a variant's colour, with a thin border.
class SwatchSquare final : public QWidget
{
public:
    SwatchSquare(QRgb rgb, QWidget *parent) : QWidget(parent), m_rgb(rgb)
    {
        setObjectName(QStringLiteral("variantSwatch"));
        setProperty("rgb", QVariant::fromValue<uint>(rgb));
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(uxLine(), 1));
        painter.setBrush(QColor::fromRgba(m_rgb));
        // The half pixel inset puts the middle of the 1 pixel pen inside the widget; on the bare
        // edge, half of the border would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    QRgb m_rgb;
};

// ---------------------------------------------------------------------------------------------
// The variant dialog

class VariantDialog final : public FieldsDialog
{
public:
    // Without a variant the dialog creates one, with it the same fields start from its values. The
    // result goes into `out`, which the caller holds as well, so it can still be read after the
    // dialog is gone.
    VariantDialog(const QList<QJsonObject> &colors, const QList<QJsonObject> &sizes, std::optional<QJsonObject> variant,
        const QString &currency, std::shared_ptr<std::optional<QJsonObject>> out)
        : FieldsDialog(variant ? QStringLiteral("تعديل متغيّر") : QStringLiteral("متغيّر جديد"), Look::filling)
        , m_out(std::move(out))
    {
        setObjectName(QStringLiteral("variantDialog"));
        // For a new variant an empty object stands in for the record, so the reads below yield
        // blank fields without a case of their own.
        const QJsonObject record = variant.value_or(QJsonObject());
        const QString colorId = textOf(record, "colorId");
        const QString sizeId = textOf(record, "sizeId");
        // The same conditions decide below whether the colour and size lists are built: this note
        // appears exactly when neither of them does.
        if (colors.isEmpty() && sizes.isEmpty() && colorId.isEmpty() && sizeId.isEmpty()) {
            QLabel *note
                = plainLabel(QStringLiteral("اللون والمقاس اختياريّان — اضغط «حفظ» لإنشاء متغيّر بسيط. لِإضافَة ألوان أو "
                                            "مقاسات عُد إلى شاشة «الألوان والمقاسات»."),
                    12, QFont::Normal, this, { .role = "muted", .wrap = true });
            note->setObjectName(QStringLiteral("simpleNote"));
            addRow(note);
        }
        // Builds one optional choice. The first entry carries an empty id and means none; the
        // others carry the id of their record, so the choice is read by id and not by position or
        // name.
        const auto dropDown = [this](const char *name, const QString &label, const QString &none,
                                  const QList<QJsonObject> &items, const QString &chosen) {
            auto *box = new QComboBox(this);
            box->setObjectName(QLatin1String(name));
            box->setAccessibleName(label);
            box->setFocusPolicy(Qt::StrongFocus);
            box->addItem(none, QString());
            for (const QJsonObject &item : items) {
                const QString shown = textOf(item, "name");
                box->addItem(shown.isEmpty() ? QStringLiteral("—") : shown, textOf(item, "id"));
            }
            // The variant may point to a colour or size that is not in the loaded list. It gets an
            // entry of its own, shown as a dash, so that opening and saving the dialog doesn't
            // silently change the id.
            if (!chosen.isEmpty() && box->findData(chosen) < 0)
                box->addItem(QStringLiteral("—"), chosen);
            // An unset id selects the first entry, the one for none. The lower bound of 0 keeps
            // the box from ending up with nothing selected.
            box->setCurrentIndex(std::max(0, chosen.isEmpty() ? 0 : box->findData(chosen)));
            addField(label, box);
            return box;
        };
        // The list is also built when there are no colours to offer but the variant has one, so
        // that it can be taken away. When it is not built, nothing in the dialog writes colorId
        // and it keeps its default of no value.
        if (!colors.isEmpty() || !colorId.isEmpty())
            m_form.choice(&Fields::colorId,
                dropDown("color", QStringLiteral("اللون (اختياري)"), QStringLiteral("(بلا لون)"), colors, colorId));
        // Same rule as for the colour, decided on its own: a shop with sizes but no colours sees
        // only this list.
        if (!sizes.isEmpty() || !sizeId.isEmpty())
            m_form.choice(&Fields::sizeId,
                dropDown("size", QStringLiteral("المقاس (اختياري)"), QStringLiteral("(بلا مقاس)"), sizes, sizeId));
        m_form
            .text(&Fields::sku,
                textField(QStringLiteral("sku"), QStringLiteral("SKU (اختياري)"), textOf(record, "sku"),
                    QStringLiteral("qr_code")))
            ->setLayoutDirection(Qt::LeftToRight);
        // The price stays text here; whether it is a valid number is decided by variantBody when
        // the user saves.
        QLineEdit *price = m_form.text(&Fields::price,
            textField(QStringLiteral("price"), QStringLiteral("سعر مخصّص (اختياري)"), textOf(record, "priceOverride"),
                QStringLiteral("sell")));
        price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        price->setLayoutDirection(Qt::LeftToRight);
        // The currency sign is a child of the field itself, so no layout moves it: resizeEvent has
        // to place it.
        auto *sign = new QLabel(currencySign(currency), price);
        sign->setObjectName(QStringLiteral("priceSuffix"));
        // Keeps the typed digits out of the strip at the right where the sign sits. The field
        // reads left to right, so its end is on the right even in a right-to-left dialog.
        price->setTextMargins(0, 0, 36, 0);
        sign->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
        // A provisional place; the real one depends on the field's width and is set on resize.
        sign->setGeometry(0, 0, 30, 30);
        m_priceSign = sign;
        // Only an explicit false counts as inactive. A missing, null or non-boolean value, and so
        // a new variant too, starts as active.
        const QJsonValue active = record.value(QStringLiteral("isActive"));
        m_form.toggle(&Fields::active, activeSwitch(!(active.isBool() && !active.toBool())));
    }

protected:
    // The base class goes first, then the sign follows the field's current size. The pointer is
    // checked because a resize may come before the constructor has made the sign.
    void resizeEvent(QResizeEvent *event) override
    {
        FieldsDialog::resizeEvent(event);
        // The sign sits inside the price's field, at its end.
        if (m_priceSign) {
            const QWidget *price = m_priceSign->parentWidget();
            // In a field 200 wide the sign covers 166 to 196, clear of the text, which the margin
            // of 36 ends at 164.
            m_priceSign->setGeometry(price->width() - 34, 0, 30, price->height());
        }
    }

    // Checks and closes, but sends nothing: the request is made by writeVariant once the dialog
    // has ended.
    void save() override
    {
        const Fields fields = m_form.read();
        const catalog_editing::Body built
            = catalog_editing::variantBody(fields.colorId, fields.sizeId, fields.sku, fields.price, fields.active);
        // Set before the check, so that the message of an earlier attempt is replaced on each new
        // one.
        setError(built.problem);
        // Without a body the dialog stays open with the user's input, and `*m_out` stays empty.
        if (!built.body)
            return;
        *m_out = *built.body;
        RootNavigator::close(this, true);
    }

private:
    // What the user entered, as yet unchecked. The ids are optional because their lists may not be
    // in the dialog at all, which differs from a list left on its empty entry.
    struct Fields {
        std::optional<QString> colorId;
        std::optional<QString> sizeId;
        QString sku;
        QString price;
        bool active = true;
    };

    // Shared with the coroutine that waits for the dialog. It is filled only on a successful save,
    // so an empty value means the user backed out.
    std::shared_ptr<std::optional<QJsonObject>> m_out;
    // Must stay declared before m_form, which is initialised from it.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
    QLabel *m_priceSign = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The completion dialog

struct CompletedDates {
    // The result of the completion dialog; it always carries both days, never one alone.
    QDate expiry;
    QDate production;
};

// Asks for the dates a photo did not settle. The picked days live in m_record and are pushed to
// the screen by showState, while the mode, count and unit are read from their widgets through
// m_form. One segment is active at a time and decides whether the expiry comes from a picked day
// or from production plus a duration.
class CompleteExpiryDialog final : public FieldsDialog
{
public:
    // Production, unit and count are what is known so far and prefill the fields; any of them may
    // be absent. `today` is where the calendar opens while a date is still empty.
    CompleteExpiryDialog(std::optional<QDate> production, std::optional<QString> unit, std::optional<qint64> count,
        QDate today, std::shared_ptr<std::optional<CompletedDates>> out)
        : FieldsDialog(QStringLiteral("استكمال تواريخ الصلاحية"), look()), m_today(today), m_out(std::move(out))
    {
        setObjectName(QStringLiteral("completeExpiryDialog"));
        // Written straight to the record, because the date fields are not bound to the form. The
        // call to showState at the end puts it on screen.
        m_record.production = production;
        QVBoxLayout *column = this->column();
        QLabel *intro
            = plainLabel(QStringLiteral("يمكنك إدخال تاريخ الانتهاء مباشرة، أو إدخال مدة الصلاحية ليتم حسابه تلقائياً."),
                13, QFont::Normal, this, { .wrap = true });
        column->addWidget(intro);
        m_productionField = new UxDateField(
            QStringLiteral("تاريخ الإنتاج"), std::nullopt,
            [this] { spawn(pick(&Fields::production), QStringLiteral("expiry dialog: date")); }, {}, this);
        m_productionField->setObjectName(QStringLiteral("completionProduction"));
        column->addWidget(m_productionField);

        // The dialog's segments: its buttons' size, each the height its border gives it.
        auto *modes = new UxSegments({ { 0, QStringLiteral("modeDate"), QStringLiteral("تاريخ انتهاء مباشر") },
                                         { 1, QStringLiteral("modeDuration"), QStringLiteral("مدة صلاحية") } },
            { .dialogSize = true, .height = 0, .hover = false, .focusBorder = false }, "expiryModes", this);
        // Duration is the starting mode. It is chosen before the signal is connected, so showState
        // can't run from here while the expiry field and the duration box are still null.
        modes->choose(1);
        // The mode is bound as a function, so each read() asks the segments anew and there is no
        // second copy to keep in step.
        m_form.value(&Fields::byDuration, [modes] { return modes->chosenId() == 1; });
        // An error belongs to the mode it arose in, so switching clears it before the other fields
        // appear.
        connect(modes, &UxSegments::chosen, this, [this](int) {
            setError({});
            showState();
        });
        column->addWidget(modes);

        m_expiryField = new UxDateField(
            QStringLiteral("تاريخ الانتهاء"), std::nullopt,
            [this] { spawn(pick(&Fields::expiry), QStringLiteral("expiry dialog: date")); }, {}, this);
        m_expiryField->setObjectName(QStringLiteral("completionExpiry"));
        column->addWidget(m_expiryField);

        m_durationBox = new QWidget(this);
        auto *duration = bareRow(m_durationBox, 8);
        auto *countBox = new QVBoxLayout;
        countBox->addWidget(plainLabel(QStringLiteral("مدة الصلاحية"), 12, QFont::DemiBold, m_durationBox));
        // A count that was not read leaves the field blank, so the placeholder shows instead of a
        // misleading 0.
        QLineEdit *countField
            = m_form.text(&Fields::count, new QLineEdit(count ? QString::number(*count) : QString(), m_durationBox));
        countField->setObjectName(QStringLiteral("duration"));
        countField->setPlaceholderText(QStringLiteral("مثال: 3"));
        countField->setInputMethodHints(Qt::ImhDigitsOnly);
        countField->setLayoutDirection(Qt::LeftToRight);
        countBox->addWidget(countField);
        duration->addLayout(countBox, 2);
        auto *unitBox = new QVBoxLayout;
        unitBox->addWidget(plainLabel(QStringLiteral("الوحدة"), 12, QFont::DemiBold, m_durationBox));
        QComboBox *unitField = m_form.choice(&Fields::unit, new QComboBox(m_durationBox));
        unitField->setObjectName(QStringLiteral("unit"));
        unitField->setFocusPolicy(Qt::StrongFocus);
        unitField->addItem(QStringLiteral("يوم"), QStringLiteral("day"));
        unitField->addItem(QStringLiteral("شهر"), QStringLiteral("month"));
        unitField->addItem(QStringLiteral("سنة"), QStringLiteral("year"));
        // The items are found by their stored key and not by the Arabic label; without a known
        // unit the years are preselected.
        unitField->setCurrentIndex(unitField->findData(unit.value_or(QStringLiteral("year"))));
        unitBox->addWidget(unitField);
        duration->addLayout(unitBox, 1);
        column->addWidget(m_durationBox);
        addButtons();
        // Comes last, since it touches both date fields and the duration box, which must all exist
        // by now.
        showState();
    }

protected:
    // Hands completeExpiry the picked day as well as the count and unit, with byDuration telling
    // it which to use, so the values of the hidden mode can stay filled in without harm to the
    // result.
    void save() override
    {
        const Fields fields = m_form.read();
        const photo_reading::Completion done = photo_reading::completeExpiry(
            fields.production, fields.byDuration, fields.expiry, fields.count, fields.unit);
        // On a problem the dialog stays open with the message. Past this check the production date
        // is dereferenced too, so the code relies on completeExpiry giving an expiry only when
        // production is set.
        if (!done.expiry) {
            setError(done.problem);
            return;
        }
        *m_out = CompletedDates { *done.expiry, *fields.production };
        RootNavigator::close(this, true);
    }

private:
    // The two dates are written by pick and the clear buttons, the rest comes from the bound
    // widgets.
    struct Fields {
        std::optional<QDate> production;
        std::optional<QDate> expiry;
        bool byDuration = false;
        QString count;
        QString unit;
    };

    // Static because it is called for the base class's constructor, before the members of this
    // class exist.
    static FieldsLook look()
    {
        FieldsLook look;
        look.column = FieldsLook::Column::plain;
        look.margins = { 20, 20, 20, 16 };
        look.titleSize = 18;
        look.fieldSpacing = 12;
        look.errorSize = 13;
        look.errorWeight = QFont::DemiBold;
        look.errorName = QStringLiteral("completionError");
        look.buttonSpacing = 12;
        // The refusing button says "later" rather than "cancel": fillFromDates keeps the dates
        // already read when the dialog is left this way.
        look.cancelText = QStringLiteral("لاحقاً");
        look.cancelName = QStringLiteral("later");
        look.cancelResult = false;
        look.saveText = QStringLiteral("تأكيد");
        look.saveName = QStringLiteral("confirm");
        return look;
    }

    // Brings the widgets in line with the record and the mode; whatever changes one of them calls
    // this afterwards. It writes no value back, so it can be called at any time once the widgets
    // are built.
    void showState()
    {
        const bool byDuration = m_form.read().byDuration;
        m_productionField->setValue(shownDay(m_record.production));
        // The clear action is given only while there is a date to clear. Clearing calls showState
        // again, which then hands over an empty action.
        m_productionField->setOnClear(m_record.production ? UxDateField::Action([this] {
            m_record.production.reset();
            showState();
        })
                                                          : UxDateField::Action());
        // Exactly one of the two is visible. The hidden one keeps its value, so switching to and
        // fro loses nothing.
        m_expiryField->setVisible(!byDuration);
        m_durationBox->setVisible(byDuration);
        m_expiryField->setValue(shownDay(m_record.expiry));
        m_expiryField->setOnClear(m_record.expiry ? UxDateField::Action([this] {
            m_record.expiry.reset();
            showState();
        })
                                                  : UxDateField::Action());
    }

    // One routine for both dates: the member pointer says which field of the record to open the
    // calendar on and to write.
    PageTask<> pick(std::optional<QDate> Fields::*day)
    {
        // The calendar opens on the date already chosen, else on today, and is limited to the
        // form's first and last day.
        auto task
            = kit::pickDate(this, (m_record.*day).value_or(m_today), product_form::kFirstDay, product_form::kLastDay);
        const std::optional<QDate> picked = co_await std::move(task);
        if (!picked)
            co_return;
        // Reached only when a day was picked; closing the calendar leaves the old date and any
        // error as they were.
        m_record.*day = *picked;
        setError({});
        showState();
    }

    // Passed in by the caller from the app's clock, not read from the system here.
    QDate m_today;
    std::shared_ptr<std::optional<CompletedDates>> m_out;
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
    // What the fields show of the dates picked above, and the duration's fields.
    UxDateField *m_productionField = nullptr;
    UxDateField *m_expiryField = nullptr;
    // Holds count and unit together, so that one call hides or shows both.
    QWidget *m_durationBox = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Sections

QWidget *ProductFormScreen::buildSmartFillSection()
{
    // Makes the widgets without their state: busy marks and the brand chip's text and visibility
    // come from refreshSmartFill.
    auto *box = new QWidget(this);
    auto *column = bareColumn(box, 10);
    QLabel *title = plainLabel(QStringLiteral("تعبئة ذكية بالكاميرا"), 15, QFont::ExtraBold, box);
    title->setObjectName(QStringLiteral("heading"));
    column->addWidget(title);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_readInfo = new UxButton(
        QStringLiteral("صورة المعلومات"), [this] { spawn(smartFillInfo(), QStringLiteral("product form: read info")); },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::Image, true, false, box);
    m_readInfo->setObjectName(QStringLiteral("readInfo"));
    buttons->addWidget(m_readInfo, 1);
    m_readDates = new UxButton(
        QStringLiteral("صورة التواريخ"),
        [this] { spawn(smartFillDates(), QStringLiteral("product form: read dates")); }, UxButtonVariant::outline,
        UxButtonSize::md, UxIcon::Calendar, true, false, box);
    m_readDates->setObjectName(QStringLiteral("readDates"));
    buttons->addWidget(m_readDates, 1);
    column->addLayout(buttons);
    m_brandChip = new QPushButton(box);
    m_brandChip->setObjectName(QStringLiteral("brandChip"));
    m_brandChip->setIcon(Icons::icon(QStringLiteral("add"), QColor::fromRgba(UxColors::gold), 16));
    m_brandChip->setCursor(Qt::PointingHandCursor);
    m_brandChip->setFont(uxFont(13, QFont::Bold));
    // The chip's text colour depends on the theme, so the whole style is made in a function that
    // can run again when the theme changes. It captures the chip alone and not the screen.
    uxFollowTheme(m_brandChip, [chip = m_brandChip] {
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                           " border-radius: 14px; padding: 4px 12px; }")
                                .arg(uxOpacity(UxColors::gold, 0.12).name(QColor::HexArgb), uxOnSurface().name(),
                                    uxOpacity(UxColors::gold, 0.5).name(QColor::HexArgb)));
    });
    connect(m_brandChip, &QPushButton::clicked, this, [this] { applyBrand(); });
    // Aligned to the leading side, which keeps the chip as wide as its text instead of stretching
    // it over the card.
    column->addWidget(m_brandChip, 0, Qt::AlignLeading);
    return new UxCard(box, QMargins(16, 16, 16, 16));
}

QWidget *ProductFormScreen::buildImagesSection()
{
    auto *box = new QWidget(this);
    auto *column = bareColumn(box, 10);
    // Despite the name this is an empty holder. refreshImages puts either the grid of tiles or the
    // "no pictures" card into its layout, and swaps them there without touching the section around
    // it.
    m_imagesGrid = new QWidget(box);
    auto *holder = new QVBoxLayout(m_imagesGrid);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_imagesGrid);
    auto *add = new UxButton(
        QStringLiteral("إضافة صورة"), [this] { spawn(pickAndUploadImage(), QStringLiteral("product form: picture")); },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::Image, true, false, box);
    add->setObjectName(QStringLiteral("addImage"));
    column->addWidget(add);
    return box;
}

// Shows the two reading flags and the suggested brand. Call it after changing any of them, as
// nothing else updates these widgets.
void ProductFormScreen::refreshSmartFill()
{
    // The button doubles as the sign that the section has been built; the other two widgets are
    // made together with it.
    if (!m_readInfo)
        return;
    m_readInfo->setBusy(m_readingInfo);
    // Each button is blocked by its own flag only, so the dates can be read while the information
    // is still being read.
    m_readInfo->setEnabled(!m_readingInfo);
    m_readDates->setBusy(m_readingDates);
    m_readDates->setEnabled(!m_readingDates);
    m_brandChip->setVisible(m_brand.has_value());
    if (m_brand) {
        QString shown = QStringLiteral("إضافة العلامة: ") + *m_brand;
        // In a button's text a single & marks a shortcut letter and vanishes. Doubled, "A&B"
        // becomes "A&&B" and is shown as "A&B".
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        m_brandChip->setText(shown);
    }
}

// Updates the rows by comparison: each variant first looks for a card made from identical data, a
// new card is made only where none is found, and the cards left over are removed at the end. This
// keeps the focus and scroll position steady while the product is reloaded after each write.
void ProductFormScreen::refreshVariants()
{
    if (!m_variantsSection)
        return;
    // A product not yet stored counts as one without variants: the count is 0 and the note is
    // shown.
    const QJsonObject product = m_product.value_or(QJsonObject());
    const QJsonArray variants = product.value(QStringLiteral("variants")).toArray();
    m_variantCount->setText(QString::number(variants.size()));
    const QJsonValue stock = product.value(QStringLiteral("stockQuantity"));
    // An absent total differs from a total of 0: the first hides the label, the second is shown.
    const std::optional<double> total = stock.isNull() || stock.isUndefined() ? std::nullopt : readNumber(stock);
    m_totalStock->setVisible(total.has_value());
    if (total)
        m_totalStock->setText(
            QStringLiteral("إجمالي المخزون: ") + catalog_editing::stockText(*total, m_choices.unitOfMeasure));

    // Each row is made from its variant and the product's unit and currency; a row whose variant did
    // not change stays as it is, so a write to one variant moves nothing else.
    const QByteArray looks = '|' + m_choices.unitOfMeasure.toUtf8() + '|' + m_choices.pricingCurrency.toUtf8();
    QList<VariantRow> shown;
    // Empties the member and takes its rows. From here `old` holds the cards not yet claimed, and
    // what remains in it after the matching is what has to go.
    QList<VariantRow> old = std::exchange(m_variantRowsShown, {});
    for (const QJsonValue &value : variants) {
        const QJsonObject variant = value.toObject();
        // The key is the variant's whole JSON plus unit and currency, such as {"id":"7"}|kg|USD.
        // Changing the unit in the form thus renews every row, although no variant changed.
        const QByteArray from = QJsonDocument(variant).toJson(QJsonDocument::Compact) + looks;
        const auto kept = std::find_if(
            old.begin(), old.end(), [&from](const VariantRow &row) { return row.card && row.from == from; });
        if (kept != old.end()) {
            shown.append(*kept);
            // Claimed rows leave `old`, so that two identical variants can't end up sharing one
            // card, and the clean-up below doesn't delete a card in use.
            old.erase(kept);
        } else {
            // The id is kept beside the key because the key changes with the data, while the id
            // lets the focus find the row's successor.
            shown.append({ textOf(variant, "id"), from, variantRow(variant) });
        }
    }
    // The note that there is none is a row of its own, kept while there is still none.
    const QByteArray none = QByteArrayLiteral("none");
    // The note's key can't collide with a variant's, which begins with the brace of a JSON object.
    const auto note
        = std::find_if(old.begin(), old.end(), [&none](const VariantRow &row) { return row.card && row.from == none; });
    if (shown.isEmpty() && note != old.end()) {
        shown.append(*note);
        old.erase(note);
    } else if (shown.isEmpty()) {
        QWidget *rows = m_variantRows->parentWidget();
        QLabel *text = plainLabel(QStringLiteral("لا توجد متغيّرات بعد."), 13, QFont::Normal, rows,
            { .role = "muted", .alignment = Qt::AlignCenter });
        auto *card = new UxCard(text, QMargins(16, 16, 16, 16), std::nullopt, std::nullopt, false, {}, rows);
        card->setObjectName(QStringLiteral("noVariants"));
        // The note has no id, so the search for a focus successor passes it over.
        shown.append({ QString(), none, card });
    }

    // Deletes only the layout's items. The cards are children of the parent widget and survive, so
    // that the kept ones can be added again in the new order.
    while (QLayoutItem *item = m_variantRows->takeAt(0))
        delete item;
    for (const VariantRow &row : std::as_const(shown)) {
        m_variantRows->addWidget(row.card);
        // Shown now, because the loop below may move the keyboard to a new card. While the parent
        // is hidden the cards simply appear together with it.
        if (m_variantRows->parentWidget()->isVisible())
            row.card->show();
    }
    for (const VariantRow &row : std::as_const(old)) {
        if (!row.card)
            continue;
        // The keyboard stays on the row of the same variant, on the same button, rather than passing
        // on to the next widget (which the form would scroll to) as the old row goes.
        QWidget *focus = QApplication::focusWidget();
        // Only the row that holds the keyboard needs care; the others can go without anyone
        // noticing.
        if (focus && row.card->isAncestorOf(focus)) {
            QWidget *namesake = nullptr;
            for (const VariantRow &now : std::as_const(shown)) {
                // The successor is the button of the same object name in the card with the same
                // id, for instance the edit button of the variant just edited. A deleted variant
                // has none, and then the focus is cleared.
                if (now.card && now.id == row.id && !row.id.isEmpty())
                    namesake = now.card->findChild<QWidget *>(focus->objectName());
            }
            // Given as a window gives its focus back: where it already is, nothing is scrolled to it.
            if (namesake)
                namesake->setFocus(Qt::ActiveWindowFocusReason);
            else
                focus->clearFocus();
        }
        // Out of the form at once, so that nothing finds the old row while it waits for its deletion.
        row.card->setParent(nullptr);
        // Deleted later and not at once, since this refresh can belong to an action that one of
        // the row's own buttons started.
        row.card->deleteLater();
    }
    m_variantRowsShown = shown;
}

// Builds one card and returns it; placing it in the list is left to refreshVariants. Everything it
// shows must come from the variant, the unit or the currency: these alone form the key there, so
// anything else would go stale in a kept row.
QWidget *ProductFormScreen::variantRow(const QJsonObject &variant)
{
    QWidget *rows = m_variantRows->parentWidget();
    auto *content = new QWidget;
    auto *line = bareRow(content, 10);
    // A variant without a colour to show gets no square at all, so its text moves to the edge.
    if (const std::optional<QRgb> swatch = catalog_editing::variantSwatch(variant))
        line->addWidget(new SwatchSquare(*swatch, content));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *label = plainLabel(catalog_editing::variantLabel(variant), 14, QFont::Bold, content);
    label->setObjectName(QStringLiteral("variantLabel"));
    texts->addWidget(label);
    QStringList details;
    const QJsonValue sku = variant.value(QStringLiteral("sku"));
    // Null and missing both mean there is no code; the same test is made for the price, so a
    // special price of 0 is still listed.
    if (!sku.isUndefined() && !sku.isNull())
        details << QStringLiteral("SKU: ") + product_form::textForm(sku);
    const QJsonValue price = variant.value(QStringLiteral("priceOverride"));
    if (!price.isUndefined() && !price.isNull())
        details << QStringLiteral("سعر: ") + formatMoney(price) + QLatin1Char(' ')
                + currencySign(m_choices.pricingCurrency);
    // As in the dialog, only an explicit false marks the variant as inactive.
    if (variant.value(QStringLiteral("isActive")).isBool() && !variant.value(QStringLiteral("isActive")).toBool())
        details << QStringLiteral("غير فعّال");
    if (!details.isEmpty()) {
        // A right-to-left mark first: a line that starts with "SKU" still reads from the right.
        QLabel *detail = plainLabel(QChar(0x200F) + details.join(QStringLiteral(" · ")), 12, QFont::Normal, content,
            { .role = "muted", .wrap = true });
        detail->setObjectName(QStringLiteral("variantDetail"));
        texts->addWidget(detail);
    }
    line->addLayout(texts, 1);
    const QJsonValue quantity = variant.value(QStringLiteral("stockQuantity"));
    // The chip appears only for a JSON number, 0 included; with any other value the row carries no
    // chip.
    if (quantity.isDouble())
        line->addWidget(stockChip(quantity.toDouble(), m_choices.unitOfMeasure, content), 0, Qt::AlignVCenter);
    // The look shared by the row's two buttons. The object name matters beyond styling:
    // refreshVariants uses it to find the same button in a renewed row.
    const auto iconButton = [content](const char *name, const QString &icon, QColor colour, const QString &tip) {
        auto *button = new QToolButton(content);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(tip);
        button->setIcon(Icons::icon(icon, colour, 20));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        // A click puts the keyboard on the row too: the dialog it opens gives the focus back here, in
        // view, and not to a field further up that the form would scroll back to.
        button->setFocusPolicy(Qt::StrongFocus);
        return button;
    };
    QToolButton *edit = iconButton("editVariant", QStringLiteral("edit"), uxOnSurface(), QStringLiteral("تعديل"));
    // The edit icon is drawn in the theme's text colour and has to be redrawn with it; the red of
    // the delete icon is a fixed colour.
    uxFollowTheme(edit, [edit] { edit->setIcon(Icons::icon(QStringLiteral("edit"), uxOnSurface(), 20)); });
    // The handler keeps its own copy of the variant. It can't fall behind, because a variant that
    // changed gets a new row and with it a new handler.
    connect(edit, &QToolButton::clicked, this,
        [this, variant] { spawn(editVariant(variant), QStringLiteral("product form: variant")); });
    line->addWidget(edit);
    QToolButton *remove = iconButton(
        "deleteVariant", QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), QStringLiteral("حذف"));
    connect(remove, &QToolButton::clicked, this,
        [this, variant] { spawn(deleteVariant(variant), QStringLiteral("product form: variant")); });
    line->addWidget(remove);
    auto *card = new UxCard(content, QMargins(12, 10, 12, 10), std::nullopt, std::nullopt, false, {}, rows);
    card->setObjectName(QStringLiteral("variantCard"));
    return card;
}

// Rebuilds all tiles, stored pictures first and then the waiting ones, but only if something about
// them changed. It is therefore cheap to call after a write that concerned the variants alone.
void ProductFormScreen::refreshImages()
{
    if (!m_imagesGrid)
        return;
    QLayout *holder = m_imagesGrid->layout();
    // A new product has nothing on the server, so only the waiting pictures can appear.
    const QJsonArray stored
        = isNew() ? QJsonArray() : m_product.value_or(QJsonObject()).value(QStringLiteral("images")).toArray();
    // The waiting pictures enter the key through a counter instead of their bytes. Each change of
    // the queue must raise it, or the comparison below would take the old tiles for current ones.
    const QByteArray shownFrom
        = QJsonDocument(stored).toJson(QJsonDocument::Compact) + '|' + QByteArray::number(m_pendingGeneration);
    // The count covers the first call: an empty holder is filled even if the key happens to match.
    if (shownFrom == m_imagesShownFrom && holder->count() > 0)
        return;
    m_imagesShownFrom = shownFrom;
    while (QLayoutItem *item = holder->takeAt(0)) {
        // The widgets are deleted later because the call may come from the delete button of one of
        // these very tiles, as with removePendingImage. The layout item has no such tie and goes
        // at once.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (stored.isEmpty() && m_pendingImages.isEmpty()) {
        QLabel *none = plainLabel(QStringLiteral("لا توجد صور بعد."), 13, QFont::Normal, m_imagesGrid,
            { .role = "muted", .alignment = Qt::AlignCenter });
        auto *card = new UxCard(none, QMargins(16, 16, 16, 16), std::nullopt, std::nullopt, false, {}, m_imagesGrid);
        card->setObjectName(QStringLiteral("noImages"));
        holder->addWidget(card);
        return;
    }
    // Always a fresh grid, so its setTiles never meets tiles from before.
    auto *grid = new ImagesGrid(m_imagesGrid);
    QList<QWidget *> tiles;
    ApiClient &api = m_state.api();
    for (const QJsonValue &value : stored) {
        const QJsonObject image = value.toObject();
        const QString id = textOf(image, "id");
        // Made without a parent; setTiles adopts them. The handler holds the picture's id, which
        // stays right even if the order on the server changes.
        tiles << product_form_parts::pictureTile(
            product_form_parts::storedPicture(api, textOf(image, "url")),
            [this, id] { spawn(deleteImage(id), QStringLiteral("product form: picture")); }, false, kTileLook, nullptr);
    }
    // These tiles hold a position and not an id, as a waiting picture has none. The position stays
    // valid because each change of the queue rebuilds the tiles.
    for (int i = 0; i < m_pendingImages.size(); ++i) {
        QWidget *picture = product_form_parts::decodedPicture(m_pendingImages[i].shown, Qt::KeepAspectRatio);
        tiles << product_form_parts::pictureTile(
            picture, [this, i] { removePendingImage(i); }, true, kTileLook, nullptr);
    }
    grid->setTiles(tiles);
    holder->addWidget(grid);
}

// ---------------------------------------------------------------------------------------------
// Actions

ImagePicker &ProductFormScreen::picker()
{
    // The picker from the hooks if one is set, otherwise the one imagePickerOr falls back to.
    return imagePickerOr(m_hooks.imagePicker);
}

// Loads the product again and redraws variants and pictures. It handles its own failure with a
// message, so callers can await it without a try of their own.
PageTask<> ProductFormScreen::refreshProduct()
{
    if (!m_productId)
        co_return;
    try {
        auto task = m_state.api().getProduct(*m_productId);
        QJsonObject product = co_await std::move(task);
        // Replaced only after the answer has arrived: if loading fails, the old product stays in
        // place and on screen.
        m_product = std::move(product);
        refreshVariants();
        refreshImages();
    } catch (...) {
        snack(QStringLiteral("فشل التحميل: ") + errorText(std::current_exception()));
    }
}

// The common path for creating and changing: dialog, request, message, reload. Each way out emits
// actionEnded once, either here or at the end of showWrite, so that whoever waits for the action
// is not left hanging.
PageTask<> ProductFormScreen::writeVariant(std::optional<QJsonObject> variant)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator || !m_productId) {
        emit actionEnded();
        co_return;
    }
    // On the heap and shared, since the dialog writes it while this coroutine is suspended.
    auto out = std::make_shared<std::optional<QJsonObject>>();
    auto shown
        = navigator->showDialog(new VariantDialog(m_data.colors, m_data.sizes, variant, m_choices.pricingCurrency, out),
            OverlayOptions { true, 460 });
    co_await shown;
    // Judged by the content rather than the dialog's result: nothing was saved, so nothing is
    // sent.
    if (!*out) {
        emit actionEnded();
        co_return;
    }
    // No id makes saveVariant create a variant; with one it changes that variant.
    const std::optional<QString> id = variant ? std::optional<QString>(textOf(*variant, "id")) : std::nullopt;
    auto saving = catalog_writes::saveVariant(m_state.api(), *m_productId, id, **out);
    const IntentOutcome outcome = co_await std::move(saving);
    // The message and the reload are decided separately: a write can have failed and still call
    // for a reload.
    auto showing = showWrite(outcome.failure ? outcome.failureSaid() : QString(), outcome.mayHaveChanged());
    co_await std::move(showing);
}

// Ends an action whose write is already wrapped in a task. It passes no failure text, so showWrite
// adds no message; any result other than a definite failure leads to a reload.
PageTask<> ProductFormScreen::afterWrite(PageTask<Sent> write)
{
    const Sent sent = co_await std::move(write);
    auto showing = showWrite(QString(), sent != Sent::failed);
    co_await std::move(showing);
}

// The shared ending of the writes. The order counts: the message comes first, then the reload, and
// actionEnded last, so that a listener finds the screen already up to date.
PageTask<> ProductFormScreen::showWrite(QString failure, bool mayHaveChanged)
{
    if (!failure.isEmpty())
        snack(failure);
    // After a write whose answer was lost, the product shows whether the server took it.
    if (mayHaveChanged) {
        auto refreshing = refreshProduct();
        co_await std::move(refreshing);
    }
    emit actionEnded();
}

PageTask<> ProductFormScreen::addVariant()
{
    auto task = writeVariant(std::nullopt);
    co_await std::move(task);
}

PageTask<> ProductFormScreen::editVariant(QJsonObject variant)
{
    auto task = writeVariant(std::move(variant));
    co_await std::move(task);
}

PageTask<> ProductFormScreen::deleteVariant(QJsonObject variant)
{
    // Only the id of the row's copy is used, so the rest of that copy has no influence on the
    // deletion.
    auto writing = afterWrite(writeThenShow(this, m_state.api().deleteVariant(textOf(variant, "id")), {}));
    co_await std::move(writing);
}

// A stored product gets the picture on the server right away. A new one has no id to attach it to,
// so the picture waits in m_pendingImages and only a tile appears.
PageTask<> ProductFormScreen::pickAndUploadImage()
{
    auto picking = product_form_parts::pickPicture(
        this, picker(), sourceTexts(imagePickFailurePrefix), 85, 1920, [this] { return mounted(); });
    const std::optional<PickedImage> picked = co_await std::move(picking);
    // No picture, for example because the user backed out: the action ends without a write.
    if (!picked) {
        emit actionEnded();
        co_return;
    }
    if (isNew()) {
        // If the bytes can't be decoded the image stays null with width 0, is not scaled, and the
        // picture is queued all the same. A picture of 1920 by 1080 is shown at 480 by 270.
        QImage shown;
        shown.loadFromData(picked->bytes);
        // Kept at tile size: the queue holds the bytes for the upload, the tile only needs this.
        if (shown.width() > 480 || shown.height() > 480)
            shown = shown.scaled(480, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_pendingImages.append(PendingImage { picked->bytes, picked->name, shown });
        // Has to come before refreshImages, which would otherwise see an unchanged key and return
        // early.
        ++m_pendingGeneration;
        refreshImages();
        emit actionEnded();
        co_return;
    }
    auto writing
        = afterWrite(writeThenShow(this, m_state.api().addProductImage(*m_productId, picked->bytes, picked->name), {},
            { {}, failedTo(QStringLiteral("رفع الصورة")) }));
    co_await std::move(writing);
}

PageTask<> ProductFormScreen::deleteImage(QString imageId)
{
    auto writing = afterWrite(writeThenShow(this, m_state.api().deleteProductImage(imageId), {}));
    co_await std::move(writing);
}

// Concerns only pictures that were never uploaded, so nothing is sent and no reload is needed.
void ProductFormScreen::removePendingImage(int index)
{
    // The position comes from a tile; one that no longer fits the queue is ignored.
    if (index < 0 || index >= m_pendingImages.size())
        return;
    m_pendingImages.removeAt(index);
    ++m_pendingGeneration;
    refreshImages();
}

// Fetches a photo only to be read: it is neither queued nor added to the product. The caller emits
// actionEnded, also when there is no photo.
PageTask<std::optional<PickedImage>> ProductFormScreen::grabImage()
{
    auto picking = product_form_parts::pickPicture(this, picker(),
        sourceTexts([](ImageSource) { return QStringLiteral("تَعَذَّر فتح الكاميرا/المعرض: "); }), 92, 2200,
        [this] { return mounted(); });
    co_return co_await std::move(picking);
}

PageTask<> ProductFormScreen::smartFillInfo()
{
    auto task = readPhoto(
        &ProductFormScreen::m_readingInfo, &ApiClient::extractProductInfoFromImage, &ProductFormScreen::fillFromInfo);
    co_await std::move(task);
}

// The flow both readings share, steered by three member pointers: the flag that marks it as
// running, the request that reads the photo, and the method that puts the reply into the form.
PageTask<> ProductFormScreen::readPhoto(bool ProductFormScreen::*reading,
    QCoro::Task<QJsonObject> (ApiClient::*read)(QByteArray, QString),
    PageTask<> (ProductFormScreen::*apply)(QJsonObject))
{
    // While one reading runs, a second start returns without a word and without actionEnded; the
    // running one will emit it.
    if (this->*reading)
        co_return;
    auto grabbing = grabImage();
    const std::optional<PickedImage> photo = co_await std::move(grabbing);
    if (!photo) {
        emit actionEnded();
        co_return;
    }
    // Set only once there is a photo, so the button shows as busy during the reading and not while
    // the user is still choosing.
    this->*reading = true;
    refreshSmartFill();
    try {
        auto task = (m_state.api().*read)(photo->bytes, photo->name);
        const QJsonObject reply = co_await std::move(task);
        // Inside the try as well, so an error while filling in the form is reported like one from
        // the request.
        auto applying = (this->*apply)(reply);
        co_await std::move(applying);
    } catch (...) {
        snack(QStringLiteral("تعذّر قراءة الصورة: ") + errorText(std::current_exception()));
    }
    // After the catch, so the flag falls on success and on failure alike; otherwise the button
    // would stay disabled.
    this->*reading = false;
    refreshSmartFill();
    emit actionEnded();
}

// Copies the form's current texts into `fields`, lets applyInfo merge the reply into them, and
// writes the result back. What is kept and what is replaced is thus decided in applyInfo alone.
PageTask<> ProductFormScreen::fillFromInfo(QJsonObject reply)
{
    photo_reading::InfoFields fields { typed(&ProductFields::name), typed(&ProductFields::nameEn),
        typed(&ProductFields::description), typed(&ProductFields::descriptionEn), m_brand };
    photo_reading::applyInfo(reply, fields);
    type(&ProductFields::name, fields.name);
    type(&ProductFields::nameEn, fields.nameEn);
    // The descriptions are written only if the merge changed them, unlike the names above, which
    // are written each time.
    if (typed(&ProductFields::description) != fields.description)
        type(&ProductFields::description, fields.description);
    if (typed(&ProductFields::descriptionEn) != fields.descriptionEn)
        type(&ProductFields::descriptionEn, fields.descriptionEn);
    // Only stored here. The chip appears when readPhoto calls refreshSmartFill after this method.
    m_brand = fields.brand;
    snack(QStringLiteral("تمّت التعبئة — راجِع القيم"));
    // Nothing is awaited here, so this statement is what makes the function a coroutine, as the
    // member pointer in readPhoto requires.
    co_return;
}

void ProductFormScreen::applyBrand()
{
    if (!m_brand)
        return;
    // The descriptions are passed empty because only the two names are read back afterwards.
    photo_reading::InfoFields fields { typed(&ProductFields::name), typed(&ProductFields::nameEn), {}, {}, m_brand };
    photo_reading::applyBrand(fields);
    type(&ProductFields::name, fields.name);
    type(&ProductFields::nameEn, fields.nameEn);
    // The suggestion is used up: the chip disappears, and a second click can't add the brand
    // twice.
    m_brand.reset();
    refreshSmartFill();
}

PageTask<> ProductFormScreen::smartFillDates()
{
    auto task = readPhoto(&ProductFormScreen::m_readingDates, &ApiClient::extractProductDatesFromImage,
        &ProductFormScreen::fillFromDates);
    co_await std::move(task);
}

// Enters what the photo showed first, then asks about the rest if need be. The dates read are
// therefore in the form even if the user puts the question off.
PageTask<> ProductFormScreen::fillFromDates(QJsonObject reply)
{
    const photo_reading::DatesReading reading = photo_reading::readDates(reply);
    const photo_reading::DatesUpdate update
        = photo_reading::applyDates(reading, m_choices.productionDate, m_choices.expiryDate);
    m_choices.productionDate = update.production;
    m_choices.expiryDate = update.expiry;
    refresh();
    if (update.askCompletion) {
        RootNavigator *navigator = RootNavigator::of(this);
        auto out = std::make_shared<std::optional<CompletedDates>>();
        // Without a navigator there is no place to ask; `out` stays empty and the dates just
        // entered remain.
        if (navigator) {
            // The dialog starts from the production date as just updated, and from the unit and
            // shelf life read from the photo.
            auto shown = navigator->showDialog(new CompleteExpiryDialog(m_choices.productionDate, reading.unit,
                                                   reading.shelfLife, m_state.clock().now().date(), out),
                OverlayOptions { true, 460 });
            co_await shown;
        }
        // Filled only on confirmation; both dates are then replaced together and the form is
        // redrawn once more.
        if (*out) {
            m_choices.productionDate = (*out)->production;
            m_choices.expiryDate = (*out)->expiry;
            refresh();
        }
    }
    // Comes last so that the message speaks of the final dates, those from the dialog included.
    snack(photo_reading::datesMessage(update.askCompletion, m_choices.productionDate, m_choices.expiryDate));
}
