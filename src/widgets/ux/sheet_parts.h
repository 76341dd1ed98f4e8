#pragma once

// The parts of the stock-side pages (batches, drug information, warehouses, purchase orders,
// prescriptions): a card with an icon and a title above its content, a muted note for an empty part and the red
// message under a sheet's fields; and the frame of a bottom sheet, theirs and the store's. A field's label is the
// kit's one (controls.h).

#include "widgets/ux/controls.h"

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

namespace kit {

// The red message under a sheet's fields ("error"), hidden while empty.
QLabel *errorLabel(QWidget *parent);
void showError(QLabel *label, const QString &text);

// A card, not raised: a row of the Material icon (18 px) and the bold title, then `child`.
QWidget *sectionCard(const QString &title, const QString &iconName, QWidget *child, QWidget *parent = nullptr);
// A full-width muted box with a small grey message.
QWidget *inlineEmpty(const QString &message, QWidget *parent = nullptr);
// A coloured pill with small bold text on the colour at 15 % (purchase order states, "بوصفة").
QLabel *pill(const QString &text, const QColor &colour, QWidget *parent = nullptr);

// Room under a list for the floating button.
constexpr int kFabRoom = 80;

// The frame of a bottom sheet: a column that scrolls when the window is too short for it.
class SheetFrame
{
public:
    enum class Layout {
        // The stock pages' forms: `title` above the column (2 px in), and a footer under the scroll
        // area for what the caller adds there (the error and the button).
        titledForm,
        // The store's sheets: the column alone, 20 px in at the sides and the foot and 8 at the top,
        // the sheet's own title among its rows, a horizontal scroll bar when the window is too
        // narrow. Made before the sheet's rows, so the scroll area comes first among the sheet's
        // children; finish() hands the column to the scroll area once it is filled, as the scroll
        // area sizes a body when it receives it.
        plainBody,
    };

    // `spacing` between the column's rows.
    SheetFrame(QWidget *sheet, Layout layout, const QString &title = {}, int spacing = 10);

    QWidget *body() const { return m_body; }
    QVBoxLayout *column() const { return m_column; }
    // The titled form's foot; none for a plain body.
    QVBoxLayout *footer() const { return m_footer; }
    // Hands a plain body to its scroll area; a titled form's column is there from the start.
    void finish();

private:
    Layout m_layout;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_column;
    QVBoxLayout *m_footer = nullptr;
};

} // namespace kit
