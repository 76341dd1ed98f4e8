/*
 * Asks the user for one line of text or one amount in a card shown over the window, and hands the
 * answer back to a coroutine. Both entry points open the same card through openPrompt, await its
 * future and turn the QVariant it delivers into an optional. The mode chosen there decides whether
 * the card closes with a string or a double, so the type put in on confirming must match the one
 * the awaiting function takes out. Amounts go through uxReadAmount first, and a refused one keeps
 * the card open.
 */
#include "widgets/ux/ux_prompt_dialog.h"

#include "format.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/ux_button.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace kit {

namespace {

// The prompt's card: title, one field with its label, a refusal line (number mode) and the two actions.
class UxPromptDialog : public QWidget
{
public:
    UxPromptDialog(const QString &title, const QString &label, bool numberMode) : m_numberMode(numberMode)
    {
        setObjectName(QStringLiteral("uxPromptDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *heading = new QLabel(title, this);
        heading->setTextFormat(Qt::PlainText);
        heading->setProperty("role", "title");
        heading->setWordWrap(true);
        column->addWidget(heading);
        column->addSpacing(16);

        auto *fieldLabel = new QLabel(label, this);
        fieldLabel->setTextFormat(Qt::PlainText);
        fieldLabel->setProperty("role", "fieldLabel");
        fieldLabel->setWordWrap(true);
        column->addWidget(fieldLabel);
        column->addSpacing(6);

        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("promptField"));
        m_field->setAccessibleName(label);
        fieldLabel->setBuddy(m_field);
        if (numberMode) {
            m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // Keeps a number's sign and digits in left-to-right order although the page around it
            // runs right to left.
            m_field->setLayoutDirection(Qt::LeftToRight);
            m_field->setPlaceholderText(QStringLiteral("0"));
        }
        column->addWidget(m_field);

        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("promptError"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->setProperty("role", "error");
        m_error->setWordWrap(true);
        m_error->hide();
        column->addSpacing(4);
        column->addWidget(m_error);
        column->addSpacing(16);

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        // A text button and a filled (gold) one, as the look's dialogs have them.
        m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
        m_cancel->setProperty("variant", "text");
        m_cancel->setCursor(Qt::PointingHandCursor);
        connect(m_cancel, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
        m_confirm = new UxButton(
            QStringLiteral("تأكيد"), [this] { confirm(); }, UxButtonVariant::cta, UxButtonSize::md, UxIcon::None, false,
            false, this);
        m_cancel->setObjectName(QStringLiteral("promptCancel"));
        m_confirm->setObjectName(QStringLiteral("promptConfirm"));
        // Reading order: the confirm button at the end of the row (the left under right-to-left).
        actions->addWidget(m_cancel);
        actions->addWidget(m_confirm);
        column->addLayout(actions);

        connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });
        // textEdited fires for the user's own edits, not for setText, so a refusal stays until the
        // person changes the text. The style must polish the field again, since a changed property
        // alone does not make a style sheet's selectors match anew.
        connect(m_field, &QLineEdit::textEdited, this, [this] {
            m_error->hide();
            m_field->setProperty("error", false);
            m_field->style()->polish(m_field);
        });
        // Focus given to the card lands in the field, so typing can start at once.
        setFocusProxy(m_field);
    }

private:
    // Reached from the button and from Enter in the field. Text mode accepts whatever was typed,
    // trimmed, so an empty field closes with an empty string; number mode closes only once the
    // text reads as an amount.
    void confirm()
    {
        const QString text = m_field->text().trimmed();
        if (!m_numberMode) {
            OverlayHost::close(this, text);
            return;
        }
        const UxAmountReading reading = uxReadAmount(text);
        if (!reading.value) {
            m_error->setText(reading.error);
            m_error->show();
            m_field->setProperty("error", true);
            m_field->style()->polish(m_field);
            return;
        }
        // Stored as a double, the one type uxPromptAmount accepts as an answer.
        OverlayHost::close(this, *reading.value);
    }

    bool m_numberMode;
    QLineEdit *m_field;
    QLabel *m_error;
    QPushButton *m_cancel;
    UxButton *m_confirm;
};

// With no host for `context`, the future returned is already completed with an invalid QVariant,
// so the awaiting caller goes on instead of waiting forever.
SharedFuture<QVariant> openPrompt(QWidget *context, const QString &title, const QString &label, bool numberMode)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning("A prompt was asked for with no window to show it in");
        Completer<QVariant> none;
        none.complete(QVariant());
        return none.future();
    }
    return host->showDialog(new UxPromptDialog(title, label, numberMode), OverlayOptions { true, 420 });
}

} // namespace

// Exactly one side of the result is filled: "-5" gives no value and the message about negatives,
// while "0" gives 0.0 and no message.
UxAmountReading uxReadAmount(const QString &text)
{
    const std::optional<double> value = readTypedNumber(text);
    if (!value)
        return { std::nullopt, QStringLiteral("أدخِل رقماً صالحاً") };
    if (*value < 0)
        return { std::nullopt, QStringLiteral("لا يمكن أن يكون المبلغ سالباً") };
    // -0.0 < 0 is false, so a negative zero passes the check above and loses its sign here.
    return { *value == 0 ? 0.0 : *value, {} }; // -0 reads as 0
}

// The strings are taken by value because a coroutine may outlive its caller's arguments; `context`
// is used only before the first wait.
QCoro::Task<std::optional<QString>> uxPromptText(QWidget *context, QString title, QString label)
{
    const SharedFuture<QVariant> route = openPrompt(context, title, label, false);
    const QVariant result = co_await route;
    co_return routeResult<QString>(result);
}

QCoro::Task<std::optional<double>> uxPromptAmount(QWidget *context, QString title, QString label)
{
    const SharedFuture<QVariant> route = openPrompt(context, title, label, true);
    const QVariant result = co_await route;
    if (result.typeId() != QMetaType::Double)
        co_return std::nullopt;
    co_return result.toDouble();
}

} // namespace kit
