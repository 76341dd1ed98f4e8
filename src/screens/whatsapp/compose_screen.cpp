/*
 * Writes a WhatsApp message to one number or to many and shows what became of each. AsyncView
 * loads the providers and templates, and buildForm() makes the widgets from them. Edits and
 * choices end in refreshSend(), which decides whether the button may be pressed. send() gathers
 * the fields with form(), has checkCompose() turn them into a request or an error, and awaits the
 * answer, which showResults() hands to ResultCards for painting. A request the server holds
 * without having given its results stays in m_held, so that the same one is not sent twice.
 */
#include "screens/whatsapp/compose_screen.h"

#include "data/api_client.h"
#include "screens/whatsapp/whatsapp_parts.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextCursor>

using namespace kit;

using whatsapp::kMaxTextLength;

namespace {

// One of the three kinds of message: navy with a gold icon when chosen.
class ModeTile : public QAbstractButton
{
public:
    ModeTile(const QString &label, const QString &icon, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return { 96, 68 }; }
    QSize minimumSizeHint() const override { return { 64, 68 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One pixel in on each side: a pen is drawn centred on the path, so the 2 pixel focus ring
        // reaches 1 pixel outside the box and would otherwise be clipped.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool on = isChecked();
        // Gold rim on the chosen tile: navy alone would sink into the dark look's background.
        painter.setPen(on ? QPen(QColor::fromRgba(UxColors::gold), 1.5) : QPen(uxLine(), 1));
        painter.setBrush(on ? QColor::fromRgba(UxColors::navy) : uxOpacity(uxOnSurface(), 0.03));
        painter.drawRoundedRect(box, 12, 12);
        const QColor ink = on ? QColor::fromRgba(UxColors::gold) : uxMutedText();
        Icons::icon(m_icon, ink, 24).paint(&painter, QRect(width() / 2 - 12, 10, 24, 24));
        painter.setFont(uxFont(13, QFont::Bold));
        painter.setPen(on ? QColor(Qt::white) : uxOnSurface());
        painter.drawText(QRect(0, 38, width(), 22), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(QColor::fromRgba(UxColors::gold), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 12, 12);
        }
    }

private:
    QString m_icon;
};

QCoro::Task<whatsapp::ComposeLists> loadLists(ApiClient *api)
{
    // Both requests are on their way before the first is awaited.
    auto configs = api->listWhatsappConfigs();
    auto templates = api->listWhatsappTemplates();
    whatsapp::ComposeLists lists;
    // A failure of either request leaves as an exception, so the form is built from both lists or
    // not at all.
    lists.configs = co_await std::move(configs);
    lists.templates = co_await std::move(templates);
    co_return lists;
}

// A missing key and a value that is not a string, such as a number or null, both give an empty
// text, so callers need only test isEmpty().
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QPlainTextEdit *textBox(const QString &name, QWidget *parent, bool leftToRight)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setTabChangesFocus(true);
    if (leftToRight)
        box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

void setLines(QPlainTextEdit *box, int lines)
{
    box->setFixedHeight(box->fontMetrics().lineSpacing() * lines + 18);
}

} // namespace

// The results of a send, one card each: the number at the start, the outcome below it in green or red.
// A bulk send has up to 500 of them, so they are painted rather than built from widgets (500 cards of
// wrapped labels take seconds to lay out), and only the cards in view are drawn.
class ResultCards : public QWidget
{
public:
    struct Card {
        QString recipient;
        QString outcome;
        bool ok;
    };

    explicit ResultCards(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("resultCards"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The reset of m_heightsFor is essential: measure() returns at once for a width it has done,
    // and m_tops would keep the old list's positions and length while painting indexes it by the
    // new one.
    void setCards(QList<Card> cards)
    {
        m_cards = std::move(cards);
        m_heightsFor = -1;
        updateGeometry();
        update();
    }
    const QList<Card> &cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    // m_tops ends with the position after the last card, which includes one gap too many. Two
    // cards 60 high give tops 0, 66 and 132, and a height of 132 - 6 = 126.
    int heightForWidth(int width) const override
    {
        measure(width);
        return m_tops.isEmpty() ? 0 : m_tops.last() - kGap;
    }
    QSize sizeHint() const override { return { 320, heightForWidth(std::max(width(), 320)) }; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The cache holds one width only, and a layout may have asked heightForWidth() about
        // another since the last paint.
        measure(width());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Qt::Alignment start = kit::startAlignment(this);
        const int textWidth = width() - kPadding.left() - kPadding.right();
        // The first card reaching into the exposed area, found by halving.
        int i = int(std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, event->rect().top()) - m_tops.cbegin()) - 1;
        // The search gives the first top beyond the exposed edge, and one back is the card that
        // edge falls in: with tops 0, 66, 132 and 198 and an edge at 70 it finds 132 and steps
        // back to index 1. The end marker is left out of the search. With no cards it gives -1,
        // which is raised to 0 and ends the loop at once.
        for (i = std::max(0, i); i < m_cards.size() && m_tops[i] < event->rect().bottom(); ++i) {
            const Card &card = m_cards[i];
            // The half pixel puts the 1 pixel outline on whole pixels. For tops 66 and 132 the box
            // starts at 66.5 and is 66 - 6 - 1 = 59 high, ending at 125.5, with the gap below it.
            const QRectF box(0.5, m_tops[i] + 0.5, width() - 1, m_tops[i + 1] - m_tops[i] - kGap - 1);
            painter.setPen(QPen(uxLine(), 1));
            painter.setBrush(uxSurface());
            painter.drawRoundedRect(box, kRadius, kRadius);
            // The steps down from here, padding, recipient, line gap, outcome, bottom padding,
            // have to add up to what measure() counts in fixed and lines, or texts would be cut
            // off or overlap.
            int y = m_tops[i] + kPadding.top();
            painter.setFont(recipientFont());
            painter.setPen(uxOnSurface());
            const int recipientHeight = QFontMetrics(recipientFont()).height();
            painter.drawText(QRect(kPadding.left(), y, textWidth, recipientHeight),
                int(start | Qt::AlignVCenter | Qt::TextSingleLine), card.recipient);
            y += recipientHeight + kLineGap;
            painter.setFont(outcomeFont());
            painter.setPen(QColor::fromRgba(card.ok ? UxColors::green : UxColors::red));
            painter.drawText(QRect(kPadding.left(), y, textWidth, m_tops[i + 1] - kGap - kPadding.bottom() - y),
                int(start | Qt::AlignTop | Qt::TextWordWrap), card.outcome);
        }
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        update();
    }
    // The cache is keyed by the width alone, so a change of font at the same width has to clear it
    // explicitly.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
            m_heightsFor = -1;
            updateGeometry();
        }
    }

private:
    static constexpr QMargins kPadding { 14, 10, 14, 10 };
    static constexpr int kGap = 6; // between cards
    static constexpr int kLineGap = 2;
    static constexpr qreal kRadius = 20;

    static QFont recipientFont() { return uxFont(14, QFont::DemiBold); }
    static QFont outcomeFont() { return uxFont(13, QFont::Bold); }

    // Each card's top at this width, and one past the last; an outcome that fits takes one line.
    void measure(int width) const
    {
        if (width == m_heightsFor)
            return;
        m_heightsFor = width;
        // At a width of 320 this is 320 - 28 = 292. The floor of 40 keeps the wrapping from being
        // asked for a zero or negative width.
        const int textWidth = std::max(40, width - kPadding.left() - kPadding.right());
        const QFontMetrics outcome(outcomeFont());
        const int fixed = kPadding.top() + QFontMetrics(recipientFont()).height() + kLineGap + kPadding.bottom();
        // One entry more than there are cards, so that m_tops[i + 1] is there for the last card
        // too.
        m_tops.resize(m_cards.size() + 1);
        int top = 0;
        for (int i = 0; i < m_cards.size(); ++i) {
            m_tops[i] = top;
            const QString &text = m_cards[i].outcome;
            // Despite its name this is a height in pixels. The cheap width test settles the texts
            // that fit; only longer ones pay for a wrapped layout, in a rectangle 1 << 20 pixels
            // tall so that its height sets no bound.
            const int lines = outcome.horizontalAdvance(text) <= textWidth
                ? outcome.height()
                : outcome.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, text).height();
            top += fixed + lines + kGap;
        }
        m_tops[m_cards.size()] = top;
    }

    QList<Card> m_cards;
    mutable QList<int> m_tops;
    mutable int m_heightsFor = -1;
};

WhatsappComposeScreen::WhatsappComposeScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("whatsappCompose"));
    ApiClient *api = &state.api();
    AsyncView<whatsapp::ComposeLists>::Options options;
    options.key = QStringLiteral("wa-compose");
    options.load = [api] { return loadLists(api); };
    options.builder = [this](const whatsapp::ComposeLists &lists, AsyncView<whatsapp::ComposeLists>::Reload) {
        return buildForm(lists);
    };
    m_view = new AsyncView<whatsapp::ComposeLists>(state, options);
    m_view->setObjectName(QStringLiteral("composeView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new whatsapp_parts::PageFrame(title(), m_view));
}

WhatsappComposeScreen::~WhatsappComposeScreen() = default;

QWidget *WhatsappComposeScreen::buildForm(const whatsapp::ComposeLists &lists)
{
    // Kept because chooseTemplate() looks up the body in it and refreshSend() asks whether there
    // is a provider.
    m_lists = lists;
    QVBoxLayout *page = nullptr;
    QScrollArea *scroll = pulled_pages::pageColumn(&page, 760, 32);
    scroll->setObjectName(QStringLiteral("composeForm"));
    page->setSpacing(12);
    QWidget *host = page->parentWidget();

    if (lists.configs.isEmpty()) {
        QLabel *warning = plainLabel(QStringLiteral("لا يوجد مزوّد — أضِف واحداً من «المزوّدون»."), 14, QFont::Bold, host);
        warning->setObjectName(QStringLiteral("noProviderText"));
        warning->setWordWrap(true);
        const QColor red = QColor::fromRgba(UxColors::red);
        auto *card = new UxCard(warning, QMargins(16, 12, 16, 12), uxOpacity(red, 0.12), red);
        card->setObjectName(QStringLiteral("noProviderCard"));
        page->addWidget(card);
    }

    auto *form = new QWidget;
    auto *column = bareColumn(form, 8);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    tiles->addWidget(modeTile(QStringLiteral("text"), QStringLiteral("نصّ"), QStringLiteral("chat")), 1);
    tiles->addWidget(modeTile(QStringLiteral("media"), QStringLiteral("وسائط"), QStringLiteral("image")), 1);
    tiles->addWidget(modeTile(QStringLiteral("template"), QStringLiteral("قالب"), QStringLiteral("article")), 1);
    column->addLayout(tiles);

    auto *bulk
        = new kit::SwitchField("bulkSwitch", QStringLiteral("إرسال مجمَّع (حتى 500 رقم)"), form, kit::SwitchLook::plain);
    bulk->layout()->setSpacing(8);
    m_bulkSwitch = bulk->toggle();
    connect(m_bulkSwitch, &QAbstractButton::toggled, this, [this](bool on) { setBulk(on); });
    column->addWidget(bulk);

    column->addWidget(providerField(form, lists));

    m_recipients = textBox(QStringLiteral("recipientsField"), nullptr, true);
    m_recipients->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    connect(m_recipients, &QPlainTextEdit::textChanged, this, [this] { recipientsChanged(); });
    m_recipientsField = new kit::Field(QString(), m_recipients, form);
    m_recipientsField->layout()->setSpacing(8);
    m_recipientsField->hintLine()->setObjectName(QStringLiteral("countLine"));
    m_recipientsField->hintLine()->setWordWrap(false);
    column->addWidget(m_recipientsField);

    buildModeFields(form, column, lists);

    m_errorLine = whatsapp_parts::errorLine(QStringLiteral("composeError"), form);
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    m_noteLine = plainLabel(QString(), 12, QFont::Normal, form, { .role = "muted", .wrap = true });
    m_noteLine->setObjectName(QStringLiteral("composeNote"));
    m_noteLine->hide();
    column->addWidget(m_noteLine);
    m_sendButton = UxButton::cta(
        QStringLiteral("إرسال"), [this] { spawn(send(), QStringLiteral("whatsapp send")); }, UxIcon::None, true, false,
        form);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setEnabled(!lists.configs.isEmpty());
    column->addWidget(m_sendButton);

    auto *card = new UxCard(form, QMargins(16, 16, 16, 16));
    card->setObjectName(QStringLiteral("composeCard"));
    page->addWidget(card);

    m_resultsBox = new QWidget(host);
    m_resultsBox->setObjectName(QStringLiteral("resultsBox"));
    auto *results = bareColumn(m_resultsBox, 6);
    results->addWidget(plainLabel(QStringLiteral("النتائج"), 16, QFont::ExtraBold, m_resultsBox));
    m_resultCards = new ResultCards(m_resultsBox);
    results->addWidget(m_resultCards);
    m_resultsBox->hide();
    page->addWidget(m_resultsBox);
    page->addStretch(1);

    // These come last: they set captions and heights and, through recipientsChanged() and
    // messageChanged(), reach the fields, the counter and the send button, which all have to exist
    // by then.
    setBulk(false);
    setMode(m_mode);
    return scroll;
}

QWidget *WhatsappComposeScreen::providerField(QWidget *form, const whatsapp::ComposeLists &lists)
{
    auto *providerBox = new DropDown;
    providerBox->setObjectName(QStringLiteral("providerBox"));
    providerBox->setAccessibleName(QStringLiteral("المزوّد"));
    // The invalid QVariant marks the entry for no choice: index 0 gives no m_configId, index 1 the
    // id of the first provider in the list.
    providerBox->addItem(QStringLiteral("— الافتراضي —"), QVariant());
    for (const QJsonObject &config : lists.configs) {
        const bool isDefault = config.value(QStringLiteral("isDefault")).toBool(false);
        providerBox->addItem(
            textOf(config, "name") + (isDefault ? QStringLiteral(" (افتراضي)") : QString()), textOf(config, "id"));
    }
    // Connected after the entries are in: adding the first one to an empty combo box moves its
    // index from -1 to 0, which would call this too early.
    connect(providerBox, &QComboBox::currentIndexChanged, this, [this, providerBox](int index) {
        const QVariant id = providerBox->itemData(index);
        m_configId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        refreshSend();
    });
    auto *providers = new kit::Field(QStringLiteral("المزوّد (اختياري — الافتراضي عند الترك)"), providerBox, form);
    providers->layout()->setSpacing(8);
    return providers;
}

// The fields of the kinds, laid out by layOutModeFields(); the shared ones keep their text when the kind
// changes.
void WhatsappComposeScreen::buildModeFields(QWidget *form, QVBoxLayout *column, const whatsapp::ComposeLists &lists)
{
    const auto modeField = [form](QWidget *editor, const QString &label) {
        auto *field = new kit::Field(label, editor, form);
        field->layout()->setSpacing(6);
        return field;
    };
    m_mediaLink = kit::lineEdit("mediaLinkField", QString(), kit::TextKind::latin, nullptr);
    m_mediaLink->setAccessibleName(QString());
    m_linkField = modeField(m_mediaLink, QString());
    m_fileName = kit::lineEdit("fileNameField", QStringLiteral("اسم الملف (اختياري)"), kit::TextKind::plain, nullptr);
    m_fileField = modeField(m_fileName, QStringLiteral("اسم الملف (اختياري)"));
    for (QLineEdit *field : { m_mediaLink, m_fileName })
        connect(field, &QLineEdit::textChanged, this, [this] { refreshSend(); });
    m_message = textBox(QStringLiteral("messageField"), nullptr, false);
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] { messageChanged(); });
    m_messageField = modeField(m_message, QString());
    m_counter = m_messageField->hintLine();
    m_counter->setObjectName(QStringLiteral("messageCounter"));
    m_counter->setFont(uxFont(11));
    m_counter->setWordWrap(false);
    m_counter->setAlignment(kit::endAlignment(this) | Qt::AlignVCenter);
    m_templateBox = new DropDown;
    m_templateBox->setObjectName(QStringLiteral("templateBox"));
    m_templateBox->setAccessibleName(QStringLiteral("القالب"));
    m_templateBox->addItem(QStringLiteral("— اختر —"), QVariant());
    for (const QJsonObject &tpl : lists.templates) {
        const QString name = textOf(tpl, "name");
        m_templateBox->addItem(name.isEmpty() ? QStringLiteral("—") : name, textOf(tpl, "id"));
    }
    connect(m_templateBox, &QComboBox::currentIndexChanged, this, [this](int index) { chooseTemplate(index); });
    m_templateField = modeField(m_templateBox, QStringLiteral("القالب"));
    m_varsBox = new QWidget(form);
    m_varsBox->setObjectName(QStringLiteral("varsBox"));
    new QVBoxLayout(m_varsBox);
    m_varsBox->layout()->setContentsMargins(0, 0, 0, 0);
    m_varsBox->layout()->setSpacing(4);
    // A layout of its own inside the column, so that layOutModeFields() can empty and refill it
    // without disturbing the widgets above and below.
    m_modeFields = new QVBoxLayout;
    m_modeFields->setSpacing(6);
    column->addLayout(m_modeFields);
}

QWidget *WhatsappComposeScreen::modeTile(const QString &mode, const QString &label, const QString &icon)
{
    auto *tile = new ModeTile(label, icon, nullptr);
    tile->setObjectName(QStringLiteral("mode-") + mode);
    tile->setProperty("mode", mode);
    // clicked and not toggled: setMode() itself checks and unchecks tiles, which emits toggled but
    // not clicked, so it does not call itself.
    connect(tile, &QAbstractButton::clicked, this, [this, mode] { setMode(mode); });
    m_tiles << tile;
    return tile;
}

void WhatsappComposeScreen::setMode(const QString &mode)
{
    m_mode = mode;
    // Each tile is set, the chosen one too: a click on a tile that is already checked has just
    // unchecked it, and this checks it again.
    for (QWidget *tile : m_tiles)
        static_cast<QAbstractButton *>(tile)->setChecked(tile->property("mode").toString() == mode);
    layOutModeFields();
}

// One number gets a single line without wrapping or scroll bar, a list gets four lines with both.
// It ends in recipientsChanged() because the count line depends on m_bulk as well as on the text.
void WhatsappComposeScreen::setBulk(bool bulk)
{
    m_bulk = bulk;
    m_recipientsField->caption()->setText(
        bulk ? QStringLiteral("الأرقام (مفصولة بفاصلة/سطر، E.164)") : QStringLiteral("الرقم (E.164)"));
    m_recipients->setAccessibleName(m_recipientsField->caption()->text());
    m_recipients->setPlaceholderText(
        uxLtr(bulk ? QStringLiteral("+963990000001, +963990000002") : QStringLiteral("+963990000000")));
    setLines(m_recipients, bulk ? 4 : 1);
    m_recipients->setLineWrapMode(bulk ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_recipients->setVerticalScrollBarPolicy(bulk ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    recipientsChanged();
}

// Deleting the layout items leaves their widgets alive, as a QLayoutItem does not own its widget.
// All five fields are then hidden and those of the kind are added again: a template shows its box,
// its variables and the link, in that order.
void WhatsappComposeScreen::layOutModeFields()
{
    // The same widgets are put in the order of the kind; none is made again, so nothing typed is lost.
    while (QLayoutItem *item = m_modeFields->takeAt(0))
        delete item;
    const QList<QWidget *> all { m_linkField, m_fileField, m_messageField, m_templateField, m_varsBox };
    for (QWidget *w : all)
        w->hide();
    QList<QWidget *> shown;
    QLabel *link = m_linkField->caption();
    QLabel *message = m_messageField->caption();
    if (m_mode == QLatin1String("media")) {
        link->setText(QStringLiteral("رابط الوسائط"));
        message->setText(QStringLiteral("كابشن (اختياري)"));
        setLines(m_message, 3);
        shown = { m_linkField, m_fileField, m_messageField };
    } else if (m_mode == QLatin1String("template")) {
        link->setText(QStringLiteral("رابط وسائط (اختياري — يتجاوز افتراضي القالب)"));
        shown = { m_templateField, m_varsBox, m_linkField };
    } else {
        message->setText(QStringLiteral("النصّ"));
        setLines(m_message, 5);
        shown = { m_messageField };
    }
    m_counter->setVisible(m_mode == QLatin1String("text"));
    m_mediaLink->setAccessibleName(link->text());
    m_message->setAccessibleName(message->text());
    for (QWidget *w : shown) {
        m_modeFields->addWidget(w);
        w->show();
    }
    // The loop above has shown m_varsBox whenever the kind is template; this takes it away again
    // when it holds no input fields.
    m_varsBox->setVisible(m_mode == QLatin1String("template") && !m_varsBox->findChildren<QLineEdit *>().isEmpty());
    // The kind has just changed, so a long caption typed under media, not cut so far, is brought
    // to the limit when the text kind is chosen.
    messageChanged();
}

void WhatsappComposeScreen::chooseTemplate(int index)
{
    const QVariant id = m_templateBox->itemData(index);
    m_templateId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    // Values typed for the previous template are dropped, even for a variable of the same name in
    // the new one.
    m_vars.clear();
    QLayout *layout = m_varsBox->layout();
    // Here the widgets go as well as the items, unlike in layOutModeFields(): the rows belong to
    // the previous template's variables.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QString body;
    for (const QJsonObject &tpl : m_lists.templates) {
        if (m_templateId && textOf(tpl, "id") == *m_templateId)
            body = textOf(tpl, "body");
    }
    const QStringList names = whatsapp::detectTemplateVars(body);
    if (!names.isEmpty()) {
        layout->addWidget(mutedLabel(QStringLiteral("قيم المتغيّرات:"), 12, m_varsBox));
        for (const QString &name : names) {
            auto *holder = new QWidget(m_varsBox);
            auto *row = bareRow(holder, 8);
            auto *label = new QLabel(QStringLiteral("{{") + name + QStringLiteral("}}"), holder);
            // The name comes out of the template's text, and a QLabel left to itself would read
            // something like markup in it as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setFixedWidth(120);
            row->addWidget(label);
            auto *field = new QLineEdit(holder);
            field->setObjectName(QStringLiteral("var-") + name);
            field->setAccessibleName(label->text());
            // name is captured by value, since the loop variable is gone by the time something is
            // typed. A field never touched has no entry in m_vars; one typed in and emptied has an
            // empty entry.
            connect(field, &QLineEdit::textChanged, this, [this, name](const QString &text) {
                m_vars.insert(name, text);
                refreshSend();
            });
            row->addWidget(field, 1);
            layout->addWidget(holder);
        }
    }
    m_varsBox->setVisible(m_mode == QLatin1String("template") && !names.isEmpty());
    refreshSend();
}

void WhatsappComposeScreen::recipientsChanged()
{
    const QString text = m_recipients->toPlainText();
    const bool show = m_bulk && !text.isEmpty();
    QLabel *countLine = m_recipientsField->hintLine();
    countLine->setVisible(show);
    if (show)
        countLine->setText(whatsapp::recipientsCountLine(whatsapp::parseRecipients(text)));
    refreshSend();
}

void WhatsappComposeScreen::messageChanged()
{
    // QPlainTextEdit takes any length: the text mode's limit is kept here, as the text is typed or pasted.
    if (m_mode == QLatin1String("text") && !m_trimming && m_message->toPlainText().size() > kMaxTextLength) {
        // setPlainText() emits textChanged and so calls this method again; the flag keeps that
        // inner call from trimming, and it only updates the counter and the button.
        m_trimming = true;
        QTextCursor cursor = m_message->textCursor();
        // setPlainText() puts the cursor at the start, so the place is saved first, and held
        // within the limit because the text beyond it is cut off. Text pasted into the middle
        // pushes the end over the limit, and it is the end that goes.
        const int position = std::min(cursor.position(), kMaxTextLength);
        m_message->setPlainText(m_message->toPlainText().left(kMaxTextLength));
        cursor = m_message->textCursor();
        cursor.setPosition(position);
        m_message->setTextCursor(cursor);
        m_trimming = false;
    }
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two, here and in
    // the limit above.
    m_counter->setText(
        QString::number(m_message->toPlainText().size()) + QStringLiteral("/") + QString::number(kMaxTextLength));
    refreshSend();
}

void WhatsappComposeScreen::showError(const QString &text)
{
    m_error = text;
    m_errorLine->setText(text);
    m_errorLine->setVisible(!text.isEmpty());
}

void WhatsappComposeScreen::showNote(const QString &text)
{
    m_note = text;
    m_noteLine->setText(text);
    m_noteLine->setVisible(!text.isEmpty());
}

// Compares the request the form would give now with the one held, not the fields themselves.
// Adding a letter to a held text frees the button and deleting it blocks it again, because only
// send() clears m_held.
bool WhatsappComposeScreen::sentAlready() const
{
    if (!m_held || !m_recipients)
        return false;
    const whatsapp::ComposeCheck check = whatsapp::checkCompose(form());
    return check.request && check.request->kind == m_held->kind && check.request->body == m_held->body;
}

void WhatsappComposeScreen::refreshSend()
{
    if (m_sendButton)
        m_sendButton->setEnabled(!m_sending && !m_lists.configs.isEmpty() && !sentAlready());
}

void WhatsappComposeScreen::showResults()
{
    m_resultsBox->setVisible(!m_results.isEmpty());
    QList<ResultCards::Card> cards;
    cards.reserve(m_results.size());
    for (const QJsonObject &result : m_results) {
        const QString recipient = textOf(result, "recipient");
        // Only a success of true counts: a result without the key, or with another type, is shown
        // as failed.
        const bool ok = result.value(QStringLiteral("success")).toBool(false);
        const QString ref = textOf(result, "providerRef");
        const QString error = textOf(result, "errorMessage");
        cards.append({ recipient.isEmpty() ? QStringLiteral("—") : uxLtr(recipient),
            ok ? QStringLiteral("نجح (") + (ref.isEmpty() ? QStringLiteral("—") : uxLtr(ref)) + QStringLiteral(")")
               : QStringLiteral("فشل: ") + (error.isEmpty() ? QStringLiteral("خطأ") : error),
            ok });
    }
    m_resultCards->setCards(std::move(cards));
}

QStringList WhatsappComposeScreen::shownOutcomes() const
{
    QStringList outcomes;
    for (const ResultCards::Card &card : m_resultCards->cards())
        outcomes << card.outcome;
    return outcomes;
}

QStringList WhatsappComposeScreen::shownRecipients() const
{
    QStringList recipients;
    for (const ResultCards::Card &card : m_resultCards->cards())
        recipients << card.recipient;
    return recipients;
}

void WhatsappComposeScreen::setSending(bool sending)
{
    // The button is disabled while it sends, and a disabled widget hands the focus to the next in the
    // chain: the back arrow, which the next Return would take off the page. The message field takes it.
    if (sending && m_sendButton->hasFocus()) {
        if (QWidget *field = messageEditor())
            field->setFocus(Qt::OtherFocusReason);
    }
    // The flag is set before refreshSend(), which reads it and disables the button; the focus was
    // moved earlier still, while the button could hold it.
    m_sending = sending;
    m_sendButton->setBusy(sending);
    m_sendButton->setLabel(sending ? QStringLiteral("جارٍ الإرسال…") : QStringLiteral("إرسال"));
    refreshSend();
}

QWidget *WhatsappComposeScreen::messageEditor() const
{
    // A template's message is the template chosen, whose variables follow it.
    if (m_mode == QLatin1String("template"))
        return m_templateBox;
    return m_message;
}

// Takes the fields as they stand, hidden ones included, so a link left over from the media kind is
// in there with a text; the kind itself goes along in f.mode.
whatsapp::ComposeForm WhatsappComposeScreen::form() const
{
    whatsapp::ComposeForm f;
    f.mode = m_mode;
    f.bulk = m_bulk;
    f.configId = m_configId;
    f.recipients = m_recipients->toPlainText();
    f.message = m_message->toPlainText();
    f.mediaLink = m_mediaLink->text();
    f.mediaFileName = m_fileName->text();
    f.templateId = m_templateId;
    f.vars = m_vars;
    return f;
}

PageTask<> WhatsappComposeScreen::send()
{
    // The button's own conditions, tested again, so a second call while the first waits ends here.
    if (m_sending || !m_sendButton || m_lists.configs.isEmpty() || sentAlready())
        co_return;
    // The check lives in the coroutine's frame. The fields can be edited while the answer is
    // awaited, and m_held must be what was sent, not what the form says by then.
    const whatsapp::ComposeCheck check = whatsapp::checkCompose(form());
    if (check.clearsResults) {
        m_results.clear();
        showResults();
    }
    if (!check.request) {
        showError(check.error);
        co_return;
    }
    showError({});
    showNote({});
    // Reached only with a request that differs from any held one, which is then forgotten: the
    // block covers the last send alone.
    m_held.reset();
    setSending(true);
    try {
        auto request = m_state.api().whatsappSend(check.request->kind, check.request->body);
        QList<QJsonObject> results = co_await std::move(request);
        m_results = std::move(results);
        showResults();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Splits two kinds of failure: one where the server has the message and sending again
        // would repeat it, and one that leaves the button open for another try.
        if (serverHolds(failure)) {
            // The server sent it, though the results did not come: done, and the same send is not
            // offered again until the form asks for another.
            m_held = *check.request;
            showNote(failureText(failure));
        } else {
            showError(::errorText(failure));
        }
    }
    // Runs after success and failure alike. m_held is set by now, so refreshSend() keeps the
    // button off when the same request would go out again.
    setSending(false);
}
