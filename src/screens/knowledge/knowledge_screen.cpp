/*
 * Shows the knowledge articles as a list of cards and lets the user add, edit and delete them. A
 * tap on a card or on the floating button leads to addOrEdit, which opens the dialog, waits for
 * its JSON body, saves it and refreshes the list. The delete button leads to remove, which asks
 * before it sends anything. The dialog keeps the body text within a fixed length while the user
 * types and does no network work. The list view is the state these flows share: they change the
 * server's records and then have the view load again, rather than editing the shown cards.
 */
#include "screens/knowledge/knowledge_screen.h"

#include "data/api_client.h"
#include "services/knowledge_articles.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QToolButton>

using namespace kit;

namespace {

// Gives an empty string for a missing key, null or any value that is not a string. Ids are read
// through toVariant instead, since a number would come out empty here.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The dialog of one article; closes with the body to send, or nothing. "حفظ" does nothing while
// the title or the body is shorter than two characters.
class ArticleDialog : public FieldsDialog
{
public:
    // Without an article every field reads from an empty object and so starts blank.
    explicit ArticleDialog(const std::optional<QJsonObject> &article)
        : FieldsDialog(article ? QStringLiteral("تعديل المقال") : QStringLiteral("مقال جديد"), Look::filling)
    {
        setObjectName(QStringLiteral("articleDialog"));
        const QJsonObject a = article.value_or(QJsonObject());
        m_form.text(&Fields::title,
            textField(QStringLiteral("title"), QStringLiteral("العنوان"), textOf(a, "title"), QStringLiteral("title")));
        QPlainTextEdit *body = m_form.text(
            &Fields::body, noteField(QStringLiteral("body"), QStringLiteral("المحتوى"), textOf(a, "body"), 3, 6));
        // Replaces the field's starting text with one cut to the limit. It runs before textChanged
        // is connected, so capBody is not called for it.
        body->setPlainText(textOf(a, "body").left(knowledge_articles::kMaxBody));
        QLabel *counter = mutedLabel(QString(), 11, this);
        counter->setObjectName(QStringLiteral("bodyCounter"));
        counter->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        addRow(counter);
        connect(body, &QPlainTextEdit::textChanged, this, [body, counter] { capBody(body, counter); });
        // The signal fires only on later changes, so this first call fills the counter for the
        // opening text.
        capBody(body, counter);
        m_form
            .text(&Fields::tags,
                textField(QStringLiteral("tags"), QStringLiteral("الوسوم (مفصولة بفواصل، اختياري)"), textOf(a, "tags"),
                    QStringLiteral("sell")))
            ->setPlaceholderText(QStringLiteral("استرجاع، شحن، سياسة"));

        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 0);
        QLabel *label = plainLabel(QStringLiteral("نشط (يستخدمه المساعد في إجاباته)"), 14, QFont::Bold, row);
        label->setWordWrap(true);
        line->addWidget(label, 1);
        auto *active = new kit::ToggleSwitch(row);
        active->setObjectName(QStringLiteral("isActive"));
        active->setAccessibleName(QStringLiteral("نشط (يستخدمه المساعد في إجاباته)"));
        // A new article starts active; isActive is asked only about an existing one.
        active->setChecked(!article || knowledge_articles::isActive(a));
        line->addWidget(m_form.toggle(&Fields::active, active));
        addRow(row);
    }

protected:
    // The dialog closes only if articleBody accepts the fields; otherwise it stays open with the
    // text untouched. The object travels as the route's result and addOrEdit gets it back through
    // awaitRoute.
    void save() override
    {
        const Fields fields = m_form.read();
        const std::optional<QJsonObject> body
            = knowledge_articles::articleBody(fields.title, fields.body, fields.tags, fields.active);
        if (body)
            RootNavigator::close(this, *body);
    }

private:
    // The values as the form reads them. The opening values are put into the inputs, not into this
    // struct.
    struct Fields {
        QString title;
        QString body;
        QString tags;
        bool active = true;
    };

    // The body takes no more than the server keeps; QPlainTextEdit has no limit of its own.
    static void capBody(QPlainTextEdit *body, QLabel *counter)
    {
        QTextDocument *document = body->document();
        // characterCount also counts the document's closing paragraph separator, hence the minus
        // one: an empty document reports 1 and holds 0 characters, and "ab" reports 3 and holds 2.
        if (document->characterCount() - 1 > knowledge_articles::kMaxBody) {
            QTextCursor excess(document);
            // Selects from the limit to the end, which is exactly the surplus: with five
            // characters too many, the last five are removed and the text before them stays.
            excess.setPosition(knowledge_articles::kMaxBody);
            excess.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            // This removal emits textChanged and so enters capBody again. The inner call finds the
            // length at the limit and skips this branch, which ends the recursion.
            excess.removeSelectedText();
            // After a cut the caret goes to the end of the text, even if the paste that exceeded
            // the limit was made in the middle.
            body->moveCursor(QTextCursor::End);
        }
        // Counted anew after any cut, so the first number never exceeds the second.
        counter->setText(
            QStringLiteral("%1 / %2").arg(document->characterCount() - 1).arg(knowledge_articles::kMaxBody));
    }

    Fields m_record;
    // Must stay declared after m_record, which it takes as its argument, because members are
    // initialised in declaration order.
    kit::FormBinding<Fields> m_form { m_record };
};

} // namespace

// Fills the view's options completely before moving them into the view, then places the view and
// the add button in the section's scaffold.
KnowledgeScreen::KnowledgeScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("knowledgeScreen"));
    QPointer<KnowledgeScreen> self(this);
    ApiClient *api = &state.api();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = QStringLiteral("knowledge-0");
    // Captures the client instead of the page, so loading does not touch the widget. Nothing
    // captured is used after the wait.
    options.load = [api]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->listKnowledge();
        co_return co_await std::move(request);
    };
    options.builder = list_page_parts::cardListBuilder(this, QStringLiteral("articlesList"),
        [self](const QJsonObject &article) { return self->card(article); },
        { .maxWidth = 760, .spacing = 8, .footer = 80, .top = 16 });
    // Decides between the cards and the empty state set below: a list that loaded with no articles
    // shows the latter.
    options.isEmpty = [](const QList<QJsonObject> &articles) { return articles.isEmpty(); };
    options.empty = pulled_pages::namedEmptyState(
        QStringLiteral("لا توجد مقالات بعد.\nأضِف سياسات وأسئلة شائعة يستخدمها المساعد الذكي للإجابة."), UxIcon::Book,
        QStringLiteral("articlesEmpty"));
    options.follows = RecordKind::knowledge;
    auto *view = new AsyncView<QList<QJsonObject>>(state, std::move(options));
    view->setObjectName(QStringLiteral("articlesView"));
    // Kept under its base type, which is enough for view() and for the refreshes after a write.
    m_view = view;

    auto *add = new ExtendedFab(QStringLiteral("مقال جديد"), QStringLiteral("add"));
    add->setObjectName(QStringLiteral("newArticle"));
    connect(add, &QAbstractButton::clicked, this,
        [this] { spawn(addOrEdit(std::nullopt), QStringLiteral("knowledge: add")); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::knowledge, title(), view, {}, add));
}

AsyncViewBase *KnowledgeScreen::view() const
{
    return m_view;
}

// One path for new and existing articles; the presence of a record decides the dialog's title and
// whether an id is sent. The article is a copy, so it stays valid across the waits.
PageTask<> KnowledgeScreen::addOrEdit(std::optional<QJsonObject> article)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto dialog
        = awaitRoute<QJsonObject>(navigator->showDialog(new ArticleDialog(article), OverlayOptions { true, 420, 0.9 }));
    const std::optional<QJsonObject> body = co_await std::move(dialog);
    // Closing the dialog without saving sends nothing, but still counts as an end for those
    // waiting on writeEnded.
    if (!body) {
        emit writeEnded();
        co_return;
    }
    // Going through QVariant accepts an id stored as a number or as text: 12 and "12" both give
    // "12". A new article passes no id at all.
    const std::optional<QString> id
        = article ? std::optional<QString>(article->value(QLatin1String("id")).toVariant().toString()) : std::nullopt;
    auto saving = knowledge_articles::saveArticle(m_state.api(), id, *body);
    const IntentOutcome outcome = co_await std::move(saving);
    // The message and the refresh are decided separately, so a failure that may still have reached
    // the server does both.
    if (outcome.failure)
        showBar(this, outcome.failureSaid());
    // After an article whose answer was lost, the list shows whether the server took it.
    if (outcome.mayHaveChanged())
        m_view->refresh();
    // Comes after the refresh was asked for, which does not mean that the new list has finished
    // loading.
    emit writeEnded();
}

// Deletes only after a yes. Both answers end in writeEnded, so a listener need not tell them
// apart.
PageTask<> KnowledgeScreen::remove(QJsonObject article)
{
    auto question = askDelete(this, QStringLiteral("حذف المقال"),
        QStringLiteral("سيُحذف «") + textOf(article, "title") + QStringLiteral("» نهائياً. متابعة؟"));
    const bool yes = co_await std::move(question);
    if (yes) {
        // The delete request is created inside this branch, so a no sends nothing. The refresh is
        // handed over as a callback for writeThenShow to run.
        auto writing = writeThenShow(this,
            m_state.api().deleteKnowledge(article.value(QLatin1String("id")).toVariant().toString()),
            [this] { m_view->refresh(); });
        co_await std::move(writing);
    }
    emit writeEnded();
}

// Builds the card for one article: title, a two-line excerpt, and a state badge with the meta
// line, beside the delete button.
QWidget *KnowledgeScreen::card(const QJsonObject &article)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    const QString titleText = textOf(article, "title");
    // An article without a title shows a dash, so its card keeps a visible heading.
    auto *title = new kit::ElidedLabel(titleText.isEmpty() ? QStringLiteral("—") : titleText, 13, content);
    title->setObjectName(QStringLiteral("articleTitle"));
    title->setFont(uxFont(13, QFont::ExtraBold));
    title->setProperty("role", QVariant()); // the main text colour, not the muted one
    column->addWidget(title);
    QLabel *body = mutedLabel(textOf(article, "body"), 11, content);
    body->setObjectName(QStringLiteral("articleBody"));
    body->setWordWrap(true);
    // Top alignment matters because the height is capped below: a label centres its text
    // vertically by default, and a cut one would then show its middle lines. With a line spacing
    // of 15 the cap is 2 * 15 + 2 = 32 pixels.
    body->setAlignment(kit::startAlignment(content) | Qt::AlignTop);
    // Two lines at most; the rest is cut by the height (a plain-text label has no line limit).
    body->setMaximumHeight(2 * body->fontMetrics().lineSpacing() + 2);
    column->addWidget(body);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    const bool active = knowledge_articles::isActive(article);
    auto *badge = new UxBadge(active ? QStringLiteral("نشط") : QStringLiteral("متوقف"),
        active ? UxTone::success : UxTone::neutral, UxIcon::None, content);
    badge->setObjectName(QStringLiteral("articleState"));
    meta->addWidget(badge);
    auto *line = new kit::ElidedLabel(knowledge_articles::metaLine(article), 10, content);
    line->setObjectName(QStringLiteral("articleMeta"));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
    // The stretch gives the meta line the width left beside the badge, and it is elided when that
    // is too little.
    meta->addWidget(line, 1);
    column->addLayout(meta);
    row->addLayout(column, 1);

    QPointer<KnowledgeScreen> self(this);
    auto *remove = new QToolButton(content);
    remove->setObjectName(QStringLiteral("deleteArticle"));
    remove->setAccessibleName(QStringLiteral("حذف"));
    remove->setToolTip(QStringLiteral("حذف"));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setAutoRaise(true);
    remove->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), 18));
    remove->setIconSize(QSize(18, 18));
    // The lambda holds a copy of the article, so the question and the id come from the record as
    // this card showed it.
    connect(remove, &QToolButton::clicked, this, [self, article] {
        if (self)
            spawn(self->remove(article), QStringLiteral("knowledge: delete"));
    });
    row->addWidget(remove, 0, Qt::AlignVCenter);

    // This callback is a plain function, not a Qt connection with a context object, so the
    // QPointer check is what keeps a late tap from reaching a destroyed page.
    auto *card = new pulled_pages::TapCard(content, [self, article] {
        if (self)
            spawn(self->addOrEdit(article), QStringLiteral("knowledge: edit"));
    });
    card->setObjectName(QStringLiteral("articleCard"));
    return card;
}
