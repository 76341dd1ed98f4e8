#pragma once

// The plainest controls of the pages: look-following icons and colours, a switch, a row that is one
// button, an icon button, a drop-down that follows the reading direction, plain labels and key-value lines.

#include <QAbstractButton>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

namespace kit {

// Colours that follow the look at paint time.
enum class Ink { onSurface, muted, gold, deepGold, navy, red, green, white };
QColor inkColour(Ink ink);

// A Material icon by its ligature name, drawn in the look's colour whenever it paints.
class IconGlyph : public QWidget
{
    Q_OBJECT

public:
    IconGlyph(QString name, int size, Ink ink, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    void setName(const QString &name);
    void setInk(Ink ink);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    Ink m_ink;
};

// An on/off switch: gold track when on, the knob at the reading direction's end.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 46, 28 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A whole line that is one button (hub entries, the about line): its children are laid out in it and
// a press anywhere on it runs the action.
class TapRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TapRow(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A push button of the look with a Material icon; `variant` is the style sheet's: "" (gold),
// "secondary" (navy), "outlined", "text".
class IconButton : public QPushButton
{
    Q_OBJECT

public:
    IconButton(const QString &label, QString icon, const QString &variant, QWidget *parent = nullptr);
    void setVariant(const QString &variant);
    QString variant() const { return property("variant").toString(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QString m_icon;
};

// A drop-down whose text and arrow follow the reading direction: under the look's style sheet Qt 6.4
// draws a combo box's text at the left and no arrow, whatever the direction. Its list opens with its
// entries whole: as tall as its rows (up to the box's most visible items) and its frame, or as many
// whole rows as the screen has room for.
class DropDown : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDown(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void place();
    IconGlyph *m_arrow;
};

// How a plain label reads besides its size and weight. The defaults: one line in the look's text colour,
// aligned as QLabel aligns it.
struct LabelLook {
    // A colour of the look's style sheet by its role ("muted", "fieldLabel", "error"): it follows a switch
    // of the look, and costs nothing per label.
    const char *role = nullptr;
    // A colour of the label's own: an accent, or one the page picked for the look it was built in.
    QColor colour;
    bool wrap = false;
    // An alignment of its own. A start or an end (Qt::AlignLeading, Qt::AlignTrailing) is the reading
    // direction's, as in a layout: QLabel would take it from its text, so a line of digits or Latin
    // letters would sit at the far side of an Arabic page.
    Qt::Alignment alignment = {};
};

// Text shown as it is (never as markup), in the page's typeface: every plain label of the program.
QLabel *plainLabel(const QString &text, int pixelSize, int weight = QFont::Normal, QWidget *parent = nullptr,
    const LabelLook &look = {});
// The same in the muted colour.
QLabel *mutedLabel(const QString &text, int pixelSize, QWidget *parent = nullptr);
// A field's label above it.
QLabel *fieldLabel(const QString &text, QWidget *parent = nullptr);
// The heading of a group of cards or hub entries.
QLabel *groupLabel(const QString &text, QWidget *parent = nullptr);
// An icon of the set as a still picture in a label `size` px square, in a colour fixed when it is made,
// drawn for a screen of twice the density. With `scaledContents` the label scales the picture to its box
// itself (QLabel::setScaledContents), which draws its edges otherwise than the painter's own scaling.
QLabel *iconLabel(
    const QString &icon, const QColor &colour, int size, QWidget *parent = nullptr, bool scaledContents = false);
// One fact of a record: a small icon, the muted label at the start, the value in bold at the far end.
QWidget *kv(const QString &icon, const QString &label, const QString &value, QWidget *parent = nullptr);
// Where a line starts or ends in the reading direction, as a physical alignment: QLabel aligns by its
// text's own direction, so numbers and Latin text inside the Arabic page would otherwise drift.
Qt::Alignment startAlignment(const QWidget *widget);
Qt::Alignment endAlignment(const QWidget *widget);
// A thin line between parts of a card.
QWidget *divider(QWidget *parent = nullptr);
// A field's unit ("ل.س", "كغ") at its far end, drawn `width` px wide as the field's trailing icon.
QIcon unitIcon(const QString &text, int width);

// A message in the window's bar.
void showBar(const QWidget *context, const QString &text);

// A dialog's row: `text` in bold at the reading start and, at the end, a switch named `name`.
struct SwitchRow {
    QWidget *row;
    ToggleSwitch *toggle;
};
SwitchRow switchRow(const QString &name, const QString &text, bool on, QWidget *parent);

} // namespace kit
