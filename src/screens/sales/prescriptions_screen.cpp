/*
 * Shows prescriptions as cards under two id filters, records a new one from a sheet and deletes
 * one after a question. The list comes through an AsyncView: its load function carries the filters
 * it was made with and returns them beside the records, and the builder draws from both. Typing
 * changes only the screen's filter fields; applying or clearing then gives the view a new load
 * function and a new key. Creating and deleting run as spawned coroutines that finish by emitting
 * actionEnded.
 */
#include "screens/sales/prescriptions_screen.h"

#include "data/api_client.h"
#include "services/customer_view.h"
#include "services/prescriptions_register.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include "theme/icons.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/screen_requests.h"

using namespace kit;

using namespace parts;
using customer_view::textOf;

namespace {

// What the list was asked for: the filters as they were applied.
struct Applied {
    QString customer;
    QString order;
    // Counts spaces as a filter, so the text must come trimmed, as reload() does.
    bool any() const { return !customer.isEmpty() || !order.isEmpty(); }
};

// The filters travel with the result because the screen's own fields may already hold newer text
// that was typed but not applied.
struct Listed {
    QList<QJsonObject> prescriptions;
    Applied filters;
};

// Builds one card from the texts prescriptions_register makes of the record. The badge and the
// notes line appear only when the record calls for them. `onDelete` is called unchecked, so it
// must not be empty.
QWidget *prescriptionRow(const QJsonObject &prescription, std::function<void()> onDelete)
{
    auto *body = new QWidget;
    auto *lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto *head = new QHBoxLayout;
    QLabel *patient = plainLabel(prescriptions_register::patientName(prescription), 14, QFont::Bold, body);
    patient->setObjectName(QStringLiteral("patient"));
    head->addWidget(patient, 1);
    if (prescriptions_register::linkedToOrder(prescription)) {
        auto *linked = new UxBadge(QStringLiteral("مرتبطة بطلب"), UxTone::success, UxIcon::None, body);
        linked->setObjectName(QStringLiteral("linkedToOrder"));
        head->addWidget(linked);
    }
    lines->addLayout(head);
    QLabel *doctor = mutedLabel(prescriptions_register::doctorLine(prescription), 12, body);
    doctor->setObjectName(QStringLiteral("doctor"));
    doctor->setWordWrap(true);
    lines->addWidget(doctor);
    QLabel *date = mutedLabel(prescriptions_register::dateLine(prescription), 12, body);
    date->setObjectName(QStringLiteral("date"));
    lines->addWidget(date);
    const QString notes = prescriptions_register::notesLine(prescription);
    if (!notes.isEmpty()) {
        QLabel *note = mutedLabel(notes, 12, body);
        note->setWordWrap(true);
        lines->addWidget(note);
    }
    QPushButton *remove = textButton(QStringLiteral("حذف"), QStringLiteral("delete"));
    // The icon is made red on its own, since the style sheet's color below reaches only the
    // button's text.
    remove->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), 18));
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
    QObject::connect(remove, &QPushButton::clicked, remove, [onDelete] { onDelete(); });
    lines->addWidget(remove, 0, Qt::AlignTrailing);
    auto *card = new UxCard(body, QMargins(14, 12, 14, 8));
    card->setObjectName(QStringLiteral("prescriptionRow"));
    // All rows share one object name; this property tells them apart by record.
    card->setProperty("prescriptionId", textOf(prescription.value(QStringLiteral("id"))));
    return card;
}

// ----- the create sheet -------------------------------------------------------------------------------

class CreatePrescriptionSheet final : public WriteSheet
{
public:
    // Lays out the form and hooks its two actions: the date field opens the picker and the footer
    // submits. Focus given to the sheet lands on the patient's name through the focus proxy.
    explicit CreatePrescriptionSheet(AppState &state) : WriteSheet(QStringLiteral("حفظ")), m_state(state)
    {
        setObjectName(QStringLiteral("createPrescriptionSheet"));
        SheetFrame frame(this, SheetFrame::Layout::titledForm, QStringLiteral("تسجيل وصفة"));
        QVBoxLayout *column = frame.column();
        column->addWidget(fieldLabel(QStringLiteral("اسم المريض"), this));
        m_patient = line(QStringLiteral("patientName"), QStringLiteral("اسم المريض"));
        column->addWidget(m_patient);
        auto *pair = new QGridLayout;
        pair->setHorizontalSpacing(8);
        pair->setVerticalSpacing(4);
        pair->addWidget(fieldLabel(QStringLiteral("اسم الطبيب"), this), 0, 0);
        pair->addWidget(fieldLabel(QStringLiteral("رقم الوصفة"), this), 0, 1);
        m_doctor = line(QStringLiteral("doctorName"), QStringLiteral("اسم الطبيب"));
        m_number = line(QStringLiteral("prescriptionNumber"), QStringLiteral("رقم الوصفة"));
        pair->addWidget(m_doctor, 1, 0);
        pair->addWidget(m_number, 1, 1);
        column->addLayout(pair);
        m_dateField = new UxDateField(
            QStringLiteral("تاريخ الوصفة"), std::nullopt,
            [this] { spawn(pickIssueDate(), QStringLiteral("rx: date")); }, {}, this);
        m_dateField->setObjectName(QStringLiteral("issueDate"));
        column->addWidget(m_dateField);
        column->addWidget(fieldLabel(QStringLiteral("ملاحظات"), this));
        m_notes = new QPlainTextEdit(this);
        m_notes->setObjectName(QStringLiteral("notes"));
        m_notes->setAccessibleName(QStringLiteral("ملاحظات"));
        const int lineHeight = m_notes->fontMetrics().lineSpacing();
        // Keeps the box between two and four lines of text plus 16 pixels: with a line spacing of
        // 18 that is 52 to 88.
        m_notes->setMinimumHeight(lineHeight * 2 + 16);
        m_notes->setMaximumHeight(lineHeight * 4 + 16);
        column->addWidget(m_notes);
        column->addStretch(1);
        addFooter(frame, [this] { submit(); });
        setFocusProxy(m_patient);
    }

private:
    QLineEdit *line(const QString &name, const QString &label)
    {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        return edit;
    }

    // Offers the days from firstIssueDay(today) up to today, by the app's clock, so a later day is
    // outside the range. Closing the picker without a choice leaves the earlier day as it was.
    PageTask<> pickIssueDate()
    {
        const QDate today = m_state.clock().now().date();
        auto picking = pickDate(this, today, prescriptions_register::firstIssueDay(today), today);
        const std::optional<QDate> day = co_await std::move(picking);
        if (!day)
            co_return;
        // submit() reads m_issueDay, while the field only displays it, so the two must be set
        // together. The field takes a date with time, hence midnight.
        m_issueDay = day;
        m_dateField->setValue(QDateTime(*day, QTime(0, 0)));
    }

    // Gathers the fields into a draft and lets createBody() decide whether it can be sent. While a
    // write is running another press is ignored, so one form does not send two requests.
    void submit()
    {
        if (busy())
            return;
        prescriptions_register::Draft draft;
        draft.patientName = m_patient->text();
        draft.doctorName = m_doctor->text();
        draft.prescriptionNumber = m_number->text();
        draft.issueDate = m_issueDay;
        draft.notes = m_notes->toPlainText();
        const prescriptions_register::Checked checked = prescriptions_register::createBody(draft);
        // Without a body the error is shown and no request is made; the typed text stays in the
        // fields.
        if (!checked.body) {
            showError(checked.error);
            return;
        }
        spawn(write(m_state.api().createPrescription(*checked.body)), QStringLiteral("rx: create"));
    }

    AppState &m_state;
    // Empty until a day is picked, and handed to the draft that way.
    std::optional<QDate> m_issueDay;
    QLineEdit *m_patient;
    QLineEdit *m_doctor;
    QLineEdit *m_number;
    UxDateField *m_dateField;
    QPlainTextEdit *m_notes;
};

// Makes a load function bound to a copy of the filters, so later typing cannot change what it asks
// for. Note the order of the request's arguments: order first, then customer.
std::function<QCoro::Task<Listed>()> prescriptionsOf(ApiClient *api, Applied filters)
{
    // The captures live in the function object, not in the coroutine's frame, and `filters` is
    // read after the wait. The function must therefore stay alive until its task ends.
    return [api, filters]() -> QCoro::Task<Listed> {
        auto request = api->listPrescriptions(
            prescriptions_register::filterValue(filters.order), prescriptions_register::filterValue(filters.customer));
        QList<QJsonObject> found = co_await std::move(request);
        co_return Listed { std::move(found), filters };
    };
}

} // namespace

PrescriptionsScreen::PrescriptionsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("prescriptionsScreen"));
    QPointer<PrescriptionsScreen> self(this);
    AsyncView<Listed>::Options options;
    // The same form reload() builds, for count 0 and two empty filters: "rx-", "0", "-", nothing,
    // "-", nothing.
    options.key = QStringLiteral("rx-0--");
    options.load = prescriptionsOf(&m_state.api(), {});
    options.builder = [self](const Listed &listed, std::function<void()>) -> QWidget * {
        if (!self)
            return nullptr;
        QVBoxLayout *column = nullptr;
        QScrollArea *scroll = uxScrollColumn(&column, QMargins(16, 16, 16, 60), 8);
        const bool empty = listed.prescriptions.isEmpty();
        // A filter that matches nothing keeps its card, so it can be cleared where it was set.
        if (!empty || listed.filters.any()) {
            auto *filters = new QWidget;
            auto *grid = new QGridLayout(filters);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(6);
            grid->addWidget(plainLabel(QStringLiteral("فلاتر"), 15, QFont::Bold, filters), 0, 0, 1, 2);
            // Adds a label in row 1 and its edit in row 2 of column `at`. Each build makes new
            // edits, so they start from the text the screen holds in `value`.
            const auto field = [&](const QString &name, const QString &text, QString *value, int at) {
                grid->addWidget(fieldLabel(text, filters), 1, at);
                auto *edit = new QLineEdit(*value, filters);
                edit->setObjectName(name);
                edit->setAccessibleName(text);
                // `value` points into the screen, so it may be written only while the screen
                // lives. Typing stores the text and loads nothing.
                QObject::connect(edit, &QLineEdit::textChanged, edit, [self, value](const QString &typed) {
                    if (self)
                        *value = typed;
                });
                grid->addWidget(edit, 2, at);
            };
            field(QStringLiteral("customerFilter"), QStringLiteral("معرّف العميل"), &self->m_customerFilter, 0);
            field(QStringLiteral("orderFilter"), QStringLiteral("معرّف الطلب"), &self->m_orderFilter, 1);
            auto *apply = new UxButton(
                QStringLiteral("تطبيق الفلاتر"),
                [self] {
                    if (self)
                        self->applyFilters();
                },
                UxButtonVariant::outline, UxButtonSize::md, UxIcon::Search, true);
            apply->setObjectName(QStringLiteral("applyFilters"));
            auto *clear = new UxButton(
                QStringLiteral("مسح"),
                [self] {
                    if (self)
                        self->clearFilters();
                },
                UxButtonVariant::outline, UxButtonSize::md, UxIcon::Close, true);
            clear->setObjectName(QStringLiteral("clearFilters"));
            grid->addWidget(apply, 3, 0);
            grid->addWidget(clear, 3, 1);
            auto *card = new UxCard(filters, QMargins(14, 12, 14, 12));
            card->setObjectName(QStringLiteral("filterCard"));
            column->addWidget(card);
        }
        // Stands under the filter card when filters matched nothing, and alone when none were
        // applied.
        if (empty) {
            column->addWidget(new EmptyState(QStringLiteral("لا توجد وصفات مسجّلة بعد."), UxIcon::Receipt));
        }
        for (const QJsonObject &prescription : listed.prescriptions) {
            // The callback keeps its own copy of the record, as it runs long after `listed` was
            // passed in.
            column->addWidget(prescriptionRow(prescription, [self, prescription] {
                if (self)
                    spawn(self->remove(prescription), QStringLiteral("rx: delete"));
            }));
        }
        column->addStretch(1);
        return scroll;
    };
    options.follows = RecordKind::prescriptions;
    auto *view = new AsyncView<Listed>(m_state, std::move(options));
    m_view = view;
    list_page_parts::fillSectionPage(this, m_state, AppSection::prescriptions, title(), view,
        QStringLiteral("تسجيل وصفة"), QStringLiteral("add"), QStringLiteral("createPrescription"),
        [this] { spawn(openCreate(), QStringLiteral("rx: create")); });
}

void PrescriptionsScreen::applyFilters()
{
    reload();
}

void PrescriptionsScreen::clearFilters()
{
    // Emptied before the reload, so that the edits built with the new list start empty too.
    m_customerFilter.clear();
    m_orderFilter.clear();
    reload();
}

void PrescriptionsScreen::reload()
{
    // The count makes the key new even when the filters are unchanged, so applying the same ones
    // again still changes it. A first reload with customer " 42 " and no order gives "rx-1-42-".
    ++m_reload;
    const Applied filters { m_customerFilter.trimmed(), m_orderFilter.trimmed() };
    // The cast is unchecked and holds because the constructor stores an AsyncView<Listed> in
    // m_view. The load function is set before the key, so that a load under the new key asks with
    // the new filters.
    static_cast<AsyncView<Listed> *>(m_view)->setLoad(prescriptionsOf(&m_state.api(), filters));
    m_view->setKey(QStringLiteral("rx-") + QString::number(m_reload) + QStringLiteral("-") + filters.customer
        + QStringLiteral("-") + filters.order);
}

// Shows the create sheet and waits for it to end; actionEnded is emitted whether or not a
// prescription was saved.
PageTask<> PrescriptionsScreen::openCreate()
{
    auto sheet = showWriteSheet(this, 0.9, [this] { return new CreatePrescriptionSheet(m_state); });
    co_await std::move(sheet);
    emit actionEnded();
}

// The record is taken by value because the coroutine still needs its id after waiting for the
// answer, when a reference might no longer hold.
PageTask<> PrescriptionsScreen::remove(QJsonObject prescription)
{
    auto question = askDelete(this, QStringLiteral("حذف الوصفة"), QStringLiteral("هل تريد حذف هذه الوصفة؟"));
    const bool yes = co_await std::move(question);
    // A refusal also ends the action, so whoever waits for actionEnded hears of it on this path
    // too.
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    // After the write the view is refreshed rather than reload() called, so filter text that was
    // typed but not applied is not picked up by a deletion.
    auto writing
        = writeThenShow(this, m_state.api().deletePrescription(textOf(prescription.value(QStringLiteral("id")))),
            [this] { m_view->refresh(); }, { {}, failedTo(QStringLiteral("الحذف")) });
    co_await std::move(writing);
    emit actionEnded();
}
