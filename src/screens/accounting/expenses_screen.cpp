/*
 * Lists the loaded expenses under a gold band with their sum, and records new ones. Loaded data
 * goes to buildContent(), which makes the page afresh with a card for each expense or an empty
 * state, and a pull down on either reloads it. The button runs add(), a coroutine that fetches the
 * categories, opens ExpenseDialog, waits for the request body the dialog closes with, sends it and
 * refreshes the list. m_adding spans that whole run and keeps a second one from starting beside
 * it.
 */
#include "screens/accounting/expenses_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>

using namespace kit;

using expenses::ExpData;

namespace {

// The gold band over the list with the total of what is shown.
class TotalBand : public QWidget
{
public:
    TotalBand(const QString &text, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("totalBand"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 14, 20, 14);
        m_text = plainLabel(text, 15, QFont::ExtraBold, this);
        m_text->setObjectName(QStringLiteral("totalText"));
        row->addWidget(m_text, 1);
    }

protected:
    // The colours are looked up at every paint, so a repaint after a theme switch picks the
    // fitting opacity. The darker rule is the last pixel row inside the band: at a height of 48 it
    // is drawn at y = 47, over the fill.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), uxOpacity(UxColors::gold, AppTheme::isDark() ? 0.16 : 0.14));
        painter.fillRect(QRect(0, height() - 1, width(), 1), uxOpacity(UxColors::gold, 0.45));
    }

private:
    QLabel *m_text;
};

// The new expense: a category, the amount, how it was paid and a note. Closes with the request body,
// or with nothing when cancelled; an amount that is not a number above 0 keeps it open with a message.
class ExpenseDialog : public FieldsDialog
{
public:
    explicit ExpenseDialog(QList<QJsonObject> categories)
        : FieldsDialog(QStringLiteral("مصروف جديد"), Look::fitted), m_categories(std::move(categories))
    {
        setObjectName(QStringLiteral("expenseDialog"));
        QWidget *fields = this->fields();
        fields->setObjectName(QStringLiteral("expenseFields"));
        QVBoxLayout *column = this->column();

        QList<std::pair<QString, QString>> categoryItems;
        // The name comes from the same lookup the cards use, given a list of this one category, so
        // the box and the cards word a category alike. The id travels beside it as the item's
        // value and ends up in the form's categoryId.
        for (const QJsonObject &category : m_categories) {
            const QJsonValue id = category.value(QStringLiteral("id"));
            categoryItems.append({ expenses::categoryName({ category }, id), id.toString() });
        }
        choice(&Fields::categoryId, QStringLiteral("categoryBox"), QStringLiteral("الفئة"), categoryItems);

        column->addWidget(fieldLabel(QStringLiteral("المبلغ"), fields));
        QLineEdit *amount = m_form.text(&Fields::amount, new QLineEdit(fields));
        amount->setObjectName(QStringLiteral("amountField"));
        amount->setAccessibleName(QStringLiteral("المبلغ"));
        // The hint only steers an on-screen keyboard; other text can still be typed or pasted, and
        // the check waits for save(). Digits run left to right, hence the field's own direction
        // inside the Arabic dialog.
        amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        amount->setLayoutDirection(Qt::LeftToRight);
        amount->setPlaceholderText(QStringLiteral("0"));
        column->addWidget(amount);
        m_error = new QLabel(fields);
        m_error->setObjectName(QStringLiteral("amountError"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->setProperty("role", "error");
        // The line keeps its room while empty: the dialog is laid out once, when it opens.
        m_error->setMinimumHeight(m_error->fontMetrics().height() + 4);
        column->addWidget(m_error);
        column->addSpacing(8);

        QList<std::pair<QString, QString>> methodItems;
        // The label is what the user sees and the code is what the form keeps, so the body is made
        // from the code and not from the Arabic wording.
        for (const QString &code : expenses::methodCodes())
            methodItems.append({ expenses::methodLabel(code), code });
        choice(&Fields::method, QStringLiteral("methodBox"), QStringLiteral("طريقة الدفع"), methodItems);

        column->addWidget(fieldLabel(QStringLiteral("ملاحظة (اختياري)"), fields));
        QLineEdit *note = m_form.text(&Fields::note, new QLineEdit(fields));
        note->setObjectName(QStringLiteral("noteField"));
        note->setAccessibleName(QStringLiteral("ملاحظة (اختياري)"));
        column->addWidget(note);
        addButtons();

        // Enter in the amount saves at once, and the first edit after a refusal takes the message
        // and the red mark away. textEdited tells of the user's own typing, not of a setText()
        // from code.
        connect(amount, &QLineEdit::returnPressed, this, [this] { save(); });
        connect(amount, &QLineEdit::textEdited, this, [this] { showError({}); });
        // Focus given to the dialog itself lands in the amount.
        setFocusProxy(amount);
    }

private:
    struct Fields {
        QString categoryId;
        QString amount;
        QString method;
        QString note;
    };

    // A drop-down of `items` (each its text and its value) under its label, bound to `member`.
    void choice(QString Fields::*member, const QString &name, const QString &label,
        const QList<std::pair<QString, QString>> &items)
    {
        QWidget *fields = this->fields();
        column()->addWidget(fieldLabel(label, fields));
        auto *box = new DropDown(fields);
        box->setObjectName(name);
        box->setAccessibleName(label);
        // Filled first and bound after, so the box handed to the form already holds its choices.
        for (const auto &[text, value] : items)
            box->addItem(text, value);
        column()->addWidget(m_form.choice(member, box));
        column()->addSpacing(8);
    }

    // Reads the form once and lets readExpense() judge it: either there is a body, and the dialog
    // closes with it, or there is an error text, and the dialog stays open with the focus back in
    // the amount. The body leaves as a QJsonObject inside a QVariant, the type add() awaits, so
    // the two must change together.
    void save() override
    {
        const Fields fields = m_form.read();
        const expenses::ExpenseReading reading
            = expenses::readExpense(fields.categoryId, fields.amount, fields.method, fields.note);
        if (!reading.body) {
            showError(reading.error);
            m_form.editor(&Fields::amount)->setFocus();
            return;
        }
        RootNavigator::close(this, QVariant::fromValue(*reading.body));
    }

    // The message under the amount, which it marks red while there is one.
    void showError(const QString &text)
    {
        m_error->setText(text);
        QWidget *amount = m_form.editor(&Fields::amount);
        // Style rules that test a property are not evaluated again when it changes; without the
        // polish below, the field would keep its old look. An empty text passes through here too
        // and clears the mark.
        amount->setProperty("error", !text.isEmpty());
        amount->style()->polish(amount);
    }

    QList<QJsonObject> m_categories;
    Fields m_record;
    // Declared after m_record because members are built in the order of their declaration and the
    // form is built on the record.
    kit::FormBinding<Fields> m_form { m_record };
    QLabel *m_error;
};

} // namespace

ExpensesScreen::ExpensesScreen(AppState &state, QWidget *parent) : LoadedSectionPage(state, parent)
{
    // The loader below keeps this bare pointer and uses it at each load, so the app state has to
    // outlive the page's loads. The button's callback holds a QPointer to the page instead, and a
    // press after the page has gone does nothing.
    ApiClient *api = &state.api();
    QPointer<ExpensesScreen> self(this);
    m_addButton = new UxButton(
        QStringLiteral("مصروف جديد"),
        [self] {
            if (self)
                spawn(self->add(), QStringLiteral("add expense"));
        },
        UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Add, false, false);
    m_addButton->setObjectName(QStringLiteral("addExpenseButton"));
    setUp({ QStringLiteral("expensesScreen"), QStringLiteral("expensesView"), QStringLiteral("expenses-"),
        AppSection::expenses, title(), [api] { return expenses::loadExpenseData(api); }, m_addButton, {},
        RecordKind::expenses });
}

ExpensesScreen::~ExpensesScreen() = default;

// Builds the page for one set of loaded data and returns it without a parent. The band stays
// outside the scroll area, so the total remains in sight while the cards move; it sums the same
// list the cards are made from.
QWidget *ExpensesScreen::buildContent(const ExpData &data)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("expensesContent"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(
        new TotalBand(QStringLiteral("إجمالي المعروض: ") + formatSyp(expenses::totalOf(data.expenses)), page));

    QPointer<ExpensesScreen> self(this);
    auto reload = [self] {
        if (self)
            self->reload();
    };
    // With no expenses the message still sits in a scroll area, since the pull that reloads is
    // attached to one. Without it, an empty page could not be pulled to fetch an expense recorded
    // elsewhere.
    if (data.expenses.isEmpty()) {
        auto *scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(16, 80, 16, 16);
        auto *empty = new EmptyState(QStringLiteral("لا مصروفات بعد.\nاضغط + لتسجيل مصروف."), UxIcon::Receipt, holder);
        empty->setObjectName(QStringLiteral("expensesEmpty"));
        column->addWidget(empty);
        column->addStretch(1);
        scroll->setWidget(holder);
        new PullToRefresh(scroll, reload);
        layout->addWidget(scroll, 1);
        return page;
    }

    QVBoxLayout *column = nullptr;
    // Room under the last card for the floating button.
    QScrollArea *scroll = pulled_pages::pageColumn(&column, 760, 96);
    scroll->setObjectName(QStringLiteral("expensesList"));
    column->setSpacing(8);
    // The categories come from the same load as the expenses, so a card needs no request of its
    // own to name its category.
    for (const QJsonObject &expense : data.expenses)
        column->addWidget(expenseCard(expense, data.categories));
    column->addStretch(1);
    new PullToRefresh(scroll, reload);
    layout->addWidget(scroll, 1);
    return page;
}

QWidget *ExpensesScreen::expenseCard(const QJsonObject &expense, const QList<QJsonObject> &categories)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = plainLabel(
        expenses::categoryName(categories, expense.value(QStringLiteral("categoryId"))), 14, QFont::Bold, content);
    name->setObjectName(QStringLiteral("categoryName"));
    // A line without Arabic letters (a date and a code) would otherwise align to the left.
    const Qt::Alignment start = kit::startAlignment(this) | Qt::AlignVCenter;
    name->setAlignment(start);
    texts->addWidget(name);
    // A method that is missing or not a string is passed on as an empty code, so methodLabel()
    // chooses the wording for that case too.
    const QJsonValue method = expense.value(QStringLiteral("paymentMethod"));
    QLabel *details = mutedLabel(formatDate(expense.value(QStringLiteral("incurredAt"))) + QStringLiteral(" · ")
            + expenses::methodLabel(method.isString() ? method.toString() : QString()),
        12, content);
    details->setObjectName(QStringLiteral("expenseDetails"));
    details->setAlignment(start);
    texts->addWidget(details);
    const QJsonValue note = expense.value(QStringLiteral("note"));
    // No line is made for a note that is null or absent, so such a card has two lines of text in
    // place of three.
    if (note.isString()) {
        auto *shown = new kit::ElidedLabel(note.toString(), 12, content);
        shown->setObjectName(QStringLiteral("expenseNote"));
        shown->setAlignment(start);
        texts->addWidget(shown);
    }
    row->addLayout(texts, 1);
    QLabel *amount = plainLabel(formatSyp(expense.value(QStringLiteral("amount"))), 15, QFont::ExtraBold, content);
    amount->setObjectName(QStringLiteral("expenseAmount"));
    row->addWidget(amount, 0, Qt::AlignVCenter);
    auto *card = new UxCard(content, QMargins(16, 12, 16, 12));
    card->setObjectName(QStringLiteral("expenseCard"));
    return card;
}

// Runs one recording from the press to the refreshed list. The exits after setAdding(true) call
// setAdding(false) first: the failed fetch, no categories, no navigator, the cancelled dialog and
// the finished write. A new early return has to do the same, or the button stays busy and each
// later press ends at the first check.
PageTask<> ExpensesScreen::add()
{
    if (m_adding)
        co_return;
    setAdding(true);

    QList<QJsonObject> categories;
    try {
        // Fetched anew: the page's list may be older than the server's.
        auto request = m_state.api().listExpenseCategories();
        categories = co_await std::move(request);
    } catch (...) {
        // The bar's text is made inside the handler because std::current_exception() is empty once
        // the handler has ended.
        setAdding(false);
        kit::showBar(this, errorText(std::current_exception()));
        co_return;
    }
    if (categories.isEmpty()) {
        setAdding(false);
        kit::showBar(this, QStringLiteral("لا توجد فئات مصروفات"));
        co_return;
    }
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator) {
        setAdding(false);
        co_return;
    }
    auto dialog = awaitRoute<QJsonObject>(
        navigator->showDialog(new ExpenseDialog(categories), OverlayOptions { true, 460, 0.9 }));
    // An empty optional means the dialog closed without a body, as when it is cancelled; nothing
    // is sent then.
    const std::optional<QJsonObject> body = co_await std::move(dialog);
    if (!body) {
        setAdding(false);
        co_return;
    }
    // The list shows the new expense, also one whose answer was lost; a refusal reads as the server's
    // own sentence, as the page's other messages do.
    auto writing = kit::writeThenShow(
        this, m_state.api().createExpense(*body), [this] { refresh(); }, { .failed = causeAlone() });
    // The button is freed after the write has ended and not before, so a second press during a
    // slow answer sends nothing.
    co_await std::move(writing);
    setAdding(false);
}

// The flag and the button's busy look change together here; add() tests the flag, not the button.
void ExpensesScreen::setAdding(bool adding)
{
    m_adding = adding;
    m_addButton->setBusy(adding);
}
