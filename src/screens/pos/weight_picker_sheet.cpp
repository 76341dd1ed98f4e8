/*
 * Shows a sheet where a weight or volume is typed or taken from a preset, and gives it back in
 * kilograms or litres. The text field is the only holder of the amount: the opening value and the
 * presets just write into it, and confirming reads its text together with the unit chosen at that
 * moment. Confirming closes the sheet with a number, cancelling closes it without one, and
 * pickWeight hands that outcome to its caller.
 */
#include "screens/pos/weight_picker_sheet.h"

#include "format.h"
#include "services/pos_cart.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

using namespace kit;

namespace {

// The amount is in the large unit, so 0.25 stands for 250 g or 250 ml; the label is display text
// and is not parsed.
struct Preset {
    double base;
    QString label;
};

// The sheet's panel.
class WeightPickerSheet final : public QWidget
{
    // The ids of the unit choice's segments.
    enum Unit { base, sub };

public:
    // The order of the steps matters: the unit names must be set before the entry row puts them in
    // its segments, and the row must exist before setEntryUnit and the opening amount reach for
    // its widgets.
    WeightPickerSheet(const QString &itemName, const QString &unit, std::optional<double> initialBase)
    {
        setObjectName(QStringLiteral("weightPicker"));
        const bool isWeight = unit == QLatin1String("kg") || unit == QLatin1String("g");
        m_baseUnit = isWeight ? QStringLiteral("kg") : QStringLiteral("l");
        m_subUnit = isWeight ? QStringLiteral("g") : QStringLiteral("ml");
        const QList<Preset> presets = isWeight
            ? QList<Preset> { { 0.25, QStringLiteral("٢٥٠ غ") }, { 0.5, QStringLiteral("٥٠٠ غ") },
                  { 1.0, QStringLiteral("١ كغ") } }
            : QList<Preset> { { 0.25, QStringLiteral("٢٥٠ مل") }, { 0.5, QStringLiteral("٥٠٠ مل") },
                  { 1.0, QStringLiteral("١ لتر") } };

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 8, 20, 16);
        column->setSpacing(12);
        column->addWidget(plainLabel(QStringLiteral("اختَر الكَميّة"), 17, QFont::ExtraBold, this));
        QLabel *name = plainLabel(QString(), 13, QFont::Normal, this);
        name->setObjectName(QStringLiteral("itemName"));
        // The label is cut to 520 pixels, and the tooltip keeps the whole name.
        name->setText(name->fontMetrics().elidedText(itemName, Qt::ElideRight, 520));
        uxSetPlainToolTip(name, itemName);
        column->addWidget(name);

        column->addLayout(buildPresetRow(presets));
        column->addLayout(buildEntryRow());

        m_error = plainLabel(QString(), 12, QFont::Bold, this, { .colour = QColor::fromRgba(UxColors::red) });
        m_error->setObjectName(QStringLiteral("error"));
        m_error->hide();
        column->addWidget(m_error);

        column->addLayout(buildButtonRow());

        // Opening: an amount below one large unit is shown in the small unit.
        setEntryUnit(m_baseUnit);
        // 0.25 opens as 250 in the small unit and 1.5 as "1.5" in the large one. No amount, zero,
        // a negative number, NaN or infinity leave the field empty with its placeholder.
        const double v = initialBase.value_or(0.0);
        if (v > 0 && v < 1 && std::isfinite(v)) {
            setEntryUnit(m_subUnit);
            m_amount->setText(QString::number(std::llround(v * 1000)));
        } else if (v >= 1 && std::isfinite(v)) {
            m_amount->setText(trimmedWeightText(v));
        }
        // Switching the unit leaves the typed text alone and changes only its meaning: 250 is
        // confirmed as 0.25 under the small unit and as 250 under the large one.
        QObject::connect(
            m_units, &UxSegments::chosen, this, [this](int id) { setEntryUnit(id == sub ? m_subUnit : m_baseUnit); });
        QObject::connect(m_amount, &QLineEdit::returnPressed, this, [this] { confirmAmount(); });
        // textEdited fires for the user's typing but not for setText, which is why choosePreset
        // hides the error itself.
        QObject::connect(m_amount, &QLineEdit::textEdited, this, [this] { m_error->hide(); });
        setFocusProxy(m_amount);
    }

private:
    QLayout *buildPresetRow(const QList<Preset> &presets)
    {
        auto *presetRow = new QHBoxLayout;
        presetRow->setSpacing(8);
        for (int i = 0; i < presets.size(); ++i) {
            // A copy, because the button's callback runs long after the constructor's list of
            // presets is gone.
            const Preset preset = presets[i];
            auto *button = new UxButton(
                preset.label, [this, preset] { choosePreset(preset); }, UxButtonVariant::outline, UxButtonSize::md,
                UxIcon::None, true, false, this);
            button->setObjectName(QStringLiteral("preset-%1").arg(i));
            presetRow->addWidget(button, 1);
        }
        return presetRow;
    }

    QLayout *buildEntryRow()
    {
        auto *entryRow = new QHBoxLayout;
        entryRow->setSpacing(10);
        m_amount = new QLineEdit(this);
        m_amount->setObjectName(QStringLiteral("amount"));
        m_amount->setPlaceholderText(QStringLiteral("مُخَصَّص"));
        m_amount->setFont(uxFont(22, QFont::ExtraBold));
        m_amount->setMinimumHeight(48);
        m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_amount->setLayoutDirection(Qt::LeftToRight);
        m_amount->setAlignment(Qt::AlignCenter);
        entryRow->addWidget(m_amount, 1);
        // The segment ids are the enum values that the chosen handler compares; the object names
        // come from the unit codes, such as "unit-kg" and "unit-g".
        m_units = new UxSegments({ { base, QStringLiteral("unit-") + m_baseUnit, weighedUnitLabel(m_baseUnit) },
                                     { sub, QStringLiteral("unit-") + m_subUnit, weighedUnitLabel(m_subUnit) } },
            { .look = UxSegmentLook::compact }, "unitToggle", this);
        entryRow->addWidget(m_units);
        return entryRow;
    }

    QLayout *buildButtonRow()
    {
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        auto *cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this); }, UxButtonVariant::outline, UxButtonSize::lg,
            UxIcon::None, true, false, this);
        cancel->setObjectName(QStringLiteral("cancel"));
        auto *confirm = new UxButton(
            QStringLiteral("إضافة"), [this] { confirmAmount(); }, UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Check,
            true, false, this);
        confirm->setObjectName(QStringLiteral("confirm"));
        buttons->addWidget(cancel, 1);
        buttons->addWidget(confirm, 2);
        return buttons;
    }

    // Keeps the unit that confirmAmount reads and the segment on screen in step; changing only one
    // of them would make the amount be read in a unit the user does not see.
    void setEntryUnit(const QString &unit)
    {
        m_entryUnit = unit;
        m_units->choose(unit == m_subUnit ? sub : base);
    }

    // Presets are in the large unit, so the switch has to go there too: 0.25 left under grams
    // would be read as 0.00025 kg. The sheet stays open, and the user can still edit the amount
    // before confirming.
    void choosePreset(const Preset &preset)
    {
        setEntryUnit(m_baseUnit);
        m_amount->setText(trimmedWeightText(preset.base));
        m_error->hide();
    }

    void confirmAmount()
    {
        const std::optional<double> amount = readWeightAmount(m_amount->text(), m_entryUnit == m_subUnit);
        if (!amount) {
            // Typed numbers are read whole or refused out loud, never taken as 0.
            m_error->setText(QStringLiteral("أدخل كمية صحيحة أكبر من صفر"));
            m_error->show();
            return;
        }
        // The type must stay double, the one pickWeight awaits, and the amount is already in the
        // large unit.
        RootNavigator::close(this, *amount);
    }

    QString m_baseUnit;
    QString m_subUnit;
    // Equal to one of the two units above; confirmAmount divides by 1000 when it is the small one.
    QString m_entryUnit;
    QLineEdit *m_amount;
    UxSegments *m_units;
    QLabel *m_error;
};

} // namespace

// "250" gives 0.25 with the small unit and 250 without it. The comparison is negated so that NaN
// is refused as well; there is no upper limit here.
std::optional<double> readWeightAmount(const QString &text, bool smallUnit)
{
    const std::optional<double> value = readTypedNumber(text);
    if (!value || !(*value > 0))
        return std::nullopt;
    return smallUnit ? *value / 1000.0 : *value;
}

QString trimmedWeightText(double amount)
{
    // Three fixed decimals guarantee a point, and the stripping of zeros stops there: 10 becomes
    // "10.000", then "10." and then "10", never "1".
    QString text = QString::number(amount, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QCoro::Task<std::optional<double>> pickWeight(
    QWidget *context, QString itemName, QString unit, std::optional<double> initialBase)
{
    // The lambda may capture by reference because the parameters are copies in this coroutine's
    // frame, which lives until the sheet has been answered.
    auto sheet = uxShowSheet<double>(context, {}, [&] { return new WeightPickerSheet(itemName, unit, initialBase); });
    co_return co_await std::move(sheet);
}
