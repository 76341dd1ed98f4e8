/*
 * Builds the account statement sheet of one customer or supplier and runs its two round trips,
 * reading the statement and recording money. The constructor lays out the widgets, shows a still
 * empty statement and starts load(), whose reply becomes m_statement; showStatement() then passes
 * that to the balance label and to the model the delegate paints from. submit() turns the form
 * into a request body and starts record(), which sends it and reads the statement again through
 * load(). m_generation decides which of several overlapping reads may show its result, and m_busy
 * keeps a second payment from starting during the first.
 */
#include "widgets/parts/ledger_sheet.h"

#include "data/api_client.h"
#include "format.h"
#include "services/intent_outcome.h"
#include "services/ledger_view.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include <memory>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// The delegate draws its two text lines at 8 to 30 and 30 to 48 pixels from the top of a row,
// which leaves 10 below them. The view's size hint multiplies the same number, so a change here
// moves both.
constexpr int kEntryHeight = 58;
// Rows the list asks room for before it scrolls; the sheet itself stops at 85 % of the window.
constexpr int kEntriesWanted = 12;

// Replaces the label's whole style sheet, so the latest call decides the colour. HexArgb keeps the
// alpha, which a plain colour name would drop.
void setColour(QLabel *label, const QColor &colour)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

class EntriesModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // A new statement replaces all rows at once, so the model is reset instead of reporting
    // inserted and removed rows. The assignment has to stay between the begin and end calls, or
    // attached views would keep row positions of the old list.
    void setEntries(QList<ledger_view::Entry> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    // The row must exist, and the reference holds only until the next setEntries().
    const ledger_view::Entry &entry(int row) const { return m_entries.at(row); }

    // The list is flat: a valid parent is an entry, and entries have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The delegate paints from entry() and not from these roles; they give the row as one line
        // of text to whatever asks the model for it, such as accessibility tools.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            const ledger_view::Entry &e = m_entries.at(index.row());
            return e.label + QLatin1Char(' ') + e.amountText;
        }
        return {};
    }

private:
    QList<ledger_view::Entry> m_entries;
};

// One entry: its label over its time at the reading start; the signed amount over the balance after it
// at the end; a thin line under every entry but the last.
class EntryDelegate final : public QStyledItemDelegate
{
public:
    // Keeps a plain pointer to the model without owning it. The view has to show this same model,
    // since paint() looks entries up by the row of the index it is given.
    EntryDelegate(const EntriesModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) { }

    // The height is the same for every row, which the view's uniform item sizes setting relies on.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return { 240, kEntryHeight }; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ledger_view::Entry &entry = m_model->entry(index.row());
        painter->save();
        // Makes the leading and trailing alignments below follow the reading direction. The
        // painter does not mirror rectangles, so start and end are placed by hand for right to
        // left.
        painter->setLayoutDirection(option.direction);
        const QRect box = option.rect.adjusted(4, 0, -4, 0);
        const QFont amountFont = uxFont(14, QFont::Bold);
        // The amount gets the width it needs, but at most half of the row, so the label keeps some
        // room. In a box 300 wide, an amount of 100 leaves 300 - 100 - 12 = 188 for the label; an
        // amount of 200 is cut to 150 and leaves 138.
        const int amountWidth = std::min(uxTextWidth(amountFont, entry.amountText), box.width() / 2);
        const int textWidth = std::max(0, box.width() - amountWidth - 12);
        const bool rtl = option.direction == Qt::RightToLeft;
        // QRect::right() is left + width - 1, hence the + 1. With a box from 4 to 303, an amount
        // of 100 and a label of 188, left to right puts the label at 4 to 191 and the amount at
        // 204 to 303; right to left puts the amount at 4 to 103 and the label at 116 to 303. The
        // gap is 12 both ways.
        const QRect start(rtl ? box.right() - textWidth + 1 : box.left(), box.top(), textWidth, box.height());
        const QRect end(rtl ? box.left() : box.right() - amountWidth + 1, box.top(), amountWidth, box.height());
        // Draws one column of two lines. The font is set before each text is elided, because
        // fontMetrics() measures with the painter's current font.
        const auto lines = [&](const QRect &area, const QString &top, const QFont &topFont, const QColor &topColour,
                               const QString &bottom, Qt::Alignment align) {
            painter->setFont(topFont);
            painter->setPen(topColour);
            painter->drawText(QRect(area.left(), area.top() + 8, area.width(), 22), align | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(top, Qt::ElideRight, area.width()));
            painter->setFont(uxFont(11));
            painter->setPen(uxMutedText());
            painter->drawText(QRect(area.left(), area.top() + 30, area.width(), 18), align | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(bottom, Qt::ElideRight, area.width()));
        };
        lines(start, entry.label, uxFont(14, QFont::Bold), uxOnSurface(), uxLtr(entry.time), Qt::AlignLeading);
        lines(end, entry.amountText, amountFont, entry.lowers ? QColor::fromRgba(UxColors::green) : uxOnSurface(),
            entry.balanceAfter, Qt::AlignTrailing);
        // With three entries the line is drawn under rows 0 and 1; a single entry gets none.
        if (index.row() + 1 < m_model->rowCount()) {
            painter->setPen(QPen(uxLine(), 1));
            painter->drawLine(box.left(), option.rect.bottom(), box.right(), option.rect.bottom());
        }
        painter->restore();
    }

private:
    const EntriesModel *m_model;
};

// The entries asks for the room of its rows (up to a dozen), so a short statement gives a short sheet.
class EntriesView final : public QListView
{
public:
    using QListView::QListView;
    // No rows still ask for the height of one: 0 rows give 58, 5 give 290, and 30 are held at 12
    // rows, 696. The result changes with the model, so setLoading() calls updateGeometry() to have
    // it asked for again.
    QSize sizeHint() const override
    {
        const int rows = model() ? std::min(model()->rowCount(), kEntriesWanted) : 0;
        return { 320, std::max(1, rows) * kEntryHeight };
    }
    QSize minimumSizeHint() const override { return { 120, kEntryHeight }; }
};

class LedgerSheet final : public QWidget
{
public:
    // The client is kept by reference and has to outlive the sheet. The kind is read once into
    // m_party, before the body runs, because the captions, labels and requests all depend on it.
    LedgerSheet(ApiClient &api, QString id, QString kind, const QString &name)
        : m_api(api), m_id(std::move(id)), m_party(ledger_view::partyOf(kind))
    {
        setObjectName(QStringLiteral("ledgerSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 0);
        column->setSpacing(12);

        QLabel *title = plainLabel(QStringLiteral("كشف حساب ") + name, 18, QFont::ExtraBold, this);
        title->setObjectName(QStringLiteral("title"));
        title->setWordWrap(true);
        column->addWidget(title);

        // The build functions also set the member pointers that later lines use, so they have to
        // run before the focus proxy, showStatement() and setLoading() below.
        column->addWidget(buildBalanceBox());
        column->addLayout(buildPaymentRow());

        m_note = new QLineEdit(this);
        m_note->setObjectName(QStringLiteral("note"));
        m_note->setAccessibleName(QStringLiteral("ملاحظة (اختياري)"));
        m_note->setPlaceholderText(QStringLiteral("ملاحظة (اختياري)"));
        connect(m_note, &QLineEdit::returnPressed, this, [this] { submit(); });
        column->addWidget(m_note);

        m_error = plainLabel(QString(), 12, QFont::Normal, this);
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setWordWrap(true);
        setColour(m_error, QColor::fromRgba(UxColors::red));
        m_error->hide();
        column->addWidget(m_error);

        m_submit = UxButton::cta(
            ledger_view::submitLabel(m_party), [this] { submit(); }, UxIcon::Money, true);
        m_submit->setObjectName(QStringLiteral("submit"));
        column->addWidget(m_submit);

        column->addWidget(plainLabel(QStringLiteral("الحركات"), 15, QFont::ExtraBold, this));
        // The only stretch in the column: the entries take the height that is left, and the form
        // keeps its own.
        column->addWidget(buildEntriesArea(), 1);

        setFocusProxy(m_amount);
        // Gives the balance label and the model a defined state from the default statement until
        // the first reply comes.
        showStatement();
        setLoading(true);
        spawn(load(), QStringLiteral("ledger: load"));
    }

private:
    QWidget *buildBalanceBox()
    {
        auto *balanceBox = new QFrame(this);
        balanceBox->setObjectName(QStringLiteral("balanceBox"));
        balanceBox->setAttribute(Qt::WA_StyledBackground);
        // The #balanceBox selector keeps the fill and the rounded corners on the frame; without it
        // the labels inside would take them too.
        balanceBox->setStyleSheet(QStringLiteral("#balanceBox { background: %1; border-radius: 14px; }")
                                      .arg(uxOpacity(UxColors::navy, 0.05).name(QColor::HexArgb)));
        auto *balanceRow = new QHBoxLayout(balanceBox);
        balanceRow->setContentsMargins(16, 12, 16, 12);
        balanceRow->addWidget(plainLabel(ledger_view::balanceCaption(m_party), 14, QFont::Bold, balanceBox), 1);
        m_balance = plainLabel(QString(), 20, QFont::ExtraBold, balanceBox);
        m_balance->setObjectName(QStringLiteral("balance"));
        balanceRow->addWidget(m_balance);
        return balanceBox;
    }

    // The amount and the method of a payment.
    QLayout *buildPaymentRow()
    {
        auto *form = new QHBoxLayout;
        form->setSpacing(10);
        auto *amountColumn = new QVBoxLayout;
        amountColumn->setSpacing(6);
        amountColumn->addWidget(fieldLabel(ledger_view::amountLabel(m_party), this));
        m_amount = new QLineEdit(this);
        m_amount->setObjectName(QStringLiteral("amount"));
        m_amount->setAccessibleName(ledger_view::amountLabel(m_party));
        // Only a hint for on-screen keyboards: other text can still be typed or pasted, so the
        // amount is judged in readSubmission().
        m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(m_amount, &QLineEdit::returnPressed, this, [this] { submit(); });
        amountColumn->addWidget(m_amount);
        form->addLayout(amountColumn, 1);
        auto *methodColumn = new QVBoxLayout;
        methodColumn->setSpacing(6);
        methodColumn->addWidget(fieldLabel(QStringLiteral("الطريقة"), this));
        m_methodBox = new QComboBox(this);
        m_methodBox->setObjectName(QStringLiteral("method"));
        m_methodBox->setAccessibleName(QStringLiteral("الطريقة"));
        for (const ledger_view::PaymentMethod &method : ledger_view::paymentMethods())
            m_methodBox->addItem(method.label, method.code);
        // activated comes from a choice by the user, not from a change made in code. An entry
        // without a code leaves the method chosen before in place.
        connect(m_methodBox, &QComboBox::activated, this, [this](int index) {
            const QString code = m_methodBox->itemData(index).toString();
            if (!code.isEmpty())
                m_method = code;
        });
        methodColumn->addWidget(m_methodBox);
        form->addLayout(methodColumn, 1);
        return form;
    }

    // The statement's entries, with its waiting and empty states.
    QWidget *buildEntriesArea()
    {
        m_entriesArea = new QStackedWidget(this);
        m_entriesArea->setObjectName(QStringLiteral("entriesArea"));
        auto *waiting = new QWidget(m_entriesArea);
        auto *waitingLayout = new QVBoxLayout(waiting);
        waitingLayout->addWidget(new Spinner(24, 2.5, QColor::fromRgba(UxColors::gold), waiting), 0, Qt::AlignCenter);
        // Has to be added first: setLoading() selects the waiting page by index 0.
        m_entriesArea->addWidget(waiting);
        m_noEntries = plainLabel(QStringLiteral("لا حركات بعد."), 13, QFont::Normal, m_entriesArea);
        m_noEntries->setObjectName(QStringLiteral("noEntries"));
        m_noEntries->setAlignment(Qt::AlignCenter);
        setColour(m_noEntries, uxMutedText());
        m_entriesArea->addWidget(m_noEntries);
        m_model = new EntriesModel(this);
        m_entries = new EntriesView(m_entriesArea);
        m_entries->setObjectName(QStringLiteral("entries"));
        m_entries->setModel(m_model);
        // A view does not take ownership of its delegate, so the view is also passed as the
        // delegate's parent.
        m_entries->setItemDelegate(new EntryDelegate(m_model, m_entries));
        m_entries->setUniformItemSizes(true);
        // The rows are only read: they cannot be selected, and the list stays out of the focus
        // order.
        m_entries->setSelectionMode(QAbstractItemView::NoSelection);
        m_entries->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_entries->setFrameShape(QFrame::NoFrame);
        m_entries->setFocusPolicy(Qt::NoFocus);
        m_entries->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
        m_entriesArea->addWidget(m_entries);
        return m_entriesArea;
    }

    // Picks between the two sets of client calls, for reading and for recording alike, so both go
    // to the same kind of account.
    bool supplier() const { return m_party == ledger_view::Party::supplier; }

    // Empty text also hides the label, so clearing an error gives its room back to the layout.
    void setError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    // Switches between the spinner and the result. On false the page is chosen by the model's row
    // count, so the model has to be filled before this call, as load() does.
    void setLoading(bool loading)
    {
        m_loading = loading;
        setProperty("loading", loading);
        if (loading)
            m_entriesArea->setCurrentIndex(0);
        else
            m_entriesArea->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget *>(m_noEntries) : m_entries);
        // The number of rows may have changed, and layouts keep the old size hint until told.
        m_entries->updateGeometry();
    }

    // Changes the flag that submit() checks together with the button's look, so the two cannot
    // disagree. Each path through record() that reaches its end has to undo it.
    void setBusy(bool busy)
    {
        m_busy = busy;
        setProperty("busy", busy);
        m_submit->setBusy(busy);
        m_submit->setLabel(busy ? QStringLiteral("جارٍ…") : ledger_view::submitLabel(m_party));
    }

    // A balance above zero is amber; zero and below are green. The stack page is not touched here,
    // so setLoading(false) has to follow when the number of entries may have changed.
    void showStatement()
    {
        m_balance->setText(formatSyp(m_statement.balance));
        setColour(m_balance, QColor::fromRgba(m_statement.balance > 0 ? UxColors::amber : UxColors::green));
        m_model->setEntries(m_statement.entries);
    }

    // Loads are not queued behind each other: when two overlap, the one started last is shown, so the
    // statement read after a collection is never replaced by an older read without it.
    PageTask<> load()
    {
        // If the first read takes number 1 and a reload takes 2 before the answer comes, read 1
        // finds m_generation at 2 and stops.
        const quint64 generation = ++m_generation;
        setLoading(true);
        setError(QString());
        std::optional<QJsonObject> reply;
        QString failure;
        try {
            auto request = supplier() ? m_api.supplierLedger(m_id) : m_api.customerLedger(m_id);
            reply = co_await std::move(request);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // An overtaken read leaves everything alone, its own failure and the spinner included,
        // since these now belong to the newer read.
        if (generation != m_generation)
            co_return;
        if (reply) {
            m_statement = ledger_view::readStatement(*reply);
            showStatement();
        } else {
            setError(failure);
        }
        setLoading(false);
    }

    // Reached from the button and from Return in the amount and note fields. The fields stay
    // editable while a payment is sent, so the check of m_busy is what stops a second one from
    // there.
    void submit()
    {
        if (m_busy)
            return;
        const ledger_view::Submission read = ledger_view::readSubmission(m_amount->text(), m_method, m_note->text());
        if (!read.body) {
            setError(read.error);
            return;
        }
        // record() takes the body by value, because this function returns while the coroutine may
        // still be waiting.
        spawn(record(*read.body), QStringLiteral("ledger: record"));
    }

    PageTask<> record(QJsonObject body)
    {
        setBusy(true);
        setError(QString());
        // The failure comes back as a value and not as an exception, which lets the branch below
        // await load(): co_await is not allowed inside a catch handler.
        auto sending = outcomeOf(
            supplier() ? m_api.recordSupplierPayment(m_id, body) : m_api.recordCustomerCollection(m_id, body));
        const std::exception_ptr failure = (co_await std::move(sending)).failure;
        if (failure) {
            // The statement shows whether the server took the amount. When it may not have, the amount
            // stays for a retry, which goes under the same key; when it holds it (its answer unread, or
            // a replay), nothing is left to send.
            if (reloadAfter(failure)) {
                auto reading = load();
                co_await std::move(reading);
            }
            if (serverHolds(failure)) {
                m_amount->clear();
                m_note->clear();
            }
            // Set after the reload, because load() clears the error when it starts and would wipe
            // this text.
            setError(failureText(failure, causeAlone()));
            setBusy(false);
            co_return;
        }
        // Cleared before the reload, so that a failed read does not leave an amount in the form
        // that has already been recorded. The sheet stays busy until that read ends.
        m_amount->clear();
        m_note->clear();
        auto reading = load();
        co_await std::move(reading);
        setBusy(false);
    }

    ApiClient &m_api;
    QString m_id;
    ledger_view::Party m_party;
    // The last statement read; a failed load leaves it as it was.
    ledger_view::Statement m_statement;
    // The code that goes into the request, not the label shown in the box.
    QString m_method = QStringLiteral("cash");
    // The number of the load started last.
    quint64 m_generation = 0;
    bool m_loading = true;
    bool m_busy = false;

    // These widgets belong to their Qt parents. The pointers have no value until the constructor
    // has built them.
    QLabel *m_balance;
    QLineEdit *m_amount;
    QComboBox *m_methodBox;
    QLineEdit *m_note;
    QLabel *m_error;
    UxButton *m_submit;
    QStackedWidget *m_entriesArea;
    QLabel *m_noEntries;
    EntriesModel *m_model;
    EntriesView *m_entries;
};

} // namespace

// Without a navigator or its app state it completes at once and shows nothing. The strings are
// taken by value, so the coroutine keeps its own copies while it is suspended.
QCoro::Task<> showLedgerSheet(QWidget *context, QString id, QString kind, QString name)
{
    RootNavigator *navigator = RootNavigator::of(context);
    AppState *state = navigator ? navigator->appState() : nullptr;
    if (!state)
        co_return;
    // The lambda may capture by reference, since the parameters and state live in the coroutine's
    // frame until the awaited sheet has ended.
    auto sheet = uxShowSheet(
        context, { .maxHeightFraction = 0.85 }, [&] { return new LedgerSheet(state->api(), id, kind, name); });
    co_await std::move(sheet);
}
