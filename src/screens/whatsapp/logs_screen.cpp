/*
 * Shows stored WhatsApp messages one page at a time, narrowed by a status and a recipient number.
 * Both filters and both pager buttons change the members m_status, m_recipient and m_offset, then
 * go through reload(), which gives the async view a new load and a new key. The view hands the
 * reply to buildContent(), which draws one card per row and a pager from the same m_offset. A
 * filter change also returns to offset 0, while the pager keeps the filters.
 */
#include "screens/whatsapp/logs_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/whatsapp/whatsapp_parts.h"
#include "services/whatsapp.h"
#include "state/app_state.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

using namespace kit;

namespace {
// The switch has no default, so a compiler with switch warnings can point out a tone added later.
// Neutral leaves the switch and shares the final return with values that match no case.
UxTone toneOf(whatsapp::LogTone tone)
{
    switch (tone) {
    case whatsapp::LogTone::success:
        return UxTone::success;
    case whatsapp::LogTone::gold:
        return UxTone::gold;
    case whatsapp::LogTone::danger:
        return UxTone::danger;
    case whatsapp::LogTone::neutral:
        break;
    }
    return UxTone::neutral;
}

// A missing key, a null and a number all give an empty string, so callers test isEmpty() alone to
// find out that there is nothing to show.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}
} // namespace

WhatsappLogsScreen::WhatsappLogsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("whatsappLogs"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);

    auto *filters = new QWidget(body);
    filters->setObjectName(QStringLiteral("logsFilters"));
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(16, 12, 16, 8);
    filterRow->setSpacing(10);
    m_statusBox = new DropDown(filters);
    m_statusBox->setObjectName(QStringLiteral("statusFilter"));
    m_statusBox->setAccessibleName(QStringLiteral("الحالة"));
    // The invalid QVariant marks the entry that filters nothing: the handler below turns it into
    // nullopt, which is different from a status whose code is an empty string.
    m_statusBox->addItem(QStringLiteral("كل الحالات"), QVariant());
    for (const QString &code : whatsapp::logStatuses())
        m_statusBox->addItem(whatsappStatusLabel(code), code);
    // Connected only after the items are in. Adding the first item to an empty combo box moves its
    // index from -1 to 0 and emits this signal, which would reach reload() while m_view is not yet
    // created.
    connect(m_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant code = m_statusBox->itemData(index);
        m_status = code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt;
        applyFilters();
    });
    filterRow->addWidget(m_statusBox, 1);
    m_recipientSearch = new QLineEdit(filters);
    m_recipientSearch->setObjectName(QStringLiteral("recipientFilter"));
    m_recipientSearch->setAccessibleName(QStringLiteral("المستلم"));
    m_recipientSearch->setPlaceholderText(QStringLiteral("المستلم ") + uxLtr(QStringLiteral("+963…")));
    m_recipientSearch->setLayoutDirection(Qt::LeftToRight);
    m_recipientSearch->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    filterRow->addWidget(m_recipientSearch, 1);
    column->addWidget(filters);

    // The timer dies with the page, so a pending wait never fires on a page that is gone.
    m_debounce = std::make_unique<Debouncer>(state.timers(), std::chrono::milliseconds(350), [this] {
        // The text is read when the wait ends, so the search uses what the field holds then,
        // without outer spaces. Until that moment a status change or a page turn still loads with
        // the previous recipient.
        m_recipient = m_recipientSearch->text().trimmed();
        applyFilters();
    });
    connect(m_recipientSearch, &QLineEdit::textChanged, this, [this] { onRecipientChanged(); });

    ApiClient *api = &state.api();
    AsyncView<QJsonObject>::Options options;
    // Has the shape reload() builds for no status, no recipient, offset 0 and counter 0; the two
    // empty parts leave three dashes in a row.
    options.key = QStringLiteral("wa-logs---0-0");
    options.load = [api] { return api->whatsappLogs(0, QString(), std::nullopt); };
    options.builder = [this](const QJsonObject &reply, AsyncView<QJsonObject>::Reload reload) {
        return buildContent(reply, std::move(reload));
    };
    options.isEmpty = [](const QJsonObject &reply) { return whatsapp::readLogsPage(reply).items.isEmpty(); };
    options.empty = [] {
        auto *empty = new EmptyState(QStringLiteral("لا توجد سجلات بعد."), UxIcon::Receipt);
        empty->setObjectName(QStringLiteral("logsEmpty"));
        return empty;
    };
    options.follows = RecordKind::messages;
    m_view = new AsyncView<QJsonObject>(state, options);
    m_view->setObjectName(QStringLiteral("logsView"));
    column->addWidget(m_view, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new whatsapp_parts::PageFrame(title(), body));
}

WhatsappLogsScreen::~WhatsappLogsScreen() = default;

// Runs on each edit of the field and leaves m_recipient alone; the debouncer's callback takes the
// text over and reloads, so typing a number does not send a request per digit.
void WhatsappLogsScreen::onRecipientChanged()
{
    m_debounce->trigger();
}

void WhatsappLogsScreen::applyFilters()
{
    // An offset reached in the old list may lie past the end of the newly filtered one, so the new
    // list starts at its first page.
    m_offset = 0;
    reload();
}

void WhatsappLogsScreen::reload()
{
    // Makes the key differ from the last one even when filters and offset are unchanged.
    ++m_reloadKey;
    ApiClient *api = &m_state.api();
    // The load captures copies, so running it later still asks for the page and filters its key
    // names, even if the members have changed since.
    const int offset = m_offset;
    const QString recipient = m_recipient;
    const std::optional<QString> status = m_status;
    // Set before the key, so that a fetch started by the key change finds the load that belongs to
    // it.
    m_view->setLoad([api, offset, recipient, status] { return api->whatsappLogs(offset, recipient, status); });
    // With no status, recipient 099, offset 0 and counter 3 the key is "wa-logs--099-0-3".
    m_view->setKey(QStringList { QStringLiteral("wa-logs"), status.value_or(QString()), recipient,
        QString::number(offset), QString::number(m_reloadKey) }
                       .join(u'-'));
}

QWidget *WhatsappLogsScreen::buildContent(const QJsonObject &reply, std::function<void()> reloadList)
{
    const whatsapp::LogsPage page = whatsapp::readLogsPage(reply);
    auto *content = new QWidget;
    auto *outer = bareColumn(content, 0);

    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = pulled_pages::pageColumn(&column, 760, 16);
    scroll->setObjectName(QStringLiteral("logsList"));
    column->setSpacing(6);
    for (const QJsonObject &row : page.items)
        column->addWidget(rowCard(row));
    // Takes up the spare height, so a short page keeps its cards together at the top.
    column->addStretch(1);
    new PullToRefresh(scroll, std::move(reloadList));
    outer->addWidget(scroll, 1);

    auto *pager = new QWidget(content);
    pager->setObjectName(QStringLiteral("pager"));
    // Lets a plain QWidget paint the border from its style sheet. The #pager selector keeps that
    // border off the label and buttons inside.
    pager->setAttribute(Qt::WA_StyledBackground);
    pager->setStyleSheet(QStringLiteral("#pager { border-top: 1px solid %1; }").arg(uxLine().name(QColor::HexArgb)));
    auto *pagerRow = new QHBoxLayout(pager);
    pagerRow->setContentsMargins(16, 8, 16, 8);
    pagerRow->setSpacing(8);
    QLabel *text = plainLabel(whatsapp::pagerText(m_offset, page.total), 13, QFont::DemiBold, pager);
    text->setObjectName(QStringLiteral("pagerText"));
    pagerRow->addWidget(text, 1);
    // Becomes null when the screen is destroyed, so a click handler that outlives it returns
    // without touching its members.
    QPointer<WhatsappLogsScreen> self(this);
    auto *previous = new UxButton(
        QStringLiteral("السابق"),
        [self] {
            if (!self)
                return;
            // Stops at 0, so an offset smaller than one page leads to the first page and not to a
            // negative offset.
            self->m_offset = std::max(0, self->m_offset - whatsapp::kLogsPageSize);
            self->reload();
        },
        UxButtonVariant::outline, UxButtonSize::sm, UxIcon::None, false, false, pager);
    previous->setObjectName(QStringLiteral("previousPage"));
    previous->setEnabled(whatsapp::canGoBack(m_offset));
    auto *next = new UxButton(
        QStringLiteral("التالي"),
        [self] {
            if (!self)
                return;
            self->m_offset += whatsapp::kLogsPageSize;
            self->reload();
        },
        UxButtonVariant::outline, UxButtonSize::sm, UxIcon::None, false, false, pager);
    next->setObjectName(QStringLiteral("nextPage"));
    // The click handler adds a page without looking at the total, so this check, made with the
    // total of the current reply, is what ends the paging.
    next->setEnabled(whatsapp::canGoNext(m_offset, page.total));
    pagerRow->addWidget(previous);
    pagerRow->addWidget(next);
    outer->addWidget(pager);
    return content;
}

QWidget *WhatsappLogsScreen::rowCard(const QJsonObject &row)
{
    auto *content = new QWidget;
    auto *column = bareColumn(content, 3);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    const QString recipient = textOf(row, "recipient");
    QLabel *number = plainLabel(recipient.isEmpty() ? QStringLiteral("—") : uxLtr(recipient), 14, QFont::Bold, content);
    number->setObjectName(QStringLiteral("logRecipient"));
    number->setAlignment(kit::startAlignment(this) | Qt::AlignVCenter);
    top->addWidget(number, 1);
    const QString status = whatsapp::logStatusOf(row);
    auto *badge = new UxBadge(whatsappStatusLabel(status), toneOf(whatsapp::logTone(status)), UxIcon::None, content);
    badge->setObjectName(QStringLiteral("logStatus"));
    top->addWidget(badge, 0, Qt::AlignVCenter);
    column->addLayout(top);

    QLabel *body = mutedLabel(QString(), 12, content);
    body->setObjectName(QStringLiteral("logBody"));
    body->setWordWrap(true);
    // Room for two wrapped lines and 2 spare pixels: a line spacing of 15 gives 32.
    body->setMaximumHeight(body->fontMetrics().lineSpacing() * 2 + 2);
    // Line breaks and runs of spaces become single spaces, so a message with blank lines does not
    // waste the two lines it has.
    const QString flat = textOf(row, "messageBody").simplified();
    // 160 characters stay whole; 161 become the first 159 plus the ellipsis, so the shown text
    // never exceeds 160.
    body->setText(flat.size() > 160 ? flat.left(159) + QStringLiteral("…") : flat);
    column->addWidget(body);
    const QString error = textOf(row, "errorMessage");
    // The line is added only when there is an error, so other cards have no empty gap above the
    // meta line.
    if (!error.isEmpty()) {
        auto *line = new kit::ElidedLabel(error, 12, content);
        line->setObjectName(QStringLiteral("logError"));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
        column->addWidget(line);
    }
    QLabel *meta = mutedLabel(whatsapp::logMetaLine(row), 11, content);
    meta->setObjectName(QStringLiteral("logMeta"));
    meta->setAlignment(kit::startAlignment(this) | Qt::AlignVCenter);
    column->addWidget(meta);
    auto *card = new UxCard(content, QMargins(14, 10, 14, 10));
    card->setObjectName(QStringLiteral("logCard"));
    return card;
}
