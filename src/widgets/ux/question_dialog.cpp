#include "widgets/ux/question_dialog.h"

#include "widgets/ux/controls.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>

namespace kit {

QuestionLook destructiveLook(QuestionLook look, UxIcon yesIcon)
{
    look.yes = UxButtonVariant::danger;
    look.yesIcon = yesIcon;
    return look;
}

QuestionLook binLook(const QString &name)
{
    QuestionLook look
        = destructiveLook({ name, QString(), QStringLiteral("cancel"), QStringLiteral("confirm") }, UxIcon::Delete);
    look.margins = kQuestionInset;
    return look;
}

QuestionDialog::QuestionDialog(const QuestionTexts &texts, const QuestionLook &look, QWidget *middle)
{
    setObjectName(look.name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(look.margins);
    column->setSpacing(12);
    if (!texts.title.isEmpty()) {
        QLabel *title = kit::plainLabel(texts.title, 17, QFont::ExtraBold, this);
        title->setWordWrap(true);
        column->addWidget(title);
    }
    QLabel *text = kit::plainLabel(texts.text, 14, QFont::Normal, this);
    text->setObjectName(look.textName);
    text->setWordWrap(look.wrapText);
    column->addWidget(text);
    if (middle) {
        middle->setParent(this);
        column->addWidget(middle);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new UxButton(
        texts.no, [this] { OverlayHost::close(this, false); }, UxButtonVariant::ghost, UxButtonSize::md, UxIcon::None,
        false, false, this);
    no->setObjectName(look.noName);
    auto *yes = new UxButton(
        texts.yes, [this] { OverlayHost::close(this, true); }, look.yes, UxButtonSize::md, look.yesIcon, false, false,
        this);
    yes->setObjectName(look.yesName);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    column->addLayout(buttons);
}

QCoro::Task<bool> askQuestion(QWidget *context, QString title, QString text, QString yes, bool danger)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return false;
    auto *dialog = new QuestionDialog(
        { title, text, QStringLiteral("إلغاء"), yes }, danger ? destructiveLook() : QuestionLook {});
    auto question = awaitRoute<bool>(host->showDialog(dialog, OverlayOptions { true, 420 }));
    const std::optional<bool> answer = co_await std::move(question);
    co_return answer.value_or(false);
}

QCoro::Task<bool> askDelete(QWidget *context, QString title, QString text)
{
    auto question = askQuestion(context, title, text, QStringLiteral("حذف"), true);
    co_return co_await std::move(question);
}

} // namespace kit
