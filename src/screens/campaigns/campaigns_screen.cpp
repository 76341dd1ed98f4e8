/*
 * Builds the campaigns page: two tabs, each turning a form into one request to the server and
 * showing what came of it. CampaignTab holds the shared parts, while a derived tab adds its fields
 * to m_fields in its constructor and then calls finish() to close the card. A press of the button
 * runs submit(), which gets a body or an error from the tab's request(), awaits its send(), and
 * ends in a summary, a note or an error line. Changes to the form lead to redrawButton(), which
 * decides the label and whether the button can be pressed. The end of a sent run reaches the
 * screen through a callback and leaves it as runEnded().
 */
#include "screens/campaigns/campaigns_screen.h"

#include "data/api_client.h"
#include "screens/campaigns/campaign_summary_view.h"
#include "services/campaigns.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/page_task.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>

using namespace kit;

namespace {

// The channel chips: each one toggles its channel; the list keeps the order of selection.
class ChannelChips : public QWidget
{
public:
    // The chips keep no selection of their own: the owner's list is read through selected and
    // replaced through onChanged. The getter is already called in this constructor, so the owner's
    // list must be set before the chips are made.
    ChannelChips(std::function<QStringList()> selected, std::function<void(QStringList)> onChanged, QWidget *parent)
        : QWidget(parent), m_selected(std::move(selected)), m_onChanged(std::move(onChanged))
    {
        setObjectName(QStringLiteral("channelChips"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const QString &code : campaigns::channelCodes()) {
            auto *chip = new UxChip(campaigns::channelLabel(code), m_selected().contains(code), this);
            chip->setObjectName(QStringLiteral("channel_") + code);
            connect(chip, &QAbstractButton::clicked, this, [this, code, chip] {
                // Asks for the opposite of what the chip shows. The owner's list then decides:
                // refresh() sets all the chips from it, so they match the list even where it
                // differs from what the click asked for.
                m_onChanged(campaigns::toggledChannel(m_selected(), code, !chip->selected()));
                refresh();
            });
            row->addWidget(chip);
            m_chips.append({ code, chip });
        }
        row->addStretch(1);
    }

    void refresh()
    {
        const QStringList selected = m_selected();
        for (const auto &[code, chip] : m_chips)
            chip->setSelected(selected.contains(code));
    }

private:
    std::function<QStringList()> m_selected;
    std::function<void(QStringList)> m_onChanged;
    QList<std::pair<QString, UxChip *>> m_chips;
};

// What both tabs share: the card with its channels, switch, error line and button, the summary under
// it, and one request at a time with its key.
class CampaignTab : public QWidget
{
public:
    // Builds just the top of the form. The derived constructor must add its fields and then call
    // finish(); until then m_button, m_dryRun, m_error and m_note are null and m_form is in no
    // card.
    CampaignTab(AppState &state, QStringList channels, std::function<void()> onEnded)
        : m_api(&state.api()), m_channels(std::move(channels)), m_onEnded(std::move(onEnded))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        QScrollArea *scroll = pulled_pages::pageColumn(&m_column, 760, 32);
        m_column->setSpacing(16);
        layout->addWidget(scroll);

        m_form = new QWidget;
        m_fields = new QVBoxLayout(m_form);
        m_fields->setContentsMargins(0, 0, 0, 0);
        m_fields->setSpacing(10);
        m_fields->addWidget(plainLabel(QStringLiteral("القنوات"), 12, QFont::Bold, m_form));
        // The chips work on m_channels itself, so there is one copy of the selection. A change
        // redraws the button because other channels can make a body that differs from the held
        // one.
        m_chips = new ChannelChips([this] { return m_channels; },
            [this](QStringList channels) {
                m_channels = std::move(channels);
                redrawButton();
            },
            m_form);
        m_fields->addWidget(m_chips);
    }

    QStringList channels() const { return m_channels; }

protected:
    // The request the button asks for now, or the message that stops it.
    virtual campaigns::Request request() const = 0;
    // Starts the tab's own API call; submit() awaits it and catches what it throws. The body comes
    // by value so it can be moved into the call while submit() keeps its copy for m_held.
    virtual QCoro::Task<QJsonObject> send(ApiClient &api, QJsonObject body) = 0;
    // A field of the form changed: the button may now ask for another run.
    void formChanged() { redrawButton(); }
    virtual QString idleLabel() const = 0;
    virtual UxIcon idleIcon() const = 0;

    // The switch, the error line and the button close the card; the summary goes under it.
    void finish(const QString &switchText)
    {
        // Runs from the derived constructor, not from this class's own, because idleLabel() and
        // idleIcon() are pure virtual here. It comes after the tab's fields since m_fields shows
        // its items in the order they are added.
        auto *switchRow = new QHBoxLayout;
        switchRow->setSpacing(10);
        QLabel *switchLabel = plainLabel(switchText, 12, QFont::Normal, m_form);
        switchLabel->setWordWrap(true);
        switchRow->addWidget(switchLabel, 1);
        m_dryRun = new kit::ToggleSwitch(m_form);
        m_dryRun->setObjectName(QStringLiteral("dryRunSwitch"));
        m_dryRun->setAccessibleName(switchText);
        // A new tab starts as a dry run, so a real send takes a deliberate change of the switch.
        // Set before the connection, it triggers no redraw.
        m_dryRun->setChecked(true);
        connect(m_dryRun, &QAbstractButton::toggled, this, [this] { redrawButton(); });
        switchRow->addWidget(m_dryRun);
        m_fields->addLayout(switchRow);

        m_error = new QLabel(m_form);
        m_error->setObjectName(QStringLiteral("campaignError"));
        // Markup characters in a message show as they are instead of being read as rich text.
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setFont(uxFont(12));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
        m_error->hide();
        m_fields->addWidget(m_error);

        m_note = plainLabel(QString(), 12, QFont::Normal, m_form, { .role = "muted", .wrap = true });
        m_note->setObjectName(QStringLiteral("campaignNote"));
        m_note->hide();
        m_fields->addWidget(m_note);

        m_button = UxButton::cta(
            idleLabel(), [this] { spawn(submit(), QStringLiteral("campaigns: run")); }, UxIcon::None, true, false,
            m_form);
        m_button->setObjectName(QStringLiteral("campaignButton"));
        m_fields->addWidget(m_button);

        auto *card = new UxCard(m_form, QMargins(16, 16, 16, 16));
        card->setObjectName(QStringLiteral("campaignCard"));
        // The column is now the card at 0 and the stretch at 1. setResult() counts on this: its
        // insert at 1 pushes the stretch to 2.
        m_column->addWidget(card);
        m_column->addStretch(1);
        redrawButton();
    }

    // Takes one run from the press to its outcome. It checks m_busy and the held run itself and
    // does not lean on the button being disabled.
    PageTask<> submit()
    {
        if (m_busy || sentAlready())
            co_return;
        const campaigns::Request asked = request();
        // A form that can't be sent shows its message and stops here, before anything is cleared:
        // an earlier summary and m_held both stay.
        if (!asked.body) {
            showError(asked.error);
            co_return;
        }
        const QJsonObject body = *asked.body;
        // Set before the first co_await, so no second press can get in between the check above and
        // the request.
        setBusy(true);
        showError({});
        showNote({});
        // Another run is about to start, so the held body stops counting; it is set again below
        // only if this run ends the same way.
        m_held.reset();
        setResult(std::nullopt);
        std::optional<QJsonObject> reply;
        std::exception_ptr failure;
        try {
            auto running = send(*m_api, body);
            reply = co_await std::move(running);
        } catch (...) {
            // Kept rather than rethrown, so success and failure both go on to the code below that
            // frees the button and reports the end.
            failure = std::current_exception();
        }
        if (reply) {
            setResult(reply);
        } else if (serverHolds(failure)) {
            // The server ran it, though its summary did not come: done, and the same run is not offered
            // again until the form asks for another.
            m_held = body;
            showNote(failureText(failure));
        } else {
            // A refusal says why; a run whose answer was lost, that the server may have made it.
            showError(failureText(failure, causeAlone()));
        }
        // Has to follow the assignment of m_held: the redraw in here asks sentAlready() whether
        // the button may be enabled again.
        setBusy(false);
        // Called after a run that was sent, whether it succeeded, failed or was a dry run, but not
        // when the form was refused.
        if (m_onEnded)
            m_onEnded();
    }

    QVBoxLayout *m_fields = nullptr;
    QWidget *m_form = nullptr;

private:
    void setBusy(bool busy)
    {
        m_busy = busy;
        redrawButton();
    }

    // The form asks for the run the server holds already.
    bool sentAlready() const
    {
        // This early return also keeps request() from being called while finish() draws the button
        // for the first time.
        if (!m_held)
            return false;
        // Builds the request afresh and compares the bodies by content. A form that can't be sent
        // has no body and so counts as not sent: the button stays enabled, and a press shows the
        // error.
        const campaigns::Request asked = request();
        return asked.body && *asked.body == *m_held;
    }

    void redrawButton()
    {
        // Null until finish() has made the button. Past this check m_dryRun is set too, as
        // finish() makes it first.
        if (!m_button)
            return;
        m_button->setBusy(m_busy);
        // Busy wins over the switch: the label reads as sending even for a dry run, and the
        // preview or idle label returns when the run ends.
        m_button->setLabel(m_busy       ? QStringLiteral("جارٍ الإرسال…")
                : m_dryRun->isChecked() ? QStringLiteral("معاينة")
                                        : idleLabel());
        m_button->setLeadingIcon(m_dryRun->isChecked() ? UxIcon::Eye : idleIcon());
        // Last: the button's own setters enable it again.
        m_button->setEnabled(!m_busy && !sentAlready());
    }

    void showError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    void showNote(const QString &text)
    {
        m_note->setText(text);
        m_note->setVisible(!text.isEmpty());
    }

    void setResult(const std::optional<QJsonObject> &result)
    {
        // Deleted at once, not later, so the old summary is gone before a new one is inserted.
        // Deleting null on the first run does nothing.
        delete m_summary;
        m_summary = nullptr;
        if (!result)
            return;
        // Made without a parent; insertWidget() gives it to the widget that holds the column.
        m_summary = new SummaryView(*result);
        // Under the card, before the closing stretch.
        m_column->insertWidget(1, m_summary);
    }

    // Not owned: it points into the AppState, which must outlive the tab.
    ApiClient *m_api;
    QStringList m_channels;
    std::function<void()> m_onEnded;
    QVBoxLayout *m_column = nullptr;
    ChannelChips *m_chips = nullptr;
    kit::ToggleSwitch *m_dryRun = nullptr;
    QLabel *m_error = nullptr;
    // What became of a run the server holds whose summary was lost.
    QLabel *m_note = nullptr;
    UxButton *m_button = nullptr;
    // Turns null by itself if the page's widgets are destroyed first, so setResult() never deletes
    // a summary twice.
    QPointer<SummaryView> m_summary;
    bool m_busy = false;
    // The body of the last run the server holds without its summary read.
    std::optional<QJsonObject> m_held;

protected:
    // Reads the switch that finish() creates, so a tab's request() can't be called before that.
    bool dryRun() const { return m_dryRun->isChecked(); }
};

class BroadcastTab : public CampaignTab
{
public:
    BroadcastTab(AppState &state, std::function<void()> onEnded)
        : CampaignTab(state, { QStringLiteral("whatsapp") }, std::move(onEnded))
    {
        setObjectName(QStringLiteral("broadcastTab"));
        m_fields->addWidget(mutedLabel(QStringLiteral("الجمهور"), 11, m_form));
        m_audience = new kit::DropDown(m_form);
        m_audience->setObjectName(QStringLiteral("audienceChoice"));
        m_audience->setAccessibleName(QStringLiteral("الجمهور"));
        // The code travels as item data and is what request() reads; the label is only for show.
        for (const campaigns::Audience &a : campaigns::audiences())
            m_audience->addItem(a.label, a.code);
        connect(m_audience, &QComboBox::currentIndexChanged, this, [this] { formChanged(); });
        m_fields->addWidget(m_audience);

        m_fields->addWidget(mutedLabel(QStringLiteral("الرسالة"), 11, m_form));
        m_message = new QPlainTextEdit(m_form);
        m_message->setObjectName(QStringLiteral("messageField"));
        m_message->setAccessibleName(QStringLiteral("الرسالة"));
        m_message->setPlaceholderText(QStringLiteral("عرض اليوم: خصم 20% على كل المنتجات حتى الجمعة."));
        m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * 5 + 16);
        m_fields->addWidget(m_message);
        m_counter = mutedLabel(QString(), 10, m_form);
        m_counter->setObjectName(QStringLiteral("messageCounter"));
        m_counter->setAlignment(kit::endAlignment(m_form) | Qt::AlignVCenter);
        m_fields->addWidget(m_counter);
        // A plain text field has no length limit of its own: text past it is cut as it is typed or pasted.
        connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
            // Cutting the text changes it, so this handler runs again inside removeSelectedText(),
            // now within the limit, and that inner call updates the counter and the button. The
            // outer call therefore returns without doing either.
            const QString text = m_message->toPlainText();
            if (text.size() > campaigns::kMaxMessage) {
                QTextCursor cursor(m_message->document());
                // The cursor's position and QString::size() both count UTF-16 units, with a line
                // break as one, so selecting from here to the end leaves exactly kMaxMessage
                // units. Text 3 units too long loses its last 3.
                cursor.setPosition(campaigns::kMaxMessage);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                m_message->moveCursor(QTextCursor::End);
                return;
            }
            updateCounter();
            formChanged();
        });
        // No change has been signalled yet, so the counter is filled once by hand and starts at 0
        // out of the limit.
        updateCounter();
        finish(QStringLiteral("محاكاة فقط (لا إرسال — عرض المستهدَفين)"));
    }

protected:
    campaigns::Request request() const override
    {
        return campaigns::broadcastRequest(
            channels(), m_audience->currentData().toString(), m_message->toPlainText(), dryRun());
    }
    QCoro::Task<QJsonObject> send(ApiClient &api, QJsonObject body) override
    {
        return api.campaignBroadcast(std::move(body));
    }
    QString idleLabel() const override { return QStringLiteral("إرسال البثّ"); }
    UxIcon idleIcon() const override { return UxIcon::Send; }

private:
    void updateCounter()
    {
        m_counter->setText(QStringLiteral("%1/%2").arg(m_message->toPlainText().size()).arg(campaigns::kMaxMessage));
    }

    QComboBox *m_audience = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QLabel *m_counter = nullptr;
};

// The reminder form: both channels chosen at the start and a single field for the smallest debt.
// It differs from the broadcast tab just in its fields, its request and its texts; the run itself
// is CampaignTab's.
class DebtRemindersTab : public CampaignTab
{
public:
    DebtRemindersTab(AppState &state, std::function<void()> onEnded)
        : CampaignTab(state, { QStringLiteral("whatsapp"), QStringLiteral("sms") }, std::move(onEnded))
    {
        setObjectName(QStringLiteral("debtRemindersTab"));
        m_fields->addWidget(mutedLabel(QStringLiteral("الحدّ الأدنى للدين (تجاهل ما دونه)"), 11, m_form));
        m_minimum = new QLineEdit(QStringLiteral("1"), m_form);
        m_minimum->setObjectName(QStringLiteral("minimumField"));
        m_minimum->setAccessibleName(QStringLiteral("الحدّ الأدنى للدين"));
        // Only a hint to on-screen keyboards; it rejects nothing. The text goes as typed to
        // debtRemindersRequest(), which answers with a body or an error.
        m_minimum->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(m_minimum, &QLineEdit::textChanged, this, [this] { formChanged(); });
        m_fields->addWidget(m_minimum);
        finish(QStringLiteral("محاكاة فقط (لا إرسال — عرض المدينين)"));
    }

protected:
    campaigns::Request request() const override
    {
        return campaigns::debtRemindersRequest(channels(), m_minimum->text(), dryRun());
    }
    QCoro::Task<QJsonObject> send(ApiClient &api, QJsonObject body) override
    {
        return api.campaignDebtRemindersBulk(std::move(body));
    }
    QString idleLabel() const override { return QStringLiteral("إرسال التذكير لكل المدينين"); }
    UxIcon idleIcon() const override { return UxIcon::BellRinging; }

private:
    QLineEdit *m_minimum = nullptr;
};

} // namespace

CampaignsScreen::CampaignsScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("campaignsScreen"));
    // Both tabs get a copy of this callback, so the signal doesn't tell which of them ran.
    const auto ended = [this] { emit runEnded(); };
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("campaignTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    m_tabs->tabBar()->setDrawBase(false);
    // The style sheet is set on m_tabs, so the tab widget has to exist by now, though its pages
    // need not.
    restyle();
    m_tabs->addTab(new BroadcastTab(state, ended), QStringLiteral("بثّ عرض/إشعار"));
    m_tabs->addTab(new DebtRemindersTab(state, ended), QStringLiteral("تذكير دين جماعي"));
    m_tabs->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::campaigns, title(), m_tabs));
}

// The tab style sheet holds colour names worked out when it was built, so it has to be built again
// when the palette changes.
void CampaignsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_tabs)
        restyle();
}

// A gold line under the chosen tab and its label in gold; the other label muted for the look in use.
void CampaignsScreen::restyle()
{
    // Both colours go in through one arg() call, which fills %2 in its two places. The transparent
    // border takes the same 2px as the gold one, so labels don't move when the choice changes.
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 10px 16px; color: %1; border: none;"
                                         " border-bottom: 2px solid transparent; font-weight: 600; }"
                                         "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                              .arg(uxMutedText().name(), QColor::fromRgba(UxColors::gold).name()));
}
