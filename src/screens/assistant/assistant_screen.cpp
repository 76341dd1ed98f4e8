/*
 * Lists the assistant's conversations as cards and runs the chat page that a tapped card or a
 * newly created conversation opens. A chat adds no message on its own: send() posts the text, then
 * load() fetches the whole conversation again and hands its visible messages to the list, which
 * rebuilds just the rows that changed. The coroutines write their outcome into plain members, and
 * redraw() turns those into what the page shows, so a change of state needs a redraw() after it.
 * Creating a conversation refreshes the list first, then opens the chat and stays busy until
 * openChat() returns.
 */
#include "screens/assistant/assistant_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/assistant_chat.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QEasingCurve>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>

using namespace kit;

namespace {

// The widest a bubble gets, in pixels, with its side margins of 12 each.
// AssistantMessageList::bubble() takes those 24 off, so the text has at most 296.
constexpr int kBubbleWidth = 320;

// One message: the user's on a gold tint at the reading start, the assistant's on the surface with a
// border at the end. Its colours follow the theme.
class Bubble : public QFrame
{
public:
    Bubble(bool user, QWidget *parent) : QFrame(parent), m_user(user)
    {
        // The name has to be set before restyle(), which builds its style selector from it.
        // Selecting by name keeps the fill and border on this frame and off the labels inside it.
        setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
        setAttribute(Qt::WA_StyledBackground);
        setMaximumWidth(kBubbleWidth);
        restyle();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QFrame::changeEvent(event);
        // Setting a style sheet can itself raise a palette change. Without the flag restyle()
        // would call itself again through this handler.
        if (event->type() == QEvent::PaletteChange && !m_restyling)
            restyle();
    }

private:
    // Works out the colours from the current palette and writes them as a style sheet. A window
    // luminance under 0.4 counts as dark, where the gold tint is a little stronger (0.20 against
    // 0.15).
    void restyle()
    {
        m_restyling = true;
        const bool dark = uxLuminance(palette().color(QPalette::Window)) < 0.4;
        // HexArgb keeps the alpha in the colour's name; the default format would drop it and paint
        // the tint as solid gold.
        const QString fill = m_user ? uxOpacity(UxColors::gold, dark ? 0.20 : 0.15).name(QColor::HexArgb)
                                    : uxSurface().name(QColor::HexArgb);
        const QString border
            = m_user ? QStringLiteral("none") : QStringLiteral("1px solid ") + uxLine().name(QColor::HexArgb);
        setStyleSheet(
            QStringLiteral("#%1 { background: %2; border: %3; border-radius: 14px; }").arg(objectName(), fill, border));
        m_restyling = false;
    }

    bool m_user;
    // True only while restyle() runs, so that changeEvent() can tell its own palette change from
    // one of the theme.
    bool m_restyling = false;
};

// The chat's input: Enter sends, Shift+Enter breaks the line; it grows from one line to four and
// takes no more than the longest message (QPlainTextEdit has no length limit of its own).
class ChatInput : public QPlainTextEdit
{
public:
    // onSend must hold a callable, since keyPressEvent() calls it without a check. It takes no
    // text: the receiver reads the field itself and decides whether to clear it.
    ChatInput(std::function<void()> onSend, QWidget *parent) : QPlainTextEdit(parent), m_onSend(std::move(onSend))
    {
        setObjectName(QStringLiteral("chatInput"));
        setPlaceholderText(QStringLiteral("اكتب رسالتك…"));
        setAccessibleName(QStringLiteral("اكتب رسالتك…"));
        // Tab moves on to the next control instead of putting a tab character into the message.
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { cap(); });
        // The document's size changes when a long line wraps as well as when one is broken by
        // hand, so the field grows in both cases. Listening to the text alone would miss a rewrap
        // after the width changes.
        connect(
            document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
        // Sets the height for the empty field, before any signal has come.
        fit();
    }

protected:
    // Shift+Enter is tested first, because the plain Enter branch would otherwise send it. Enter
    // with another modifier, such as Ctrl, sends too, and so does the keypad's Enter. Neither
    // branch passes the key on, so sending leaves no line break in the field.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & Qt::ShiftModifier)) {
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
        if (enter) {
            m_onSend();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    // Cuts whatever goes past the limit off the end of the document, after typing and pasting
    // alike. Removing text raises textChanged and so calls this again; by then the length is
    // exactly the limit and the first test returns.
    void cap()
    {
        // characterCount() includes the closing paragraph mark that every document has, so an
        // empty field counts 1. Without the subtraction a message of exactly the longest length
        // would lose its last character.
        if (document()->characterCount() - 1 <= assistant_chat::kMaxMessage)
            return;
        QTextCursor excess(document());
        excess.setPosition(assistant_chat::kMaxMessage);
        excess.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        excess.removeSelectedText();
        // Puts the caret at the end after a cut, even when the text was typed or pasted in the
        // middle.
        moveCursor(QTextCursor::End);
    }

    // Sets the height from the number of lines, kept between one and four; beyond four the text
    // scrolls. With a line spacing of 20, one line gives 20 + 28 = 48 pixels, and six lines count
    // as four and give 80 + 28 = 108.
    void fit()
    {
        // The layout of a plain text edit gives the document's height in lines, not in pixels, so
        // it can be used as a line count.
        const int lines = std::clamp(int(document()->size().height()), 1, 4);
        setFixedHeight(lines * fontMetrics().lineSpacing() + 2 * 10 + 2 * 2 + 4);
    }

    std::function<void()> m_onSend;
};

// A conversation: its messages, the assistant's typing line, the last error and the input.
class ChatScreen : public QWidget
{
public:
    ChatScreen(AppState &state, QString id) : m_state(state), m_id(std::move(id))
    {
        setObjectName(QStringLiteral("chatScreen"));
        auto *outer = bareColumn(this, 0);

        auto *header = new QWidget(this);
        header->setObjectName(QStringLiteral("chatHeader"));
        header->setAttribute(Qt::WA_StyledBackground);
        header->setStyleSheet(
            QStringLiteral("#chatHeader { background: %1; }").arg(QColor::fromRgba(UxColors::navy).name()));
        header->setMinimumHeight(56);
        auto *bar = new QHBoxLayout(header);
        bar->setContentsMargins(8, 4, 12, 4);
        bar->setSpacing(8);
        // "arrow_forward" points to the reading start under right to left.
        auto *back
            = new BarIconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), QColor(Qt::white), header);
        back->setObjectName(QStringLiteral("back"));
        connect(back, &QToolButton::clicked, this, [this] { RootNavigator::close(this); });
        bar->addWidget(back);
        auto *titles = new QVBoxLayout;
        titles->setSpacing(0);
        m_title = plainLabel(QStringLiteral("محادثة"), 15, QFont::Bold, header);
        m_title->setObjectName(QStringLiteral("chatTitle"));
        m_title->setStyleSheet(QStringLiteral("color: white;"));
        titles->addWidget(m_title);
        m_provider = plainLabel(QString(), 10, QFont::Normal, header);
        m_provider->setObjectName(QStringLiteral("chatProvider"));
        m_provider->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 190);"));
        m_provider->hide();
        titles->addWidget(m_provider);
        bar->addLayout(titles, 1);
        outer->addWidget(header);

        auto *middle = new QWidget(this);
        // The order in which the faces are added is what redraw() relies on: 0 the spinner, 1 the
        // messages, 2 the hint to start writing.
        m_faces = new QStackedLayout(middle);
        auto *spinnerBox = new QWidget(middle);
        auto *spinnerRow = new QVBoxLayout(spinnerBox);
        auto *spinner = new Spinner(28, 2.5, QColor::fromRgba(UxColors::gold), spinnerBox);
        spinner->setObjectName(QStringLiteral("chatSpinner"));
        spinnerRow->addWidget(spinner, 0, Qt::AlignCenter);
        m_faces->addWidget(spinnerBox);
        m_list = new AssistantMessageList(middle);
        m_list->setObjectName(QStringLiteral("chatMessages"));
        m_faces->addWidget(m_list);
        m_start = plainLabel(QStringLiteral("ابدأ بكتابة رسالتك بالأسفل."), 13, QFont::Normal, middle);
        m_start->setObjectName(QStringLiteral("chatStart"));
        m_start->setAlignment(Qt::AlignCenter);
        m_faces->addWidget(m_start);
        outer->addWidget(middle, 1);

        m_typing = mutedLabel(QStringLiteral("يكتب المساعد…"), 11, this);
        m_typing->setObjectName(QStringLiteral("chatTyping"));
        m_typing->setContentsMargins(16, 2, 16, 2);
        outer->addWidget(m_typing);
        m_errorLine = plainLabel(QString(), 11, QFont::Normal, this);
        m_errorLine->setObjectName(QStringLiteral("chatError"));
        m_errorLine->setWordWrap(true);
        m_errorLine->setContentsMargins(16, 2, 16, 2);
        m_errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
        outer->addWidget(m_errorLine);
        // How a question the server holds came: sent, its answer read again from the server.
        m_noteLine = plainLabel(QString(), 11, QFont::Normal, this, { .role = "muted", .wrap = true });
        m_noteLine->setObjectName(QStringLiteral("chatNote"));
        m_noteLine->setContentsMargins(16, 2, 16, 2);
        outer->addWidget(m_noteLine);

        auto *inputRow = new QHBoxLayout;
        inputRow->setContentsMargins(12, 4, 12, 8);
        inputRow->setSpacing(8);
        // Enter and the send button both end in send(). The button is disabled while a message is
        // on its way but the field is not, so it is the check in send() that stops a second Enter.
        m_input = new ChatInput([this] { spawn(send(), QStringLiteral("assistant: send")); }, this);
        inputRow->addWidget(m_input, 1);
        m_send = new QToolButton(this);
        m_send->setObjectName(QStringLiteral("chatSend"));
        m_send->setAccessibleName(QStringLiteral("إرسال"));
        m_send->setToolTip(QStringLiteral("إرسال"));
        m_send->setCursor(Qt::PointingHandCursor);
        m_send->setFixedSize(44, 44);
        // The icon points along the reading direction, to the left.
        const QImage arrow = Icons::pixmap(QStringLiteral("send"), QColor::fromRgba(UxColors::navy), 22, 2.0).toImage();
        m_send->setIcon(QIcon(QPixmap::fromImage(arrow.mirrored(true, false))));
        m_send->setIconSize(QSize(22, 22));
        // The radius is half of the button's 44 pixels, which makes it a circle.
        m_send->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: none; border-radius: 22px; }"
                           "QToolButton:disabled { background: %2; }")
                .arg(QColor::fromRgba(UxColors::gold).name(), uxOpacity(UxColors::gold, 0.4).name(QColor::HexArgb)));
        connect(m_send, &QToolButton::clicked, this, [this] { spawn(send(), QStringLiteral("assistant: send")); });
        inputRow->addWidget(m_send, 0, Qt::AlignBottom);
        outer->addLayout(inputRow);

        // Needs all the widgets above to exist. It shows the spinner and hides the typing, error
        // and note lines before the first answer comes.
        redraw();
        spawn(load(), QStringLiteral("assistant: load"));
    }

    // Reads the conversation again and shows it. A std::exception ends up in m_error and does not
    // reach the caller, so send() can await this without a try of its own. After a failure the
    // messages already shown stay.
    PageTask<> load()
    {
        try {
            auto request = m_state.api().getAiConversation(m_id);
            const QJsonObject conversation = co_await std::move(request);
            m_conversation = conversation;
            m_loading = false;
            m_error.clear();
            // The list is filled before redraw(), which picks the face by the number of bubbles:
            // the other way round, the first messages would stay hidden behind the start hint.
            // Scrolling comes last, once the list is the face in front.
            m_list->setMessages(assistant_chat::visibleMessages(conversation));
            redraw();
            m_list->scrollToBottom();
        } catch (const std::exception &e) {
            m_error = errorText(e);
            m_loading = false;
            redraw();
        }
    }

    // Sends the field's text, reads the conversation again where the server has or may have the
    // question, and then reports the failure, if any. Blank text does nothing, nor does a call
    // while another send runs. After a failure in which the server does not hold the question, the
    // text stays in the field to be sent again.
    PageTask<> send()
    {
        const QString text = m_input->toPlainText().trimmed();
        if (text.isEmpty() || m_sending)
            co_return;
        // Set before the first co_await, so a second call made while this one is suspended finds
        // it and returns.
        m_sending = true;
        m_error.clear();
        m_note.clear();
        redraw();
        // The same text sent again after a failure goes under the key the client kept for it, so an
        // answer the server gave but whose reply was lost is not asked for twice.
        bool sent = false;
        // The failure is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the reload below needs one.
        std::exception_ptr failure;
        try {
            auto request = m_state.api().sendAiMessage(m_id, text);
            co_await std::move(request);
            sent = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // A question the server holds (its answer lost, or a replay) is sent: it leaves the field, and
        // the chat reads its answer from the server.
        const bool held = serverHolds(failure);
        if (sent || held)
            m_input->clear();
        // The chat shows what the server holds: the answer, or the question it may have taken.
        if (sent || reloadAfter(failure)) {
            // load() writes m_error itself, clearing it on success. The outcome of the send is
            // therefore set after it; set before, a successful reload would wipe it.
            auto reload = load();
            co_await std::move(reload);
        }
        // A held question gets the muted note, since it did arrive; another failure gets the red
        // line and replaces an error that load() left. When the send went well but the reload
        // failed, neither branch runs and the error of load() stays visible.
        if (held)
            m_note = failureText(failure);
        else if (failure)
            m_error = failureText(failure, causeAlone());
        // Cleared only after the reload, so the typing line stays until the answer can be seen.
        m_sending = false;
        redraw();
    }

private:
    // Brings the page in line with the members; it changes none of them. Until the first load
    // succeeds, the title and provider are worked out from an empty object.
    void redraw()
    {
        const QJsonObject conversation = m_conversation.value_or(QJsonObject());
        m_title->setText(assistant_chat::pageTitle(conversation));
        const QString provider = assistant_chat::providerLine(conversation);
        m_provider->setText(provider);
        m_provider->setVisible(!provider.isEmpty());
        if (m_loading)
            m_faces->setCurrentIndex(0);
        else
            m_faces->setCurrentIndex(m_list->bubbleCount() > 0 ? 1 : 2);
        m_typing->setVisible(m_sending);
        m_errorLine->setText(m_error);
        m_errorLine->setVisible(!m_error.isEmpty());
        m_noteLine->setText(m_note);
        m_noteLine->setVisible(!m_note.isEmpty());
        m_send->setEnabled(!m_sending);
    }

    AppState &m_state;
    QString m_id;
    // Empty until a load succeeds; a later failed load leaves the last one in place.
    std::optional<QJsonObject> m_conversation;
    // True only until the first load ends, well or not. It is not set again, so the reload after a
    // send keeps the messages in view instead of the spinner.
    bool m_loading = true;
    bool m_sending = false;
    // The last failure of load() or send(), empty when there is none; an empty text hides its
    // line.
    QString m_error;
    // The failure text for a question the server holds. It stays until the next send clears it.
    QString m_note;
    QLabel *m_title = nullptr;
    QLabel *m_provider = nullptr;
    QStackedLayout *m_faces = nullptr;
    AssistantMessageList *m_list = nullptr;
    QLabel *m_start = nullptr;
    QLabel *m_typing = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_noteLine = nullptr;
    ChatInput *m_input = nullptr;
    QToolButton *m_send = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The message list

AssistantMessageList::AssistantMessageList(QWidget *parent) : QScrollArea(parent)
{
    // The column takes the width of the viewport, which is what makes long messages wrap rather
    // than run out sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("chatColumn"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(0);
    // This stretch must stay the last item, as setMessages() inserts at count() - 1: with two rows
    // the layout counts 3 and the next row goes in at 2.
    m_column->addStretch(1);
    setWidget(content);
    // Animates the bar's value directly. That does not raise actionTriggered, which comes from the
    // user's wheel, drag or keys, so the animation does not switch m_followEnd off.
    m_scroll = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scroll->setDuration(250);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    // The new bubbles take their height only once laid out: follow the end while it moves.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // Starts again from where the bar stands now: if the maximum grows from 400 to 520 while
        // the bar is at 300, the new run goes from 300 to 520. The flag outlasts the animation, so
        // later growth is followed too.
        if (!m_followEnd)
            return;
        m_scroll->stop();
        m_scroll->setStartValue(verticalScrollBar()->value());
        m_scroll->setEndValue(max);
        m_scroll->start();
    });
    // Until the user scrolls away himself.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });
}

// Keeps the rows of the unchanged leading messages and rebuilds the rest. With five rows shown,
// seven messages given and three kept, two rows are deleted and four built. m_rows and m_shown
// stay in step, row i showing message i, and the next call depends on that.
void AssistantMessageList::setMessages(const QList<QJsonObject> &messages)
{
    const int kept = assistant_chat::keptPrefix(m_shown, messages);
    // Deleting a row also takes it out of the layout and deletes the bubble and labels inside it.
    while (m_rows.size() > kept)
        delete m_rows.takeLast();
    m_shown = messages.mid(0, kept);
    for (int i = kept; i < messages.size(); ++i) {
        QWidget *row = bubble(messages.at(i));
        // Before the closing stretch: the bubbles sit at the top of a short chat.
        m_column->insertWidget(m_column->count() - 1, row);
        m_rows.append(row);
        m_shown.append(messages.at(i));
    }
}

// Glides to the end and keeps following it until the user scrolls.
void AssistantMessageList::scrollToBottom()
{
    m_followEnd = true;
    // Lays the new rows out now, so that the maximum read below already counts them as far as
    // their heights are known. What they gain later arrives through rangeChanged.
    widget()->layout()->activate();
    m_scroll->stop();
    m_scroll->setStartValue(verticalScrollBar()->value());
    m_scroll->setEndValue(verticalScrollBar()->maximum());
    m_scroll->start();
}

// Also true for a chat short enough not to scroll, where value and maximum are equal.
bool AssistantMessageList::atBottom() const
{
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

// Builds one row, a child of the scrolled widget, which the caller still has to put into the
// column. The gap between messages is the row's bottom margin of 8, as the column has no spacing.
QWidget *AssistantMessageList::bubble(const QJsonObject &message)
{
    const bool user = assistant_chat::isUser(message);
    auto *row = new QWidget(widget());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 8);
    line->setSpacing(0);
    auto *frame = new Bubble(user, row);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    // Whatever the server or the user wrote is shown as it is: never rich text, never a live link.
    QLabel *text = plainLabel(assistant_chat::bubbleText(message), 13, QFont::Normal, frame);
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setWordWrap(true);
    text->setOpenExternalLinks(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(kit::startAlignment(frame) | Qt::AlignTop);
    // A wrapped label asks for little width: let a long message use the bubble's whole width.
    int widest = 0;
    for (const QString &part : text->text().split(QLatin1Char('\n')))
        widest = std::max(widest, uxTextWidth(text->font(), part));
    // Short messages keep a narrow bubble: a widest line of 90 pixels asks for 90, while one of
    // 410 is held to 296 and wraps.
    text->setMinimumWidth(std::min(widest, kBubbleWidth - 24));
    column->addWidget(text);
    const QString tools = assistant_chat::toolCallsLine(message);
    if (!tools.isEmpty()) {
        QLabel *toolsLine = mutedLabel(tools, 10, frame);
        toolsLine->setObjectName(QStringLiteral("bubbleTools"));
        toolsLine->setWordWrap(true);
        column->addWidget(toolsLine);
    }
    // Under right to left the first widget of a row sits at the right, the reading start.
    if (user) {
        line->addWidget(frame);
        line->addStretch(1);
    } else {
        line->addStretch(1);
        line->addWidget(frame);
    }
    return row;
}

// ---------------------------------------------------------------------------------------------
// The conversations

AssistantScreen::AssistantScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("assistantScreen"));
    QPointer<AssistantScreen> self(this);
    ApiClient *api = &state.api();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = QStringLiteral("ai-conversations-0");
    // The loader captures the client and not the screen, so it does not touch the screen while the
    // request runs.
    options.load = [api]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->listAiConversations();
        co_return co_await std::move(request);
    };
    options.builder = list_page_parts::cardListBuilder(this, QStringLiteral("conversationsList"),
        [self](const QJsonObject &conversation) { return self->card(conversation); },
        { .maxWidth = 760, .spacing = 8, .footer = 80, .top = 16 });
    options.isEmpty = [](const QList<QJsonObject> &conversations) { return conversations.isEmpty(); };
    options.empty = pulled_pages::namedEmptyState(
        QStringLiteral("لا توجد محادثات بعد.\nالمساعد يبحث في الكتالوج، يجيب على أسئلة العملاء، ويُنشئ الطلبات."),
        UxIcon::Robot, QStringLiteral("conversationsEmpty"));
    options.follows = RecordKind::conversations;
    auto *view = new AsyncView<QList<QJsonObject>>(state, std::move(options));
    view->setObjectName(QStringLiteral("conversationsView"));
    m_view = view;

    m_create = new ExtendedFab(QStringLiteral("محادثة جديدة"), QStringLiteral("add_comment"));
    m_create->setObjectName(QStringLiteral("newConversation"));
    // create() makes the same check; this one saves starting a coroutine that would return at
    // once.
    connect(m_create, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            spawn(create(), QStringLiteral("assistant: create"));
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::assistant, title(), view, {}, m_create));
}

AsyncViewBase *AssistantScreen::view() const
{
    return m_view;
}

// Keeps the flag and the button together, so change m_busy only through here. The two labels
// differ in length, hence the new geometry.
void AssistantScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_create->setEnabled(!busy);
    m_create->setText(busy ? QStringLiteral("جارٍ الإنشاء…") : QStringLiteral("محادثة جديدة"));
    m_create->updateGeometry();
    m_create->update();
}

// Makes a conversation on the server and opens it. The screen stays busy while the chat is
// awaited, so no second conversation can be started from here in the meantime.
PageTask<> AssistantScreen::create()
{
    if (m_busy)
        co_return;
    setBusy(true);
    // Has a value only if the request returned one; it decides below whether a chat is opened.
    std::optional<QJsonObject> conversation;
    std::exception_ptr failure;
    try {
        auto request = m_state.api().createAiConversation();
        conversation = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The list shows the conversation the server made, or may have made without its answer read.
    if (conversation || reloadAfter(failure))
        m_view->refresh();
    if (failure)
        showBar(this, failureText(failure, couldNot(QStringLiteral("إنشاء محادثة"))));
    if (conversation) {
        // Going through QVariant gives a text for an id sent as a number as well as for one sent
        // as a string. QJsonValue::toString() would give an empty string for a number.
        auto chat = openChat(conversation->value(QLatin1String("id")).toVariant().toString());
        co_await std::move(chat);
    }
    setBusy(false);
}

// Pushes a chat page and waits on the future that push() returns, without using its value. With no
// navigator around this widget it returns at once and nothing opens.
PageTask<> AssistantScreen::openChat(QString id)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    // The page starts loading in its own constructor, so its request is set off before it is
    // pushed.
    const SharedFuture<QVariant> closed = navigator->push(new ChatScreen(m_state, id));
    co_await closed;
}

QWidget *AssistantScreen::card(const QJsonObject &conversation)
{
    auto *content = new QWidget;
    auto *row = bareRow(content, 12);
    auto *square = new QLabel(content);
    square->setFixedSize(40, 40);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(Icons::pixmap(QStringLiteral("smart_toy"), QColor::fromRgba(UxColors::gold), 20, 2.0));
    square->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;").arg(QColor::fromRgba(UxColors::navy).name()));
    row->addWidget(square);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *title = new kit::ElidedLabel(assistant_chat::listTitle(conversation), 13, content);
    title->setObjectName(QStringLiteral("conversationTitle"));
    title->setFont(uxFont(13, QFont::ExtraBold));
    title->setProperty("role", QVariant()); // the main text colour, not the muted one
    column->addWidget(title);
    QLabel *when = mutedLabel(formatDate(conversation.value(QLatin1String("updatedAt"))), 10, content);
    when->setObjectName(QStringLiteral("conversationTime"));
    when->setAlignment(kit::startAlignment(content) | Qt::AlignVCenter);
    column->addWidget(when);
    row->addLayout(column, 1);
    auto *chevron = new QLabel(content);
    chevron->setPixmap(Icons::pixmap(QStringLiteral("chevron_left"), uxMutedText(), 20, 2.0));
    chevron->setFixedSize(20, 20);
    chevron->setScaledContents(true);
    row->addWidget(chevron);

    // Taken out as a string here, so the tap handler keeps its own copy and does not depend on the
    // conversation object passed in.
    const QString id = conversation.value(QLatin1String("id")).toVariant().toString();
    // Opening from a card does not go through setBusy(), so the create button keeps its state.
    auto *card
        = new pulled_pages::TapCard(content, [this, id] { spawn(openChat(id), QStringLiteral("assistant: open")); });
    card->setObjectName(QStringLiteral("conversationCard"));
    return card;
}
