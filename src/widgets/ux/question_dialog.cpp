/*
 * Builds a question as a column of mark, title, text, optional widget and answers, and awaits the
 * answer picked. An answer button closes the overlay around the dialog with its own value through
 * OverlayHost, so the dialog stores no result. askDelete goes through askQuestion, which finds the
 * host, shows the dialog and reduces the route's result to a bool. The answers sit in a plain row,
 * or in a bar that measures them itself and stacks them when the width is too small.
 */
#include "widgets/ux/question_dialog.h"

#include "widgets/ux/controls.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace kit {

namespace {

// A row of answers at the end of the line; when they do not fit side by side they stand
// one under the other, each at the end.
class AnswerBar : public QWidget
{
public:
    AnswerBar(int gap, QWidget *parent) : QWidget(parent), m_gap(gap)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QWidget *button)
    {
        // The bar has no layout: the button is its child and gets its position from place(), while
        // updateGeometry() makes the column around the bar ask for its size again.
        button->setParent(this);
        m_buttons.append(button);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        // Two buttons 100 and 120 px wide, 40 px high, with a gap of 12 need 232 px: at 232 the
        // height is 40, at 231 they stack and it is 92. place() decides by the same fits(), so the
        // measured height matches the arrangement.
        if (fits(width))
            return rowHeight();
        int height = 0;
        for (QWidget *button : m_buttons)
            height += button->sizeHint().height();
        return height + m_gap * int(std::max<qsizetype>(0, m_buttons.size() - 1));
    }

    QSize sizeHint() const override { return { rowWidth(), rowHeight() }; }
    // The zero width lets the column make the bar narrower than its row; with the row's width as
    // minimum the answers would not come to stack.
    QSize minimumSizeHint() const override { return { 0, rowHeight() }; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // The dialog is built before it joins the right-to-left window.
        if (event->type() == QEvent::LayoutDirectionChange)
            place();
    }

    bool event(QEvent *event) override
    {
        // A button grew once the window's style reached it (a widget without a layout is not told):
        // the dialog must measure this bar again.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            // The bar may keep its size after being measured again, and then no resize event comes
            // to move the buttons.
            place();
        }
        return QWidget::event(event);
    }

private:
    void place()
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (fits(width())) {
            // Reading order, packed at the end of the line (the left under right-to-left).
            int end = 0;
            // Walks back from the last answer, which touches the end. In 300 px, buttons of 100
            // and 80 with a gap of 12 land at x 108 and 220; under right-to-left at 92 and 0.
            for (int i = int(m_buttons.size()) - 1; i >= 0; --i) {
                QWidget *button = m_buttons[i];
                const QSize size = button->sizeHint();
                const int x = rtl ? end : width() - end - size.width();
                button->setGeometry(x, (rowHeight() - size.height()) / 2, size.width(), size.height());
                end += size.width() + m_gap;
            }
            return;
        }
        int y = 0;
        for (QWidget *button : m_buttons) {
            const QSize size = button->sizeHint();
            // A button wider than the bar is narrowed to it rather than cut off at the edge.
            const int w = std::min(size.width(), width());
            button->setGeometry(rtl ? 0 : width() - w, y, w, size.height());
            y += size.height() + m_gap;
        }
    }

    bool fits(int width) const { return rowWidth() <= width; }
    int rowWidth() const
    {
        int width = 0;
        for (QWidget *button : m_buttons)
            width += button->sizeHint().width();
        // Without the lower bound an empty bar would count minus one gap and report a negative
        // width.
        return width + m_gap * int(std::max<qsizetype>(0, m_buttons.size() - 1));
    }
    int rowHeight() const
    {
        int height = 0;
        for (QWidget *button : m_buttons)
            height = std::max(height, button->sizeHint().height());
        return height;
    }

    int m_gap;
    QList<QWidget *> m_buttons;
};

QWidget *answerButton(QWidget *dialog, const QuestionAnswer &answer, QWidget *parent)
{
    // Copied into the closure, since the list of answers may be gone by the time of the click.
    const QVariant value = answer.value;
    const auto closeWith = [dialog, value] { OverlayHost::close(dialog, value); };
    QAbstractButton *button = nullptr;
    if (answer.flat) {
        auto *push = new QPushButton(answer.text, parent);
        push->setProperty("variant", "text");
        push->setCursor(Qt::PointingHandCursor);
        if (answer.variant == UxButtonVariant::danger)
            push->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
        // With the dialog as context the connection ends when the dialog is destroyed, so the
        // closure can't run with a dangling pointer.
        QObject::connect(push, &QPushButton::clicked, dialog, closeWith);
        button = push;
    } else {
        button
            = new UxButton(answer.text, closeWith, answer.variant, UxButtonSize::md, answer.icon, false, false, parent);
    }
    button->setObjectName(answer.name);
    button->setAccessibleName(answer.text);
    return button;
}

QList<QuestionAnswer> twoAnswers(const QuestionTexts &texts, const QuestionLook &look)
{
    return { { texts.no, false, UxButtonVariant::ghost, look.noName },
        { texts.yes, true, look.yes, look.yesName, look.yesIcon } };
}

} // namespace

// Overrides the "yes" button's variant and icon alone; the rest of the look passed in is kept.
QuestionLook destructiveLook(QuestionLook look, UxIcon yesIcon)
{
    look.yes = UxButtonVariant::danger;
    look.yesIcon = yesIcon;
    return look;
}

QuestionLook binLook(const QString &name)
{
    // The strings fill name, textName, noName and yesName by position, so reordering the fields of
    // QuestionLook would silently swap them.
    QuestionLook look
        = destructiveLook({ name, QString(), QStringLiteral("cancel"), QStringLiteral("confirm") }, UxIcon::Delete);
    look.margins = kQuestionInset;
    return look;
}

QuestionDialog::QuestionDialog(const QuestionTexts &texts, const QuestionLook &look, QWidget *middle)
    : QuestionDialog(texts.title, texts.text, twoAnswers(texts, look), look, middle)
{ }

QuestionDialog::QuestionDialog(const QString &title, const QString &text, const QList<QuestionAnswer> &answers,
    const QuestionLook &look, QWidget *middle)
{
    setObjectName(look.name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(look.margins);
    column->setSpacing(look.gap);
    QLabel *mark = nullptr;
    if (look.mark) {
        mark = new QLabel(this);
        mark->setPixmap(look.mark(devicePixelRatioF()));
    }
    QLabel *heading = nullptr;
    if (!title.isEmpty()) {
        if (look.styledTitle) {
            heading = new QLabel(title, this);
            heading->setTextFormat(Qt::PlainText);
            heading->setProperty("role", "title");
        } else {
            heading = plainLabel(title, 17, QFont::ExtraBold, this);
        }
        heading->setObjectName(look.titleName);
        heading->setWordWrap(look.wrapTitle);
    }
    if (mark) {
        if (look.markAbove) {
            mark->setObjectName(QStringLiteral("dialogIcon"));
            column->addWidget(mark, 0, Qt::AlignHCenter);
            if (heading) {
                heading->setAlignment(Qt::AlignHCenter);
                column->addWidget(heading);
            }
        } else {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(mark);
            // With no title a stretch takes the remaining width, which keeps the mark at the
            // reading start.
            if (heading)
                row->addWidget(heading, 1);
            else
                row->addStretch(1);
            column->addLayout(row);
        }
    } else if (heading) {
        column->addWidget(heading);
    }
    QLabel *body = plainLabel(text, 14, QFont::Normal, this);
    body->setObjectName(look.textName);
    body->setWordWrap(look.wrapText);
    column->addWidget(body);
    if (middle) {
        middle->setParent(this);
        column->addWidget(middle);
    }
    // The column already puts `gap` before the answers, so only the difference is added: a gap of
    // 12 and an answersGap of 20 add 8. A smaller answersGap has no effect.
    if (look.answersGap > look.gap)
        column->addSpacing(look.answersGap - look.gap);
    if (look.stackAnswers) {
        auto *bar = new AnswerBar(look.answerSpacing, this);
        for (const QuestionAnswer &answer : answers)
            bar->add(answerButton(this, answer, bar));
        column->addWidget(bar);
        return;
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(look.answerSpacing);
    // The leading stretch pushes the answers to the end of the line.
    buttons->addStretch(1);
    for (const QuestionAnswer &answer : answers)
        buttons->addWidget(answerButton(this, answer, this));
    column->addLayout(buttons);
}

// The strings are taken by value because the coroutine reads them from its own frame. `context` is
// used only to find the host, before the first suspension, so it need not outlive the question.
QCoro::Task<bool> askQuestion(QWidget *context, QString title, QString text, QString yes, bool danger)
{
    OverlayHost *host = OverlayHost::of(context);
    // With no host nothing can be asked, and that counts as no. Returning before the dialog is
    // created also leaves no widget without an owner.
    if (!host)
        co_return false;
    auto *dialog = new QuestionDialog(
        { title, text, QStringLiteral("إلغاء"), yes }, danger ? destructiveLook() : QuestionLook {});
    auto question = awaitRoute<bool>(host->showDialog(dialog, OverlayOptions { true, 420 }));
    const std::optional<bool> answer = co_await std::move(question);
    // A dismissed question yields no value, which becomes false here.
    co_return answer.value_or(false);
}

QCoro::Task<bool> askDelete(QWidget *context, QString title, QString text)
{
    auto question = askQuestion(context, title, text, QStringLiteral("حذف"), true);
    co_return co_await std::move(question);
}

} // namespace kit
