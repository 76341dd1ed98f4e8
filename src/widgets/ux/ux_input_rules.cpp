#include "widgets/ux/ux_input_rules.h"

#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_focus.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_popup_rows.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace kit {

namespace {

// The controls whose value a wheel turn changes; a scroll bar is how a page scrolls, not a value.
bool isValueControl(const QObject *object)
{
    if (qobject_cast<const QScrollBar *>(object))
        return false;
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)
        || qobject_cast<const QAbstractSlider *>(object);
}

// The value control `object` is, or is part of (the field inside a number box), in its own window.
QWidget *valueControlAt(QObject *object)
{
    for (auto *w = qobject_cast<QWidget *>(object); w; w = w->parentWidget()) {
        if (isValueControl(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// How long after the last key or click the text cursor keeps blinking. A till sits untouched for
// hours with the search field focused; a cursor blinking all that time wakes the program twice a
// second for nothing. After this it stays shown, steady, and blinks again at the next key or click.
constexpr int kCursorBlinkRestMs = 10'000;

// The :focus rule the input rules added to a button's own sheet, as added.
constexpr char kAddedFocusRule[] = "uxAddedFocusRule";

class InputRules final : public QObject
{
public:
    explicit InputRules(QApplication *app) : QObject(app), m_flashTime(app->cursorFlashTime())
    {
        m_blinkRest.setSingleShot(true);
        m_blinkRest.setInterval(kCursorBlinkRestMs);
        connect(&m_blinkRest, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
        if (m_flashTime > 0)
            m_blinkRest.start();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                if (isValueControl(widget) && widget->focusPolicy() == Qt::WheelFocus)
                    widget->setFocusPolicy(Qt::StrongFocus);
                // A scrolling area of widgets is no Tab stop: it has no focus to show, and Tab would
                // stop on it with nothing seen. Page Up and Page Down still scroll it from the controls
                // inside, which leave those keys to it.
                if (qobject_cast<QScrollArea *>(widget))
                    widget->setFocusPolicy(Qt::NoFocus);
                if (auto *edit = qobject_cast<QLineEdit *>(widget))
                    startAtTheRight(edit);
                else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
                    startAtTheRight(plain, plain->document());
                else if (auto *rich = qobject_cast<QTextEdit *>(widget))
                    startAtTheRight(rich, rich->document());
                keepFocusRule(widget);
            }
            break;
        case QEvent::StyleChange:
            if (auto *widget = qobject_cast<QWidget *>(watched))
                keepFocusRule(widget);
            break;
        case QEvent::Show:
            if (auto *list = qobject_cast<QAbstractItemView *>(watched)) {
                if ((list->window()->windowFlags() & Qt::WindowType_Mask) == Qt::Popup)
                    uxRingCurrentRow(list, true);
            }
            break;
        case QEvent::FocusIn:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                // Reached from the keyboard or by the program: brought into view. A click or the window
                // coming back leaves the page where the user had scrolled it.
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                    || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason)
                    uxScrollIntoView(widget);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::InputMethod:
            wake();
            break;
        case QEvent::KeyPress:
            wake();
            if (pressedOutOfView(watched, static_cast<QKeyEvent *>(event)))
                return true;
            if (pressesButton(watched, static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::Wheel:
            if (QWidget *control = valueControlAt(watched); control && !uxWheelChangesValue(control)) {
                scrollPage(control, static_cast<QWheelEvent *>(event));
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void wake()
    {
        if (m_flashTime <= 0)
            return;
        if (QApplication::cursorFlashTime() != m_flashTime)
            QApplication::setCursorFlashTime(m_flashTime);
        m_blinkRest.start();
    }

    // Enter, Return or Space on a button or a tappable card that is not wholly on screen (scrolled out
    // of view since it took the focus) only brings it into view: nobody presses what they cannot see,
    // and a line's delete must not run unseen.
    static bool pressedOutOfView(QObject *watched, QKeyEvent *key)
    {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Space)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->hasFocus()
            || !(qobject_cast<QAbstractButton *>(widget) || qobject_cast<UxCard *>(widget)) || uxWhollyInView(widget))
            return false;
        uxScrollIntoView(widget);
        return true;
    }

    // A style sheet set on a button, or on a widget around it, outweighs every rule of the
    // application's, whatever their selectors: one that gives buttons a border hides the theme's focus
    // border. The button then gets a :focus rule of its own, unless that sheet has one, in the focus
    // colour of the look; a switch of the look puts the other look's colour in its place.
    static void keepFocusRule(QWidget *widget)
    {
        const char *type = qobject_cast<QToolButton *>(widget) ? "QToolButton"
            : qobject_cast<QPushButton *>(widget)              ? "QPushButton"
                                                               : nullptr;
        if (!type)
            return;
        const QString current = widget->styleSheet();
        QString own = current;
        const QString added = widget->property(kAddedFocusRule).toString();
        if (!added.isEmpty() && own.endsWith(added))
            own.chop(added.size());
        // A sheet of bare declarations takes no rule after it.
        if (own.contains(QLatin1String(":focus")) || (!own.isEmpty() && !own.contains(u'{')))
            return;
        bool hidden = false;
        for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            const QString sheet = w == widget ? own : w->styleSheet();
            if (sheet.contains(QLatin1String(":focus")))
                return; // that sheet draws the focus itself
            if ((w == widget && !sheet.isEmpty()) || sheet.contains(QLatin1String(type))) {
                hidden = sheet.contains(QLatin1String("border"));
                break;
            }
        }
        if (!hidden)
            return;
        const QString rule
            = QStringLiteral(" %1:focus { border: 2px solid %2; }").arg(QLatin1String(type), uxFocusMark().name());
        if (current == own + rule)
            return;
        widget->setProperty(kAddedFocusRule, rule);
        widget->setStyleSheet(own + rule);
    }

    static bool pressesButton(QObject *watched, QKeyEvent *key)
    {
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // The kit's own button answers Enter itself, with its press effect.
        if (!button || qobject_cast<UxButton *>(button) || button->isCheckable() || !button->isEnabled()
            || !button->hasFocus())
            return false;
        button->click();
        return true;
    }

    // The wheel goes to the nearest scrolling area around the control, then to the next one out when
    // that one is already at its end, as Qt hands a wheel turn nobody took to the parents.
    static void scrollPage(QWidget *control, QWheelEvent *wheel)
    {
        for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
            auto *area = qobject_cast<QAbstractScrollArea *>(w);
            if (!area || !area->viewport()->isAncestorOf(control))
                continue;
            QWheelEvent copy(area->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                wheel->inverted(), wheel->source(), wheel->pointingDevice());
            copy.setTimestamp(wheel->timestamp());
            QCoreApplication::sendEvent(area->viewport(), &copy);
            if (copy.isAccepted())
                break;
        }
        wheel->accept();
    }

    static void startAtTheRight(QLineEdit *edit)
    {
        if (edit->layoutDirection() != Qt::RightToLeft || valueControlAt(edit->parentWidget()))
            return;
        // Qt::AlignLeading is AlignLeft without AlignAbsolute: the field's default.
        const Qt::Alignment alignment = edit->alignment();
        if ((alignment & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute)) != Qt::AlignLeading)
            return;
        edit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | (alignment & Qt::AlignVertical_Mask));
    }

    // A text box lays its paragraphs out from the left whatever their language: in a right-to-left page
    // it starts at the right edge instead, as the one-line fields do.
    static void startAtTheRight(QWidget *box, QTextDocument *document)
    {
        if (box->layoutDirection() != Qt::RightToLeft || !document)
            return;
        QTextOption option = document->defaultTextOption();
        if ((option.alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute)) != Qt::AlignLeading)
            return;
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | (option.alignment() & Qt::AlignVertical_Mask));
        document->setDefaultTextOption(option);
    }

    // The platform's blink period, given back at the next key or click.
    const int m_flashTime;
    QTimer m_blinkRest;
};

} // namespace

bool uxWheelChangesValue(const QWidget *widget)
{
    return widget->hasFocus();
}

void installUxInputRules(QApplication &app)
{
    static QPointer<InputRules> installed;
    if (installed)
        return;
    installed = new InputRules(&app);
    app.installEventFilter(installed);
    installWholePopupRows(app);
}

} // namespace kit
