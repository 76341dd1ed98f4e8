#include "screens/pos/weight_picker_sheet.h"

#include "format.h"
#include "services/pos_cart.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace kit;

namespace {

struct Preset {
    double base;
    QString label;
};

// One segment of the unit switch.
class UnitSegment final : public QAbstractButton
{
public:
    UnitSegment(const QString &label, QWidget *parent) : QAbstractButton(parent)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(56, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(UxColors::gold));
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9, 9);
        }
        painter.setFont(uxFont(14, QFont::Bold));
        painter.setPen(isChecked() ? QColor::fromRgba(UxColors::navy) : uxMutedText());
        painter.drawText(rect(), Qt::AlignCenter, text());
        uxPaintFocusRing(painter, this, QRectF(rect()).adjusted(1, 1, -1, -1), 10);
    }
};

// The sheet's panel.
class WeightPickerSheet final : public QWidget
{
public:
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
        const double v = initialBase.value_or(0.0);
        if (v > 0 && v < 1 && std::isfinite(v)) {
            setEntryUnit(m_subUnit);
            m_amount->setText(QString::number(std::llround(v * 1000)));
        } else if (v >= 1 && std::isfinite(v)) {
            m_amount->setText(trimmedWeightText(v));
        }
        QObject::connect(m_base, &QAbstractButton::clicked, this, [this] { setEntryUnit(m_baseUnit); });
        QObject::connect(m_sub, &QAbstractButton::clicked, this, [this] { setEntryUnit(m_subUnit); });
        QObject::connect(m_amount, &QLineEdit::returnPressed, this, [this] { confirmAmount(); });
        QObject::connect(m_amount, &QLineEdit::textEdited, this, [this] { m_error->hide(); });
        setFocusProxy(m_amount);
    }

private:
    QLayout *buildPresetRow(const QList<Preset> &presets)
    {
        auto *presetRow = new QHBoxLayout;
        presetRow->setSpacing(8);
        for (int i = 0; i < presets.size(); ++i) {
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
        auto *toggle = new QWidget(this);
        toggle->setObjectName(QStringLiteral("unitToggle"));
        auto *toggleRow = bareRow(toggle, 0);
        m_base = new UnitSegment(weighedUnitLabel(m_baseUnit), toggle);
        m_base->setObjectName(QStringLiteral("unit-") + m_baseUnit);
        m_sub = new UnitSegment(weighedUnitLabel(m_subUnit), toggle);
        m_sub->setObjectName(QStringLiteral("unit-") + m_subUnit);
        toggleRow->addWidget(m_base);
        toggleRow->addWidget(m_sub);
        toggle->setStyleSheet(QString());
        entryRow->addWidget(toggle);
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

    void setEntryUnit(const QString &unit)
    {
        m_entryUnit = unit;
        m_base->setChecked(unit == m_baseUnit);
        m_sub->setChecked(unit == m_subUnit);
    }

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
        RootNavigator::close(this, *amount);
    }

    QString m_baseUnit;
    QString m_subUnit;
    QString m_entryUnit;
    QLineEdit *m_amount;
    UnitSegment *m_base;
    UnitSegment *m_sub;
    QLabel *m_error;
};

} // namespace

std::optional<double> readWeightAmount(const QString &text, bool smallUnit)
{
    const std::optional<double> value = readTypedNumber(text);
    if (!value || !(*value > 0))
        return std::nullopt;
    return smallUnit ? *value / 1000.0 : *value;
}

QString trimmedWeightText(double amount)
{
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
    auto sheet = uxShowSheet<double>(context, {}, [&] { return new WeightPickerSheet(itemName, unit, initialBase); });
    co_return co_await std::move(sheet);
}
