#pragma once

// The segmented choice: a row of two or more segments of which one is chosen, in the looks the pages
// use (bordered form segments, navy-filled type chips, gold-filled settings, small unit chips beside a
// field, and a track whose raised highlight slides to the chosen segment).

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <tuple>

class QAbstractButton;
class QButtonGroup;
class QVariantAnimation;

namespace kit {

enum class UxSegmentLook {
    // Style-sheet buttons with a line border; the chosen one tinted gold with a thicker gold border.
    outline,
    // Style-sheet tool buttons, the icon beside the text; the chosen one filled navy with white text
    // and icon; the theme's focus border for tool buttons shows the focus.
    navy,
    // Painted; the chosen one filled solid gold with navy text, the others outlined; a deep-gold line
    // shows the focus.
    gold,
    // Painted small chips (56 × 40) without borders, for a unit beside a field; the chosen one an inset
    // gold chip.
    compact,
    // Painted on a rounded track whose raised highlight slides to the chosen segment; the chosen icon is
    // gold. Its segments are plain buttons: the arrows move the focus and never choose.
    track,
};

struct UxSegmentsOptions {
    UxSegmentLook look = UxSegmentLook::outline;
    // outline: the app's own button size (taller, wider padding, the body's font) with a smaller corner,
    // as a dialog's buttons have.
    bool dialogSize = false;
    // outline: a fixed height for every segment, so a thicker border (the chosen one, the focus) never
    // changes the row; 0 lets each segment take the height its border gives it.
    int height = 44;
    // outline: the gold shade under the mouse (navy always has one).
    bool hover = true;
    // outline: a focus border in the text colour on every segment, the chosen one too; without it the
    // theme's own focus border shows on the segments not chosen.
    bool focusBorder = true;
    int iconSize = 18;
};

// One segment: its id in the choice, object name, text and icon name ("" for none).
struct UxSegment {
    int id;
    QString name;
    QString text;
    QString icon = {};
};

// The row ("name") of segments sharing its width. Every look but the track keeps the segments in an
// exclusive button group (`group` if given, else its own), whose ids are the segments' ids: a click
// or an arrow key chooses, Tab reaches each segment. The track follows a choice held elsewhere (a
// setting): a click reports `chosen` and the owner shows what it then holds through choose().
class UxSegments : public QWidget
{
    Q_OBJECT

public:
    UxSegments(const QList<UxSegment> &segments, const UxSegmentsOptions &options, const char *name,
        QWidget *parent = nullptr, QButtonGroup *group = nullptr);

    // The chosen segment's id, or -1 while none is.
    int chosenId() const;
    // Shows `id` chosen without reporting it; the track's highlight slides there when shown.
    void choose(int id);
    QAbstractButton *segment(int id) const;
    // The exclusive group of the segments; none for the track.
    QButtonGroup *group() const { return m_group; }
    // Where the track's highlight stands now (empty for the other looks, or while none is chosen).
    QRectF highlight() const { return m_highlight; }

signals:
    // A segment was clicked or chosen by the keyboard.
    void chosen(int id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    void slideTo(bool animate);
    QRectF chosenRect() const;

    UxSegmentsOptions m_options;
    QList<std::pair<int, QAbstractButton *>> m_segments;
    QList<std::pair<QAbstractButton *, QString>> m_icons;
    QButtonGroup *m_group = nullptr;
    int m_chosen = -1;
    QVariantAnimation *m_slide = nullptr;
    QRectF m_highlight;
};

// The bordered form segments ("name"), each (id in `group`, object name, text, icon or ""), sharing the
// row's width; the group keeps exactly one checked.
QWidget *uxSegments(QButtonGroup *group, const QList<std::tuple<int, QString, QString, QString>> &options,
    const char *name, QWidget *parent);

} // namespace kit
