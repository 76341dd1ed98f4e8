/*
 * Supplies the building blocks shared by the exchange-rate cards: a number field with its unit
 * inside, a tappable switch row, a mapping from tones to badge colours, and a way to show a
 * message. The functions keep no state; the widgets they return belong to the parent passed in.
 */
#include "screens/exchange_rate/rate_parts.h"

#include "widgets/ux/controls.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>

using namespace kit;

namespace exchange_rate {

UxTone uxTone(StatusTone tone)
{
    // Without a default label, a compiler can warn when an enumerator is added and not handled.
    // Neutral shares the final return with any value outside the enumeration.
    switch (tone) {
    case StatusTone::success:
        return UxTone::success;
    case StatusTone::warning:
        return UxTone::warning;
    case StatusTone::danger:
        return UxTone::danger;
    case StatusTone::neutral:
        break;
    }
    return UxTone::neutral;
}

QLineEdit *numberField(const QString &name, const QString &suffix, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setLayoutDirection(Qt::LeftToRight);
    // AlignAbsolute keeps the digits at the physical left; plain AlignLeft is mirrored in a
    // right-to-left layout.
    edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    // The unit sits inside the field at its far end; the text stops short of it.
    QLabel *unit = kit::mutedLabel(suffix, 13, edit);
    unit->setObjectName(name + QStringLiteral("Suffix"));
    // Presses on the unit reach the field beneath, so tapping there still puts the cursor in it.
    unit->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(edit);
    row->setContentsMargins(0, 0, 14, 0);
    row->addStretch(1);
    row->addWidget(unit, 0, Qt::AlignVCenter);
    // Measured in the unit's own font: a suffix 20 pixels wide gives a right text margin of 28.
    edit->setTextMargins(0, 0, uxTextWidth(unit->font(), suffix) + 8, 0);
    return edit;
}

QWidget *switchLine(QAbstractButton *toggle, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *line = new kit::TapRow(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = kit::plainLabel(title, 14, QFont::Bold, line);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    QLabel *sub = kit::mutedLabel(subtitle, 12, line);
    // Derived from the switch's object name, so the caller must name the switch before calling
    // this.
    sub->setObjectName(toggle->objectName() + QStringLiteral("Note"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    toggle->setParent(line);
    toggle->setAccessibleName(title);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    // Flipping through toggle() emits toggled, so handlers run just as for a press on the switch
    // itself.
    QObject::connect(line, &QAbstractButton::clicked, toggle, [toggle] { toggle->toggle(); });
    return line;
}

void showMessage(const QWidget *context, const QString &text)
{
    kit::showBar(context, text);
}

} // namespace exchange_rate
