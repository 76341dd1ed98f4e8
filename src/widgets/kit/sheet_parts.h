#pragma once

// The parts of the stock-side pages (batches, drug information, warehouses, purchase orders,
// prescriptions): plain labels, a card with an icon and a title above its content, a muted note for an empty part, the
// frame of their bottom sheets and the red message under a sheet's fields.

#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>
#include <utility>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace stock_parts {

// Text shown as it is (never as markup).
QLabel *label(const QString &text, const QFont &font, QWidget *parent = nullptr);
// The same, small and muted.
QLabel *muted(const QString &text, int pixelSize = 12, QWidget *parent = nullptr);
// A field's label above it.
QLabel *fieldLabel(const QString &text, QWidget *parent = nullptr);
// The red message under a sheet's fields ("error"), hidden while empty.
QLabel *errorLabel(QWidget *parent);
void showError(QLabel *label, const QString &text);

// A card, not raised: a row of the Material icon (18 px) and the bold title, then `child`.
QWidget *sectionCard(const QString &title, const QString &iconName, QWidget *child, QWidget *parent = nullptr);
// A full-width muted box with a small grey message.
QWidget *inlineEmpty(const QString &message, QWidget *parent = nullptr);
// A coloured pill with small bold text on the colour at 15 % (purchase order states, "بوصفة").
QLabel *pill(const QString &text, const QColor &colour, QWidget *parent = nullptr);

// A bottom sheet's body: the title, then a column that scrolls (`column`), then what the caller adds
// to `footer` (the error and the button) below it.
struct SheetFrame {
    QVBoxLayout *column = nullptr;
    QVBoxLayout *footer = nullptr;
    QScrollArea *scroll = nullptr;
};
SheetFrame sheetFrame(QWidget *sheet, const QString &title);

// Room under a list for the floating button.
constexpr int kFabRoom = 80;

} // namespace stock_parts
