#pragma once

// Small pieces the exchange-rate page's cards share.

#include "services/exchange_rate_form.h"
#include "widgets/parts/card_refresh.h"
#include "widgets/ux/ux_badge.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

class QAbstractButton;

namespace exchange_rate {

// What the cards and tiles that write run once the server may hold their write: with the card that
// saved, which then shows what the server holds, or with none. The page reads everything again in
// place; what was typed in the other cards stays.
using Reload = parts::CardSaved;

kit::UxTone uxTone(StatusTone tone);

// A number field whose digits read left to right, with a small unit at its end ("ل.س").
QLineEdit *numberField(const QString &name, const QString &suffix, QWidget *parent = nullptr);

// A switch with its title and small text beside it; a tap anywhere on the line flips it.
QWidget *switchLine(QAbstractButton *toggle, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

// A message in the window's bar.
void showMessage(const QWidget *context, const QString &text);

} // namespace exchange_rate
