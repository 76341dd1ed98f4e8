#pragma once

// How a text shows in the program's right-to-left lines: whether a number or a path inside it reads
// left to right, as it is written.

#include "widgets/ux/ux_style.h"

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

namespace testing_support {

// The direction a label, or a line field's hint, lays its text out in: its first letter's. A painter
// (every painted text, a text box's hint) takes the application's instead: right to left.
inline Qt::LayoutDirection ownDirection(const QString &text)
{
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// Whether `code`, found inside `shown`, is laid out in the order it is written when `shown` is one line
// in the `paragraph` direction: each of its characters (spaces aside) starts to the right of the one
// before, so a leading "+" or "/" stands in front and two numbers keep their order. False when `code`
// is absent.
inline bool readsLeftToRight(const QString &shown, const QString &code, Qt::LayoutDirection paragraph = Qt::RightToLeft)
{
    const qsizetype start = shown.indexOf(code);
    if (start < 0 || code.isEmpty())
        return false;
    QTextLayout layout(shown, kit::uxFont(13));
    QTextOption option;
    option.setTextDirection(paragraph);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    // Where each character's glyph stands (a cursor between two runs is ambiguous; a glyph is not).
    qreal previous = -1e9;
    for (qsizetype i = start; i < start + code.size(); ++i) {
        if (shown.at(i).isSpace())
            continue;
        const QList<QGlyphRun> runs = line.glyphRuns(int(i), 1);
        if (runs.isEmpty() || runs.first().positions().isEmpty())
            return false;
        const qreal x = runs.first().positions().first().x();
        if (x <= previous)
            return false;
        previous = x;
    }
    return true;
}

} // namespace testing_support
