#pragma once

// The one yes/no question of the program: a title, a text, an optional widget under them, and two
// answers, "no" (ghost) and "yes". It closes true for "yes" only; dismissing it is no.

#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_icons.h"

#include <QCoroTask>
#include <QMargins>
#include <QString>
#include <QWidget>

namespace kit {

struct QuestionTexts {
    // None when empty: the text alone, with no empty line above it.
    QString title;
    QString text;
    QString no = QStringLiteral("إلغاء");
    QString yes;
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
    // `middle` (optional) goes between the text and the answers; the dialog takes it.
    QuestionDialog(const QuestionTexts &texts, const QuestionLook &look = {}, QWidget *middle = nullptr);
};

// Asks "title" (none when empty) with `text` and two answers, "إلغاء" and `yes` (red when `danger`); true
// only for `yes`. Dismissing the question is no.
QCoro::Task<bool> askQuestion(QWidget *context, QString title, QString text, QString yes, bool danger);
// The delete question: "إلغاء" and a red "حذف".
QCoro::Task<bool> askDelete(QWidget *context, QString title, QString text);

} // namespace kit
