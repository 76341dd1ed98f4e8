/*
 * Puts the sale form's side questions on screen and hands each answer back through a coroutine:
 * prescription details, serial numbers, a customer record, and the two credit-limit messages. The
 * widgets know nothing of the sale; each ends by calling RootNavigator::close with its value, and
 * the matching function at the bottom awaits that value and returns it typed. The type given to
 * close and the type awaited must therefore agree. Only the customer picker has work in flight
 * while it is open: it reads a list, indexes it on a worker thread and guards both waits with a
 * generation number.
 */
#include "screens/pos/new_order_sheets.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "format.h"
#include "services/name_index.h"
#include "services/sale_order.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/search_list.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoroFuture>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// The accessible name is what a screen reader speaks. The customer search depends on it, since
// that field has a placeholder but no label of its own.
QLineEdit *oneLineField(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    return field;
}

// ----- the prescription sheet -----

class PrescriptionSheet final : public QWidget
{
public:
    explicit PrescriptionSheet(QDate today) : m_today(today)
    {
        setObjectName(QStringLiteral("prescriptionSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 4);
        column->setSpacing(10);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto *mark = new QLabel(this);
        mark->setPixmap(Icons::pixmap(QStringLiteral("medication"), QColor::fromRgba(UxColors::red), 24, 2.0));
        titleRow->addWidget(mark);
        titleRow->addWidget(
            plainLabel(QStringLiteral("وصفة طبية — دواء مقيّد"), 17, QFont::ExtraBold, this, { .wrap = true }), 1);
        column->addLayout(titleRow);
        auto *note = plainLabel(QStringLiteral("الطلب يحوي دواءً يُصرَف بوصفة. سجّل بياناتها لإتمام البيع."), 13,
            QFont::Normal, this, { .wrap = true });
        note->setProperty("role", "muted");
        column->addWidget(note);

        // Takes the member pointer by reference, so creating the field also fills the member that
        // submit() reads. The outer lambda runs only inside the constructor and may capture locals
        // by reference; the connected one outlives it and so captures only `this`. textEdited
        // fires for the user's typing, not for setText().
        auto addField = [&](QLineEdit *&field, const char *name, const QString &label) {
            column->addWidget(fieldLabel(label, this));
            field = oneLineField(QLatin1String(name), label, this);
            column->addWidget(field);
            connect(field, &QLineEdit::textEdited, this, [this] { setError({}); });
        };
        addField(m_doctor, "doctor", QStringLiteral("اسم الطبيب"));
        addField(m_number, "number", QStringLiteral("رقم الوصفة"));
        addField(m_patient, "patient", QStringLiteral("اسم المريض (اختياري)"));

        auto *dateRow = new QHBoxLayout;
        dateRow->setSpacing(8);
        m_dateText = plainLabel(QString(), 14, QFont::Bold, this, { .wrap = true });
        m_dateText->setObjectName(QStringLiteral("dateText"));
        dateRow->addWidget(m_dateText, 1);
        auto *pick = new UxButton(
            QStringLiteral("اختيار"), [this] { spawn(pickIssueDate(), QStringLiteral("prescription date")); },
            UxButtonVariant::outline, UxButtonSize::sm, UxIcon::Calendar, false, false, this);
        pick->setObjectName(QStringLiteral("pickDate"));
        dateRow->addWidget(pick);
        column->addLayout(dateRow);

        m_error = plainLabel(QString(), 12, QFont::Bold, this, { .wrap = true });
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
        // Hidden until setError() gets a text, so that the layout leaves no empty line above the
        // button.
        m_error->hide();
        column->addWidget(m_error);

        auto *confirm = new UxButton(
            QStringLiteral("تأكيد الوصفة والمتابعة"), [this] { submit(); }, UxButtonVariant::cta, UxButtonSize::lg,
            UxIcon::Check, true, false, this);
        confirm->setObjectName(QStringLiteral("confirm"));
        column->addSpacing(4);
        column->addWidget(confirm);
        // Fills the date label that was created empty, so it has to come after m_dateText exists.
        showDate();
        // Focus given to the sheet as a whole lands in the doctor field, ready for typing.
        setFocusProxy(m_doctor);
    }

    // The one place that changes the day, so the stored value and the label cannot disagree.
    void setIssueDate(QDate day)
    {
        m_issueDate = day;
        showDate();
    }

private:
    PageTask<> pickIssueDate()
    {
        const QDate last = m_today;
        // The range starts on 1 January two years before today's year and ends today: for a day in
        // March 2025 it runs from 1 January 2023 to that day.
        const QDate first(last.year() - 2, 1, 1);
        auto picking = pickDate(this, m_issueDate.value_or(last), first, last);
        const std::optional<QDate> day = co_await std::move(picking);
        // A picker closed without a choice gives none and leaves the day chosen earlier in place.
        if (day)
            setIssueDate(*day);
    }

    void showDate()
    {
        m_dateText->setText(m_issueDate ? QStringLiteral("التاريخ: ") + uxLtr(isoDay(*m_issueDate))
                                        : QStringLiteral("تاريخ الوصفة (اختياري)"));
    }

    void setError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    // A doctor or a number is enough; patient and day are optional. Fields are trimmed first, so
    // one holding only spaces counts as empty. Each key is inserted only when it has a value: with
    // just the number "123" typed the result is {"prescriptionNumber": "123"}. The returned object
    // thus always has at least one of the two required keys, and a caller can tell it from a
    // dismissed sheet.
    void submit()
    {
        const QString doctor = m_doctor->text().trimmed();
        const QString number = m_number->text().trimmed();
        if (doctor.isEmpty() && number.isEmpty()) {
            setError(QStringLiteral("أدخل اسم الطبيب أو رقم الوصفة"));
            return;
        }
        QJsonObject prescription;
        if (const QString patient = m_patient->text().trimmed(); !patient.isEmpty())
            prescription.insert(QStringLiteral("patientName"), patient);
        if (!doctor.isEmpty())
            prescription.insert(QStringLiteral("doctorName"), doctor);
        if (!number.isEmpty())
            prescription.insert(QStringLiteral("prescriptionNumber"), number);
        if (m_issueDate)
            prescription.insert(QStringLiteral("issueDate"), isoDay(*m_issueDate));
        RootNavigator::close(this, QVariant::fromValue(prescription));
    }

    // Both the newest day that may be picked and the day the picker opens on while none is chosen.
    QDate m_today;
    // None means the user gave no day: the label then calls the date optional and submit() leaves
    // "issueDate" out.
    std::optional<QDate> m_issueDate;
    QLineEdit *m_doctor = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_patient = nullptr;
    QLabel *m_dateText;
    QLabel *m_error;
};

// ----- the serial sheet -----

class SerialPickerSheet final : public QWidget
{
public:
    // Boxes are made only for `available`, while m_picked starts as the whole `preselected` list.
    // A number that is on the line but no longer available therefore has no box, yet is counted
    // and returned: preselected A, B with B, C available shows B ticked and C unticked, the button
    // says 2, and ticking C returns A, B, C.
    SerialPickerSheet(const QString &productName, const QList<CachedSerial> &available, QStringList preselected)
        : m_picked(std::move(preselected))
    {
        setObjectName(QStringLiteral("serialPicker"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 4);
        column->setSpacing(10);
        column->addWidget(
            plainLabel(QStringLiteral("اختر أرقام: ") + productName, 17, QFont::ExtraBold, this, { .wrap = true }));
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget(scroll);
        auto *rows = bareColumn(list, 2);
        for (const CachedSerial &serial : available) {
            const QString number = serial.serialNumber;
            auto *box = new QCheckBox(number, list);
            box->setObjectName(QStringLiteral("serial-") + number);
            box->setLayoutDirection(Qt::RightToLeft);
            box->setMinimumHeight(36);
            // Set before the signal is connected. Otherwise the first ticks would run the handler,
            // which reorders m_picked and calls refresh() while m_add has not been created.
            box->setChecked(m_picked.contains(number));
            connect(box, &QCheckBox::toggled, this, [this, number](bool on) {
                // Removing first keeps a number in the list once at most and puts a newly ticked
                // one at the end: with A, B picked, unticking and ticking A again gives B, A.
                m_picked.removeAll(number);
                if (on)
                    m_picked.append(number);
                refresh();
            });
            rows->addWidget(box);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        // A row takes 38 pixels, the 36 of the box and 2 of spacing. Three numbers ask for 118;
        // from nine on (346) the height stops at 320 and the rest scrolls.
        scroll->setMinimumHeight(std::min<int>(int(available.size()) * 38 + 4, 320));
        column->addWidget(scroll, 1);
        m_add = new UxButton(
            QString(), [this] { RootNavigator::close(this, m_picked); }, UxButtonVariant::cta, UxButtonSize::lg,
            UxIcon::Check, true, false, this);
        m_add->setObjectName(QStringLiteral("addSerials"));
        column->addWidget(m_add);
        // Gives the button its first label and replaces the action passed above, so it must follow
        // the creation of m_add.
        refresh();
    }

private:
    // Runs after each change of m_picked. With nothing picked the button gets an empty action, so
    // it cannot return an empty list; a caller that receives a list finds at least one number in
    // it. The action reads m_picked when pressed, not when it is set.
    void refresh()
    {
        m_add->setLabel(QStringLiteral("إضافة (%1)").arg(m_picked.size()));
        m_add->setOnPressed(m_picked.isEmpty() ? UxButton::Action()
                                               : UxButton::Action([this] { RootNavigator::close(this, m_picked); }));
    }

    // The answer in the making, in the order of ticking, including preselected numbers that have
    // no box.
    QStringList m_picked;
    UxButton *m_add;
};

// ----- the customer picker -----

// The company's customers, read once when the picker opens; each keystroke then searches their folded
// names and phones in memory, off the UI thread, and the list builds only the rows on screen.
class CustomerPickerDialog final : public QWidget
{
public:
    explicit CustomerPickerDialog(CustomerSource source) : m_source(std::move(source))
    {
        setObjectName(QStringLiteral("customerPicker"));
        auto *column = bareColumn(this, 10);
        auto *title = new QLabel(QStringLiteral("اختر العميل"), this);
        title->setTextFormat(Qt::PlainText);
        title->setProperty("role", "title");
        column->addWidget(title);
        m_search = oneLineField(QStringLiteral("customerSearch"), QStringLiteral("بحث"), this);
        m_search->setPlaceholderText(QStringLiteral("بحث بالاسم أو الهاتف…"));
        m_search->addAction(Icons::icon(QStringLiteral("search"), uxMutedText(), 20), QLineEdit::LeadingPosition);
        // Enter reads the list again from the server (a customer added meanwhile); typing searches it.
        connect(m_search, &QLineEdit::returnPressed, this, [this] { reload(); });
        // m_names is created further down. That works because the lambda reads the member only
        // when the text changes, and nothing in the constructor changes it.
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_names->setText(text); });
        column->addWidget(m_search);

        auto *body = new QWidget(this);
        body->setMinimumHeight(280);
        // The order in which pages are added matters, as the code below selects them by number: 0
        // is the spinner, 1 the message (an error or no results), 2 the list.
        m_stack = new QStackedLayout(body);
        auto *waiting = new QWidget(body);
        auto *waitingLayout = new QVBoxLayout(waiting);
        waitingLayout->addWidget(new Spinner(28, 3, QColor::fromRgba(UxColors::gold), waiting), 0, Qt::AlignCenter);
        m_stack->addWidget(waiting);
        m_message = plainLabel(QString(), 13, QFont::Normal, body, { .wrap = true });
        m_message->setObjectName(QStringLiteral("message"));
        m_message->setAlignment(Qt::AlignCenter);
        m_stack->addWidget(m_message);
        m_model = new SearchListModel([this](qsizetype record) { return rowOf(record); }, this);
        m_list = makeSearchListView(m_model, body);
        m_list->setObjectName(QStringLiteral("customers"));
        connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
            // A row in the view is a position among the current matches; recordAt() turns it into
            // an index into m_customers. A negative answer means there is no record to return.
            const qsizetype record = m_model->recordAt(index.row());
            if (record >= 0)
                RootNavigator::close(this, QVariant::fromValue(m_customers[record]));
        });
        bindSearchKeys(m_search, m_list);
        m_stack->addWidget(m_list);
        column->addWidget(body, 1);
        m_names = new NameSearch(this);
        connect(m_names, &NameSearch::matched, this, [this] { showMatches(); });

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this); }, UxButtonVariant::ghost, UxButtonSize::md,
            UxIcon::None, false, false, this);
        cancel->setObjectName(QStringLiteral("cancel"));
        buttons->addWidget(cancel);
        column->addLayout(buttons);
        setFocusProxy(m_search);
        // Comes last because the read uses the stack, message, model and search built above.
        reload();
    }

    // True only while the spinner page is up. A repeated read that leaves the earlier list on
    // screen does not count as loading.
    bool loading() const { return m_stack->currentIndex() == 0; }

private:
    // Only the answer of the latest read is shown.
    void reload()
    {
        // Marks every read started earlier as outdated; list() compares its own number with this
        // one after each wait.
        ++m_generation;
        // The spinner appears only when there are no customers to show. On a repeated read the
        // current page stays up and usable meanwhile.
        if (m_customers.isEmpty())
            m_stack->setCurrentIndex(0);
        spawn(list(m_generation), QStringLiteral("customer list"));
    }

    // Reads the customers, then builds the search index, then shows the matches. `generation` is
    // the number this read was started with and stays fixed in the coroutine while m_generation
    // may move on.
    PageTask<> list(quint64 generation)
    {
        QList<QJsonObject> customers;
        QString failure;
        try {
            auto request = m_source();
            customers = co_await std::move(request);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Checked before the failure, so that an outdated read can neither replace newer customers
        // nor show its error over them.
        if (generation != m_generation)
            co_return;
        // Only the message changes here. Customers and index from an earlier successful read are
        // kept, and Enter tries again.
        if (!failure.isEmpty()) {
            m_message->setText(failure);
            m_stack->setCurrentIndex(1);
            co_return;
        }
        // A name and a phone are searched apart: the line between them is never typed.
        QStringList searched;
        searched.reserve(customers.size());
        for (const QJsonObject &customer : std::as_const(customers))
            searched.append(customer.value(QStringLiteral("name")).toString() + QLatin1Char('\n')
                + customer.value(QStringLiteral("phone")).toString());
        m_customers = std::move(customers);
        m_model->setRecordCount(m_customers.size());
        // The worker gets its own copy of the strings and touches nothing of the widget, so the UI
        // thread stays free while a long list is folded. Entry i of the index belongs to
        // m_customers[i], because both were filled in the same order.
        QFuture<NameIndex> indexing = QtConcurrent::run([searched] { return NameIndex::fromNames(searched); });
        auto indexed = qCoro(indexing).waitForFinished();
        co_await std::move(indexed);
        // Enter may have started another read during the indexing; this index would then number
        // the records of a list that has been superseded.
        if (generation != m_generation)
            co_return;
        m_names->setIndex(std::make_shared<const NameIndex>(indexing.takeResult()));
        showMatches();
    }

    // Called when a new index is set and whenever the search reports matches. Without an index it
    // does nothing, so typing during the first read leaves the spinner up. While a search is
    // pending the model keeps the matches it has.
    void showMatches()
    {
        if (!m_names->hasIndex())
            return;
        if (!m_names->pending())
            m_model->setMatches(m_names->matches());
        // Covers a search without hits as well as an empty customer list.
        if (m_model->rowCount() == 0) {
            m_message->setText(QStringLiteral("لا توجد نتائج"));
            m_stack->setCurrentIndex(1);
        } else {
            m_stack->setCurrentIndex(2);
        }
    }

    // Called by the model for one record at a time; `record` must be a valid index into
    // m_customers. A missing key reads as an empty string, and an empty name becomes a dash so
    // that the row still has a title.
    SearchListRow rowOf(qsizetype record) const
    {
        const QJsonObject &customer = m_customers[record];
        SearchListRow row;
        const QString name = customer.value(QStringLiteral("name")).toString();
        row.title = name.isEmpty() ? QStringLiteral("—") : name;
        row.subtitle = customer.value(QStringLiteral("phone")).toString();
        row.subtitleLeftToRight = true;
        row.key = customer.value(QStringLiteral("id")).toString();
        return row;
    }

    CustomerSource m_source;
    quint64 m_generation = 0;
    // Indexed by the record numbers that the model and the name index use, so its order must not
    // change on its own.
    QList<QJsonObject> m_customers;
    NameSearch *m_names;
    QLineEdit *m_search;
    QStackedLayout *m_stack;
    QLabel *m_message;
    SearchListModel *m_model;
    QListView *m_list;
};

// ----- the credit-limit dialogs -----

// "تجاوز حدّ الدين" beside the amber warning, `text`, and `answers`.
QuestionDialog *creditQuestion(const QString &text, const QList<QuestionAnswer> &answers)
{
    // Both credit dialogs share this look, so they differ only in their text and answers. The
    // widget is returned without a parent for the caller to hand to showDialog().
    QuestionLook look;
    look.name = QStringLiteral("creditDialog");
    look.textName = QStringLiteral("text");
    look.gap = 14;
    look.answerSpacing = 8;
    look.styledTitle = true;
    look.wrapTitle = false;
    look.mark = [](qreal) { return uxIconPixmap(UxIcon::Warning, QColor::fromRgba(UxColors::amber), 24); };
    return new QuestionDialog(QStringLiteral("تجاوز حدّ الدين"), text, answers, look);
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> showPrescriptionSheet(QWidget *context, QDate today)
{
    auto sheet = uxShowSheet<QJsonObject>(context, {}, [today] { return new PrescriptionSheet(today); });
    co_return co_await std::move(sheet);
}

QCoro::Task<std::optional<QStringList>> showSerialPicker(
    QWidget *context, QString productName, QList<CachedSerial> available, QStringList preselected)
{
    // Capturing by reference works because the parameters are held by value in this coroutine,
    // which stays alive until the sheet has answered. `preselected` is moved out, so the factory
    // can build a complete sheet only once.
    auto sheet = uxShowSheet<QStringList>(
        context, {}, [&] { return new SerialPickerSheet(productName, available, std::move(preselected)); });
    co_return co_await std::move(sheet);
}

QCoro::Task<std::optional<QJsonObject>> pickCustomer(QWidget *context, ApiClient &api)
{
    // The picker calls this source again on each Enter, so `api` must outlive the dialog and not
    // just the first request.
    auto picking = pickCustomer(context, [&api] { return api.listCustomers(QString()); });
    co_return co_await std::move(picking);
}

QCoro::Task<std::optional<QJsonObject>> pickCustomer(QWidget *context, CustomerSource source)
{
    RootNavigator *navigator = RootNavigator::of(context);
    // Without a navigator the caller gets the same answer as for a dismissed dialog. The check
    // precedes the creation of the widget, so none is left without an owner.
    if (!navigator)
        co_return std::nullopt;
    auto route = navigator->showDialog(new CustomerPickerDialog(std::move(source)), OverlayOptions { true, 480 });
    auto result = awaitRoute<QJsonObject>(route);
    co_return co_await std::move(result);
}

QCoro::Task<bool> confirmCreditOverride(QWidget *context, double projected, double limit)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return false;
    const QString text = QStringLiteral("دين العميل سيُصبح ") + sale_order::creditAmountText(projected)
        + QStringLiteral(" وهو يتجاوز الحدّ ") + sale_order::creditAmountText(limit)
        + QStringLiteral(".\nهل تريد تجاوز الحدّ يدوياً؟ سيُسَجَّل ذلك في ملاحظة الطلب.");
    auto route = navigator->showDialog(
        creditQuestion(text,
            { { QStringLiteral("إلغاء"), false, UxButtonVariant::ghost, QStringLiteral("cancel") },
                { QStringLiteral("تجاوز الحدّ"), true, UxButtonVariant::danger, QStringLiteral("override") } }),
        OverlayOptions { true, 440 });
    // Both buttons answer with a bool, and closing the dialog in another way gives none. Cancel
    // and dismissal therefore both end as false, and only the override button lets the sale go on.
    auto result = awaitRoute<bool>(route);
    const std::optional<bool> answer = co_await std::move(result);
    co_return answer.value_or(false);
}

QCoro::Task<> showCreditRefusal(QWidget *context, double projected, double limit)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return;
    const QString text = QStringLiteral("هذا الطلب يجعل دين العميل ") + sale_order::creditAmountText(projected)
        + QStringLiteral(" وهو يتجاوز الحدّ المسموح ") + sale_order::creditAmountText(limit)
        + QStringLiteral(". يتطلب مراجعة المدير.");
    auto route = navigator->showDialog(
        creditQuestion(
            text, { { QStringLiteral("حسناً"), QVariant(), UxButtonVariant::primary, QStringLiteral("ok") } }),
        OverlayOptions { true, 440 });
    // The single button carries an empty value, so the route itself is awaited and no result is
    // read from it.
    co_await route;
}
