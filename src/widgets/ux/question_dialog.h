#pragma once

// The one question of the program: a title, a text, an optional widget under them, and its answers,
// by default "no" (ghost) and "yes". The two-answer question closes true for "yes" only; dismissing it
// is no.

#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_icons.h"

#include <QCoroTask>
#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kit {

struct QuestionTexts {
    // None when empty: the text alone, with no empty line above it.
    QString title;
    QString text;
    QString no = QStringLiteral("إلغاء");
    QString yes;
};

// One answer: its text, what the question closes with (nothing when invalid), its button and the name
// that button is found by.
struct QuestionAnswer {
    QString text;
    QVariant value;
    UxButtonVariant variant = UxButtonVariant::ghost;
    QString name;
    UxIcon icon = UxIcon::None;
    // A flat text button in place of the kit's button, red for the danger variant.
    bool flat = false;
};

// How a question looks and the names its parts are found by.
struct QuestionLook {
    QString name = QStringLiteral("question");
    // The text's name; none when empty.
    QString textName = QStringLiteral("questionText");
    QString noName = QStringLiteral("no");
    QString yesName = QStringLiteral("yes");
    UxButtonVariant yes = UxButtonVariant::primary;
    UxIcon yesIcon = UxIcon::None;
    // Room of its own inside the dialog's card (the older questions have it).
    QMargins margins;
    bool wrapText = true;
    // Between the title, the text, the widget under it and the answers.
    int gap = 12;
    // Between the text (or the widget under it) and the answers, when more than `gap`.
    int answersGap = 0;
    // Between two answers side by side.
    int answerSpacing = 12;
    // The answers stand one under the other, each at the end, when they do not fit side by side.
    bool stackAnswers = false;
    // The title in the look's title style rather than 17 px extra-bold; its name (none when empty).
    bool styledTitle = false;
    bool wrapTitle = true;
    QString titleName;
    // A picture for the title, made for the dialog's device pixel ratio: at the title's reading start,
    // or centred above it, the title then centred under it.
    std::function<QPixmap(qreal devicePixelRatio)> mark;
    bool markAbove = false;
};

// The destructive variant: a red "yes", which may carry the bin.
QuestionLook destructiveLook(QuestionLook look = {}, UxIcon yesIcon = UxIcon::None);
// The room the inset questions keep inside the card.
inline constexpr QMargins kQuestionInset { 20, 20, 20, 16 };
// The question before deleting for good: inset, "cancel" and a red "confirm" with the bin.
QuestionLook binLook(const QString &name);

class QuestionDialog : public QWidget
{
public:
    // "no" and "yes" (false and true). `middle` (optional) goes between the text and the answers; the
    // dialog takes it.
    QuestionDialog(const QuestionTexts &texts, const QuestionLook &look = {}, QWidget *middle = nullptr);
    // Any answers, in reading order.
    QuestionDialog(const QString &title, const QString &text, const QList<QuestionAnswer> &answers,
        const QuestionLook &look = {}, QWidget *middle = nullptr);
};

// Asks "title" (none when empty) with `text` and two answers, "إلغاء" and `yes` (red when `danger`); true
// only for `yes`. Dismissing the question is no.
QCoro::Task<bool> askQuestion(QWidget *context, QString title, QString text, QString yes, bool danger);
// The delete question: "إلغاء" and a red "حذف".
QCoro::Task<bool> askDelete(QWidget *context, QString title, QString text);

} // namespace kit
