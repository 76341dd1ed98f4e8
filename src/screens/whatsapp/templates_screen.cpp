#include "screens/whatsapp/templates_screen.h"

#include "data/api_client.h"
#include "screens/accounting/accounting_parts.h"
#include "screens/screen_requests.h"
#include "screens/settings/settings_parts.h"
#include "screens/whatsapp/whatsapp_parts.h"
#include "services/whatsapp.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

using settings_parts::fieldLabel;
using settings_parts::mutedLabel;
using settings_parts::plainLabel;
using whatsapp_parts::addField;

namespace {

class FieldsScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() + QSize(0, 2) : QScrollArea::sizeHint(); }
};

// Adds or changes one template. The sample values only feed the preview and are never sent. The
// sample fields are made again only when the set of variables changes, so typing in the body never
// takes the focus or the typed samples away.
class TemplateDialog : public QWidget
{
public:
    explicit TemplateDialog(const std::optional<QJsonObject> &existing) : m_start(whatsapp::templateFieldsOf(existing))
    {
        setObjectName(QStringLiteral("templateDialog"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(12);
        outer->addWidget(plainLabel(
            existing ? QStringLiteral("تعديل القالب") : QStringLiteral("قالب جديد"), 17, QFont::ExtraBold, this));

        auto *scroll = new FieldsScroll(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *fields = new QWidget;
        auto *column = new QVBoxLayout(fields);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);

        m_name = addField(column, QStringLiteral("nameField"), QStringLiteral("الاسم (a-z, 0-9, _ فقط)"));
        m_name->setText(m_start.name);
        column->addWidget(fieldLabel(QStringLiteral("النصّ — استخدم {{name}} للمتغيّرات"), fields));
        m_body = new QPlainTextEdit(fields);
        m_body->setObjectName(QStringLiteral("bodyField"));
        m_body->setAccessibleName(QStringLiteral("النصّ"));
        m_body->setPlainText(m_start.body);
        m_body->setTabChangesFocus(true);
        m_body->setFixedHeight(m_body->fontMetrics().lineSpacing() * 5 + 18);
        column->addWidget(m_body);

        m_varsBox = new QWidget(fields);
        m_varsBox->setObjectName(QStringLiteral("varsBox"));
        auto *varsColumn = new QVBoxLayout(m_varsBox);
        varsColumn->setContentsMargins(0, 4, 0, 4);
        varsColumn->setSpacing(6);
        m_varsLine = mutedLabel(QString(), 12, m_varsBox);
        m_varsLine->setObjectName(QStringLiteral("varsLine"));
        m_varsLine->setWordWrap(true);
        varsColumn->addWidget(m_varsLine);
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
        m_language = new QLineEdit(m_start.language, fields);
        m_language->setObjectName(QStringLiteral("languageField"));
        m_language->setAccessibleName(QStringLiteral("اللغة"));
        m_language->setLayoutDirection(Qt::LeftToRight);
        left->addWidget(m_language);
        right->addWidget(fieldLabel(QStringLiteral("اسم الملف (وسائط)"), fields));
        m_fileName = new QLineEdit(m_start.fileName, fields);
        m_fileName->setObjectName(QStringLiteral("fileNameField"));
        m_fileName->setAccessibleName(QStringLiteral("اسم الملف (وسائط)"));
        m_fileName->setLayoutDirection(Qt::LeftToRight);
        right->addWidget(m_fileName);
        m_mediaUrl = addField(column, QStringLiteral("mediaUrlField"),
            QStringLiteral("رابط الوسائط الافتراضي (اختياري)"), QStringLiteral("https://"), true);
        m_mediaUrl->setText(m_start.mediaUrl);
        column->addStretch(1);
        scroll->setWidget(fields);
        outer->addWidget(scroll, 1);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto *cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this); }, UxButtonVariant::ghost, UxButtonSize::md,
            UxIcon::None, false, false, this);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto *save = new UxButton(
            QStringLiteral("حفظ"), [this] { this->save(); }, UxButtonVariant::cta, UxButtonSize::md, UxIcon::Check,
            false, false, this);
        save->setObjectName(QStringLiteral("saveButton"));
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        outer->addLayout(buttons);

        connect(m_body, &QPlainTextEdit::textChanged, this, [this] { bodyChanged(); });
        bodyChanged();
        setFocusProxy(m_name);
    }

private:
    void bodyChanged()
    {
        const QString body = m_body->toPlainText();
        const QStringList vars = whatsapp::detectTemplateVars(body);
        if (vars != m_vars) {
            m_vars = vars;
            rebuildSamples();
        }
        m_varsBox->setVisible(!vars.isEmpty());
        m_preview->setText(whatsapp::renderTemplatePreview(body, m_samples));
    }

    void rebuildSamples()
    {
        QStringList shown;
        for (const QString &name : m_vars)
            shown << QStringLiteral("{{") + name + QStringLiteral("}}");
        m_varsLine->setText(QStringLiteral("المتغيّرات: ") + shown.join(QStringLiteral("، ")));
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
            connect(field, &QLineEdit::textChanged, this, [this, name](const QString &text) {
                m_samples.insert(name, text);
                m_preview->setText(whatsapp::renderTemplatePreview(m_body->toPlainText(), m_samples));
            });
            auto *label = new QLabel(name, m_samplesHost);
            label->setTextFormat(Qt::PlainText);
            label->setMinimumWidth(80);
            auto *holder = new QWidget(m_samplesHost);
            auto *holderRow = new QHBoxLayout(holder);
            holderRow->setContentsMargins(0, 0, 0, 0);
            holderRow->addWidget(label);
            holderRow->addWidget(field, 1);
            m_samplesLayout->addWidget(holder);
        }
    }

    void save()
    {
        whatsapp::TemplateFields fields = m_start;
        fields.name = m_name->text();
        fields.body = m_body->toPlainText();
        fields.language = m_language->text();
        fields.mediaUrl = m_mediaUrl->text();
        fields.fileName = m_fileName->text();
        const std::optional<QJsonObject> body = whatsapp::readTemplate(fields);
        if (!body)
            return;
        RootNavigator::close(this, QVariant::fromValue(*body));
    }

    whatsapp::TemplateFields m_start;
    QStringList m_vars;
    QMap<QString, QString> m_samples;
    QLineEdit *m_name;
    QPlainTextEdit *m_body;
    QWidget *m_varsBox;
    QLabel *m_varsLine;
    QWidget *m_samplesHost;
    QVBoxLayout *m_samplesLayout;
    QLabel *m_preview;
    QLineEdit *m_language;
    QLineEdit *m_fileName;
    QLineEdit *m_mediaUrl;
};

} // namespace

WhatsappTemplatesScreen::WhatsappTemplatesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("whatsappTemplates"));
    ApiClient *api = &state.api();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = QStringLiteral("wa-templates-0");
    options.load = [api] { return api->listWhatsappTemplates(); };
    options.builder = [this](const QList<QJsonObject> &templates, AsyncView<QList<QJsonObject>>::Reload reload) {
        return buildContent(templates, std::move(reload));
    };
    m_view = new AsyncView<QList<QJsonObject>>(state, options);
    m_view->setObjectName(QStringLiteral("templatesView"));

    QPointer<WhatsappTemplatesScreen> self(this);
    m_addButton = new UxButton(
        QStringLiteral("قالب جديد"),
        [self] {
            if (self)
                spawn(self->addOrEdit(std::nullopt), QStringLiteral("add whatsapp template"));
        },
        UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Add, false, false);
    m_addButton->setObjectName(QStringLiteral("addTemplateButton"));
    m_seedButton = new settings_parts::IconButton(
        QStringLiteral("زرع الافتراضية"), QStringLiteral("auto_awesome"), QStringLiteral("text"));
    m_seedButton->setObjectName(QStringLiteral("seedButton"));
    // The bar is navy in both looks.
    m_seedButton->setStyleSheet(QStringLiteral("QPushButton { color: white; }"));
    connect(m_seedButton, &QPushButton::clicked, this, [self] {
        if (self)
            spawn(self->seed(), QStringLiteral("seed whatsapp templates"));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new whatsapp_parts::PageFrame(title(), m_view, { m_seedButton }, m_addButton));
}

void WhatsappTemplatesScreen::refresh()
{
    ++m_reloadKey;
    m_view->setKey(QStringLiteral("wa-templates-") + QString::number(m_reloadKey));
}

QWidget *WhatsappTemplatesScreen::buildContent(const QList<QJsonObject> &templates, std::function<void()> reload)
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = accounting_parts::pageColumn(&column, 760, 96);
    scroll->setObjectName(QStringLiteral("templatesList"));
    column->setSpacing(8);
    if (templates.isEmpty()) {
        column->addSpacing(64);
        auto *empty = new EmptyState(QStringLiteral("لا يوجد قالب بعد. أضِف قالباً أو ازرع الافتراضية."), UxIcon::Edit);
        empty->setObjectName(QStringLiteral("templatesEmpty"));
        column->addWidget(empty);
    }
    for (const QJsonObject &tpl : templates)
        column->addWidget(templateCard(tpl));
    column->addStretch(1);
    new accounting_parts::PullToRefresh(scroll, std::move(reload));
    return scroll;
}

QWidget *WhatsappTemplatesScreen::templateCard(const QJsonObject &tpl)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    const QJsonValue name = tpl.value(QStringLiteral("name"));
    QLabel *title = plainLabel(name.isString() ? name.toString() : QStringLiteral("—"), 15, QFont::Bold, content);
    title->setObjectName(QStringLiteral("templateName"));
    title->setAlignment(settings_parts::startAlignment(this) | Qt::AlignVCenter);
    texts->addWidget(title);
    const QJsonValue bodyValue = tpl.value(QStringLiteral("body"));
    // Two lines at most: the first line and, cut with an ellipsis, the rest.
    QString body = bodyValue.isString() ? bodyValue.toString() : QString();
    auto *bodyLabel = mutedLabel(QString(), 12, content);
    bodyLabel->setObjectName(QStringLiteral("templateBody"));
    bodyLabel->setWordWrap(true);
    bodyLabel->setMaximumHeight(bodyLabel->fontMetrics().lineSpacing() * 2 + 2);
    const QString flat = body.simplified();
    bodyLabel->setText(flat.size() > 160 ? flat.left(159) + QStringLiteral("…") : flat);
    texts->addWidget(bodyLabel);
    QLabel *meta = mutedLabel(whatsapp::templateSummary(tpl), 11, content);
    meta->setObjectName(QStringLiteral("templateMeta"));
    meta->setAlignment(settings_parts::startAlignment(this) | Qt::AlignVCenter);
    texts->addWidget(meta);
    row->addLayout(texts, 1);

    QPointer<WhatsappTemplatesScreen> self(this);
    auto *remove = new UxButton(
        QString(),
        [self, tpl] {
            if (self)
                spawn(self->remove(tpl), QStringLiteral("delete whatsapp template"));
        },
        UxButtonVariant::danger, UxButtonSize::sm, UxIcon::Delete, false, false, content);
    remove->setObjectName(QStringLiteral("deleteTemplate"));
    remove->setToolTip(QStringLiteral("حذف"));
    remove->setAccessibleName(QStringLiteral("حذف"));
    row->addWidget(remove, 0, Qt::AlignVCenter);

    auto *card = new UxCard(content, QMargins(16, 12, 16, 12), std::nullopt, std::nullopt, false, [self, tpl] {
        if (self)
            spawn(self->addOrEdit(tpl), QStringLiteral("edit whatsapp template"));
    });
    card->setObjectName(QStringLiteral("templateCard"));
    return card;
}

QCoro::Task<> WhatsappTemplatesScreen::addOrEdit(std::optional<QJsonObject> existing)
{
    QPointer<WhatsappTemplatesScreen> self(this);
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto dialog = awaitRoute<QJsonObject>(
        navigator->showDialog(new TemplateDialog(existing), OverlayOptions { true, 420, 0.92 }));
    const std::optional<QJsonObject> body = co_await std::move(dialog);
    if (!self || !body)
        co_return;
    auto sending = sendOrSayFailure(this, m_state.api().saveWhatsappTemplate(*body));
    if (co_await std::move(sending) && self)
        refresh();
}

QCoro::Task<> WhatsappTemplatesScreen::remove(QJsonObject tpl)
{
    QPointer<WhatsappTemplatesScreen> self(this);
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const QJsonValue name = tpl.value(QStringLiteral("name"));
    auto confirm = awaitRoute<bool>(
        navigator->showDialog(new accounting_parts::ConfirmDialog(QStringLiteral("حذف القالب"),
                                  QStringLiteral("سيُحذف «") + (name.isString() ? name.toString() : QString())
                                      + QStringLiteral("» نهائياً. متابعة؟"),
                                  QStringLiteral("حذف")),
            OverlayOptions { true, 420, 0.9 }));
    const std::optional<bool> yes = co_await std::move(confirm);
    if (!self || !yes.value_or(false))
        co_return;
    auto sending
        = sendOrSayFailure(this, m_state.api().deleteWhatsappTemplate(tpl.value(QStringLiteral("id")).toString()));
    if (co_await std::move(sending) && self)
        refresh();
}

QCoro::Task<> WhatsappTemplatesScreen::seed()
{
    if (m_seeding)
        co_return;
    QPointer<WhatsappTemplatesScreen> self(this);
    m_seeding = true;
    m_seedButton->setEnabled(false);
    m_seedButton->setText(QStringLiteral("جارٍ الزرع…"));
    bool ok = true;
    QString failure;
    try {
        auto request = m_state.api().seedWhatsappTemplates();
        co_await std::move(request);
    } catch (...) {
        ok = false;
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_seeding = false;
    m_seedButton->setEnabled(true);
    m_seedButton->setText(QStringLiteral("زرع الافتراضية"));
    if (ok)
        refresh();
    else
        settings_parts::showBar(this, QStringLiteral("فشل: ") + failure);
}
