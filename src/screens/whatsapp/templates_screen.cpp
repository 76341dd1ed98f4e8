/*
 * Lists the message templates as cards, edits them in a dialog with a live preview, and asks the
 * server to create its built-in ones. In the dialog, each change of the body goes through one
 * handler that finds the variables, rebuilds the sample inputs if needed and renders the preview;
 * typing a sample renders the preview alone. Saving closes the dialog with a request body that the
 * page sends. Adding, changing, deleting and seeding all end in a refresh of the list rather than
 * an edit of single cards.
 */
#include "screens/whatsapp/templates_screen.h"

#include "data/api_client.h"
#include "screens/whatsapp/whatsapp_list_parts.h"
#include "screens/whatsapp/whatsapp_parts.h"
#include "services/whatsapp.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

using namespace kit;

namespace {

// Adds or changes one template. The sample values only feed the preview and are never sent. The
// sample fields are made again only when the set of variables changes, so typing in the body never
// takes the focus or the typed samples away.
class TemplateDialog : public FieldsDialog
{
public:
    // Builds the inputs in the base dialog's column and fills them from the record, which
    // templateFieldsOf also supplies for a new template. The widgets of the variables part must
    // exist before bodyChanged runs at the end, because it writes to them.
    explicit TemplateDialog(const std::optional<QJsonObject> &existing)
        : FieldsDialog(existing ? QStringLiteral("تعديل القالب") : QStringLiteral("قالب جديد"), Look::fitted)
        , m_record(whatsapp::templateFieldsOf(existing))
    {
        setObjectName(QStringLiteral("templateDialog"));
        QWidget *fields = this->fields();
        QVBoxLayout *column = this->column();
        QLineEdit *name = m_form.text(&Fields::name,
            whatsapp_parts::addField(column, QStringLiteral("nameField"), QStringLiteral("الاسم (a-z, 0-9, _ فقط)")));
        name->setText(m_record.name);
        column->addWidget(fieldLabel(QStringLiteral("النصّ — استخدم {{name}} للمتغيّرات"), fields));
        QPlainTextEdit *body = m_form.text(&Fields::body, new QPlainTextEdit(fields));
        body->setObjectName(QStringLiteral("bodyField"));
        body->setAccessibleName(QStringLiteral("النصّ"));
        body->setPlainText(m_record.body);
        // Tab moves on to the next input instead of putting a tab character into the message.
        body->setTabChangesFocus(true);
        // Room for five lines plus 18 pixels for frame and margins: with a line spacing of 20 the
        // height is 20 * 5 + 18 = 118. Longer text scrolls inside.
        body->setFixedHeight(body->fontMetrics().lineSpacing() * 5 + 18);
        column->addWidget(body);

        // Holds the variable list, the sample inputs and the preview together, so that bodyChanged
        // can hide all three with one call.
        m_varsBox = new QWidget(fields);
        m_varsBox->setObjectName(QStringLiteral("varsBox"));
        auto *varsColumn = new QVBoxLayout(m_varsBox);
        varsColumn->setContentsMargins(0, 4, 0, 4);
        varsColumn->setSpacing(6);
        m_varsLine = mutedLabel(QString(), 12, m_varsBox);
        m_varsLine->setObjectName(QStringLiteral("varsLine"));
        m_varsLine->setWordWrap(true);
        varsColumn->addWidget(m_varsLine);
        // A widget of its own for the sample inputs lets rebuildSamples empty its layout
        // completely without touching the variable list above or the preview below.
        m_samplesHost = new QWidget(m_varsBox);
        m_samplesLayout = new QVBoxLayout(m_samplesHost);
        m_samplesLayout->setContentsMargins(0, 0, 0, 0);
        m_samplesLayout->setSpacing(4);
        varsColumn->addWidget(m_samplesHost);
        m_preview = new QLabel(m_varsBox);
        m_preview->setObjectName(QStringLiteral("preview"));
        m_preview->setTextFormat(Qt::PlainText);
        m_preview->setWordWrap(true);
        m_preview->setFrameShape(QFrame::StyledPanel);
        m_preview->setMargin(8);
        // The selector needs the object name set above. HexArgb keeps the alpha part of the
        // colour; the default form of name() would drop it and draw the border fully opaque.
        m_preview->setStyleSheet(QStringLiteral("QLabel#preview { border: 1px solid %1; border-radius: 8px; }")
                                     .arg(uxOpacity(UxColors::gold, 0.6).name(QColor::HexArgb)));
        varsColumn->addWidget(m_preview);
        column->addWidget(m_varsBox);

        auto *pair = new QHBoxLayout;
        pair->setSpacing(10);
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        pair->addLayout(left, 1);
        pair->addLayout(right, 1);
        column->addLayout(pair);
        left->addWidget(fieldLabel(QStringLiteral("اللغة"), fields));
        left->addWidget(latinField(&Fields::language, QStringLiteral("languageField"), QStringLiteral("اللغة")));
        right->addWidget(fieldLabel(QStringLiteral("اسم الملف (وسائط)"), fields));
        right->addWidget(
            latinField(&Fields::fileName, QStringLiteral("fileNameField"), QStringLiteral("اسم الملف (وسائط)")));
        m_form
            .text(&Fields::mediaUrl,
                whatsapp_parts::addField(column, QStringLiteral("mediaUrlField"),
                    QStringLiteral("رابط الوسائط الافتراضي (اختياري)"), QStringLiteral("https://"), true))
            ->setText(m_record.mediaUrl);
        addButtons();

        connect(body, &QPlainTextEdit::textChanged, this, [this] { bodyChanged(); });
        // The body was filled before the signal was connected, so this first call is what brings
        // up the variables and preview of an existing template. For a body without variables it
        // hides the box.
        bodyChanged();
        setFocusProxy(name);
    }

private:
    using Fields = whatsapp::TemplateFields;

    // A one-line field of Latin text, left to right.
    QLineEdit *latinField(QString Fields::*member, const QString &name, const QString &label)
    {
        // The starting text comes from the same member the input is then bound to, so the caller
        // names the field only once.
        auto *field = new QLineEdit(m_record.*member, this->fields());
        field->setObjectName(name);
        field->setAccessibleName(label);
        field->setLayoutDirection(Qt::LeftToRight);
        return m_form.text(member, field);
    }

    // Reads the live editor through the form binding, not m_record.body, which holds the text the
    // dialog was opened with.
    QString body() const { return m_form.field(&Fields::body)->text(); }

    // Brings everything below the body up to date. For "Hi {{name}}" the list is [name]; typing
    // "!" at the end leaves it equal, so only the preview changes, while adding "{{day}}" makes it
    // differ and rebuilds the inputs.
    void bodyChanged()
    {
        const QString body = this->body();
        const QStringList vars = whatsapp::detectTemplateVars(body);
        // List comparison also looks at order, so the same names in another order count as a
        // change. m_vars is set before the rebuild because rebuildSamples reads it.
        if (vars != m_vars) {
            m_vars = vars;
            rebuildSamples();
        }
        m_varsBox->setVisible(!vars.isEmpty());
        // Runs on each change, also when the variables stay the same, since the text around them
        // may be different.
        m_preview->setText(whatsapp::renderTemplatePreview(body, m_samples));
    }

    // Replaces the variable line and all sample inputs to match m_vars. Typed values live in
    // m_samples and not in the inputs, which is why the inputs can be thrown away.
    void rebuildSamples()
    {
        QStringList shown;
        for (const QString &name : m_vars)
            shown << QStringLiteral("{{") + name + QStringLiteral("}}");
        m_varsLine->setText(QStringLiteral("المتغيّرات: ") + shown.join(QStringLiteral("، ")));
        // takeAt only detaches the layout item, so widget and item are deleted separately; the
        // label and input go with their holder. The immediate delete relies on being called for a
        // change of the body: called from a sample input's own signal, it would destroy the sender
        // while it is still emitting.
        while (QLayoutItem *item = m_samplesLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &name : m_vars) {
            auto *field = new QLineEdit(m_samplesHost);
            field->setObjectName(QStringLiteral("sample-") + name);
            field->setAccessibleName(name);
            field->setPlaceholderText(name);
            // A sample typed before the variable went away and came back is still there.
            if (m_samples.contains(name))
                field->setText(m_samples.value(name));
            // Connected after the old sample is put back, so restoring it does not trigger the
            // handler. `name` is captured by value because the loop variable is gone when the user
            // types. Only the preview is rendered here; the variables depend on the body alone.
            connect(field, &QLineEdit::textChanged, this, [this, name](const QString &text) {
                m_samples.insert(name, text);
                m_preview->setText(whatsapp::renderTemplatePreview(body(), m_samples));
            });
            auto *label = new QLabel(name, m_samplesHost);
            label->setTextFormat(Qt::PlainText);
            label->setMinimumWidth(80);
            // One holder per variable becomes the parent of label and input, so the clearing loop
            // has a single widget to delete for each row.
            auto *holder = new QWidget(m_samplesHost);
            auto *holderRow = new QHBoxLayout(holder);
            holderRow->setContentsMargins(0, 0, 0, 0);
            holderRow->addWidget(label);
            holderRow->addWidget(field, 1);
            m_samplesLayout->addWidget(holder);
        }
    }

    void save() override
    {
        // Without a body the dialog stays open and keeps the typed text. The sample inputs are not
        // bound to m_form, so they are not part of what is read here.
        const std::optional<QJsonObject> body = whatsapp::readTemplate(m_form.read());
        if (!body)
            return;
        RootNavigator::close(this, QVariant::fromValue(*body));
    }

    // Must stay declared before m_form, which is built from it.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
    QStringList m_vars;
    // Keyed by variable name. Entries are not removed when a variable leaves the body.
    QMap<QString, QString> m_samples;
    // The preview of the body with the samples typed for its variables.
    QWidget *m_varsBox;
    QLabel *m_varsLine;
    QWidget *m_samplesHost;
    QVBoxLayout *m_samplesLayout;
    QLabel *m_preview;
};

} // namespace

// The seed button is made and wired before fillPage, because it is passed there as an extra action
// next to the usual add action.
WhatsappTemplatesScreen::WhatsappTemplatesScreen(AppState &state, QWidget *parent)
    : ListPage(state, QStringLiteral("wa-templates-"), parent)
{
    setObjectName(QStringLiteral("whatsappTemplates"));
    ApiClient *api = &state.api();
    QPointer<WhatsappTemplatesScreen> self(this);
    m_seedButton
        = new kit::IconButton(QStringLiteral("زرع الافتراضية"), QStringLiteral("auto_awesome"), QStringLiteral("text"));
    m_seedButton->setObjectName(QStringLiteral("seedButton"));
    // The bar is navy in both looks.
    m_seedButton->setStyleSheet(QStringLiteral("QPushButton { color: white; }"));
    // The click starts a coroutine that nobody awaits; spawn takes it together with a label. The
    // guarded pointer makes the call a no-op if the page is already gone.
    connect(m_seedButton, &QPushButton::clicked, this, [self] {
        if (self)
            spawn(self->seed(), QStringLiteral("seed whatsapp templates"));
    });
    fillPage({ .title = title(),
        .viewName = QStringLiteral("templatesView"),
        .load = [api] { return api->listWhatsappTemplates(); },
        .builder = list_page_parts::cardListBuilder(
            this, QStringLiteral("templatesList"), [this](const QJsonObject &tpl) { return templateCard(tpl); },
            whatsapp_list_parts::kCardListShape),
        .empty = pulled_pages::namedEmptyState(QStringLiteral("لا يوجد قالب بعد. أضِف قالباً أو ازرع الافتراضية."),
            UxIcon::Edit, QStringLiteral("templatesEmpty")),
        .addLabel = QStringLiteral("قالب جديد"),
        .addName = QStringLiteral("addTemplateButton"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("add whatsapp template")),
        .actions = { m_seedButton } });
}

// Builds one card: name, shortened body and summary line, placed between startCard and finishCard.
// A missing or non-text name is shown as a dash, a missing body as an empty label.
QWidget *WhatsappTemplatesScreen::templateCard(const QJsonObject &tpl)
{
    const whatsapp_list_parts::CardParts parts = whatsapp_list_parts::startCard();
    QWidget *content = parts.content;
    QVBoxLayout *texts = parts.texts;
    const QJsonValue name = tpl.value(QStringLiteral("name"));
    QLabel *title = plainLabel(name.isString() ? name.toString() : QStringLiteral("—"), 15, QFont::Bold, content);
    title->setObjectName(QStringLiteral("templateName"));
    title->setAlignment(kit::startAlignment(this) | Qt::AlignVCenter);
    texts->addWidget(title);
    const QJsonValue bodyValue = tpl.value(QStringLiteral("body"));
    // Two lines at most: the first line and, cut with an ellipsis, the rest.
    QString body = bodyValue.isString() ? bodyValue.toString() : QString();
    auto *bodyLabel = mutedLabel(QString(), 12, content);
    bodyLabel->setObjectName(QStringLiteral("templateBody"));
    bodyLabel->setWordWrap(true);
    // Caps the height for wrapped text: with a line spacing of 16 the label gets at most 16 * 2 +
    // 2 = 34 pixels.
    bodyLabel->setMaximumHeight(bodyLabel->fontMetrics().lineSpacing() * 2 + 2);
    // Line breaks and runs of spaces become single spaces, so blank lines in the message do not
    // use up the little room there is.
    const QString flat = body.simplified();
    // The result is at most 160 characters: a text of exactly 160 stays whole, one of 161 becomes
    // its first 159 and the ellipsis.
    bodyLabel->setText(flat.size() > 160 ? flat.left(159) + QStringLiteral("…") : flat);
    texts->addWidget(bodyLabel);
    QLabel *meta = mutedLabel(whatsapp::templateSummary(tpl), 11, content);
    meta->setObjectName(QStringLiteral("templateMeta"));
    meta->setAlignment(kit::startAlignment(this) | Qt::AlignVCenter);
    texts->addWidget(meta);
    return whatsapp_list_parts::finishCard(parts, QStringLiteral("deleteTemplate"), QStringLiteral("templateCard"),
        list_page_parts::deleteAction(this, tpl, QStringLiteral("delete whatsapp template")),
        list_page_parts::editAction(this, tpl, QStringLiteral("edit whatsapp template")));
}

// Covers both adding and changing; an empty `existing` opens the dialog for a new template. The
// value parameter lives in the coroutine's frame, so it stays valid while the dialog is open.
PageTask<> WhatsappTemplatesScreen::addOrEdit(std::optional<QJsonObject> existing)
{
    ApiClient &api = m_state.api();
    auto editing = list_page_parts::saveFromDialog(this, new TemplateDialog(existing),
        OverlayOptions { true, 420, 0.92 }, [&api](QJsonObject body) { return api.saveWhatsappTemplate(body); });
    const list_page_parts::Written written = co_await std::move(editing);
    // An outcome that mayHaveChanged turns down leaves the list as it is, without a new request.
    if (list_page_parts::mayHaveChanged(written))
        refresh();
}

// Nothing is sent until the question is answered with yes. The id is read after that wait, from
// the coroutine's own copy of the record, and must be a JSON string: toString gives an empty one
// for other types.
PageTask<> WhatsappTemplatesScreen::remove(QJsonObject tpl)
{
    auto asking = whatsapp_list_parts::askDeleteForGood(this, QStringLiteral("حذف القالب"), tpl);
    const bool yes = co_await std::move(asking);
    if (!yes)
        co_return;
    auto deleting = writeThenShow(
        this, m_state.api().deleteWhatsappTemplate(tpl.value(QStringLiteral("id")).toString()), [this] { refresh(); });
    co_await std::move(deleting);
}

// Asks the server for its built-in templates and shows the progress on the button.
PageTask<> WhatsappTemplatesScreen::seed()
{
    // The disabled button stops further clicks, but seed() is public, so the flag also turns away
    // other callers while a request is running.
    if (m_seeding)
        co_return;
    // Set before the first co_await: once the coroutine is suspended, another call can come in and
    // must already find the flag.
    m_seeding = true;
    m_seedButton->setEnabled(false);
    m_seedButton->setText(QStringLiteral("جارٍ الزرع…"));
    auto seeding = writeThenShow(this, m_state.api().seedWhatsappTemplates(), [this] { refresh(); });
    co_await std::move(seeding);
    // Reached after the write has finished; undoes the three changes made above so that seeding
    // can be started again.
    m_seeding = false;
    m_seedButton->setEnabled(true);
    m_seedButton->setText(QStringLiteral("زرع الافتراضية"));
}
