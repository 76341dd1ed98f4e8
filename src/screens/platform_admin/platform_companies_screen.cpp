/*
 * Lists the companies as cards and lets the operator change one of them in a dialog. The
 * constructor gives an AsyncView its loader and builder; a card's button holds a copy of its
 * company and spawns edit, which shows EditCompanyDialog and waits for it to close. The dialog
 * fills its fields from that copy, sends the update itself, and either closes or stays open with
 * the failure's text. The screen does not read the dialog's result and does not call for a
 * refresh. One table of statuses feeds both the dialog's drop-down and the badge text on the
 * cards.
 */
#include "screens/platform_admin/platform_companies_screen.h"

#include "data/api_client.h"
#include "services/platform_companies.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

namespace {

using Companies = QList<QJsonObject>;

// The code is what the company record holds and the update sends; the label is only shown.
struct StatusChoice {
    QString code;
    QString label;
};

// The order here is the order in the drop-down, and companyStatusLabel searches the same list. A
// status added here appears in both places but stays neutral in colour until statusTone knows it.
// The list is built once, so the reference stays valid for later calls.
const QList<StatusChoice> &statusChoices()
{
    static const QList<StatusChoice> choices { { QStringLiteral("pending"), QStringLiteral("قيد الانتظار") },
        { QStringLiteral("active"), QStringLiteral("نشِطة") },
        { QStringLiteral("suspended"), QStringLiteral("معلّقة") } };
    return choices;
}

// Codes outside the three known ones are neutral, matching companyStatusLabel, which shows them
// unchanged.
UxTone statusTone(const QString &status)
{
    if (status == QLatin1String("active"))
        return UxTone::success;
    if (status == QLatin1String("pending"))
        return UxTone::warning;
    if (status == QLatin1String("suspended"))
        return UxTone::danger;
    return UxTone::neutral;
}

// The fallback replaces a missing or non-string value only; an empty string is returned as it is,
// so a company named "" shows a blank heading and not a dash.
QString textOr(const QJsonObject &company, const char *key, const QString &fallback)
{
    const QJsonValue v = company.value(QString::fromLatin1(key));
    return v.isString() ? v.toString() : fallback;
}

// The edit dialog: it sends the update itself and closes with true once it went through; a failure
// keeps every field as typed under the failure's text.
class EditCompanyDialog final : public FieldsDialog
{
public:
    EditCompanyDialog(ApiClient &api, const QJsonObject &company)
        : FieldsDialog(QStringLiteral("تعديل شركة — ") + textOr(company, "name", {}), look())
        , m_api(api)
        , m_id(textOr(company, "id", {}))
    {
        setObjectName(QStringLiteral("editCompanyDialog"));
        // The type has no field in this dialog. It is stored in the bound record so that send()
        // can read it back and include it in the update; without this line the update would be
        // built with an empty type.
        m_record.type = platform_companies::typeOf(company);
        // The binding ties the line edit to a member of Fields and hands the same widget back for
        // the layout.
        QLineEdit *name = m_form.text(
            &Fields::name, edit(QStringLiteral("name"), QStringLiteral("اسم الشركة"), textOr(company, "name", {})));
        addField(QStringLiteral("اسم الشركة"), name);

        auto *status = new DropDown(this);
        status->setObjectName(QStringLiteral("status"));
        status->setAccessibleName(QStringLiteral("الحالة"));
        for (const StatusChoice &choice : statusChoices())
            status->addItem(choice.label, choice.code);
        const QString current = platform_companies::statusOf(company);
        // Searches the codes stored as item data, not the visible labels. "active" is found at 1;
        // a code such as "archived" gives -1, is appended as a fourth item and selected at index
        // 3.
        const int at = status->findData(current);
        if (at < 0) {
            // A status outside the three shows as it is and is sent back unless another is chosen.
            status->addItem(current, current);
            status->setCurrentIndex(status->count() - 1);
        } else {
            status->setCurrentIndex(at);
        }
        QLineEdit *phone
            = edit(QStringLiteral("contactPhone"), QStringLiteral("هاتف التواصل"), textOr(company, "contactPhone", {}));
        // Status and phone share a row, and their equal stretch gives them equal widths.
        auto *pair = new QHBoxLayout;
        pair->setSpacing(10);
        pair->addWidget(labelled(QStringLiteral("الحالة"), m_form.choice(&Fields::status, status), 4), 1);
        pair->addWidget(labelled(QStringLiteral("هاتف التواصل"), m_form.text(&Fields::phone, phone), 4), 1);
        column()->addLayout(pair);

        addField(QStringLiteral("بريد التواصل"),
            m_form.text(&Fields::email,
                edit(QStringLiteral("contactEmail"), QStringLiteral("بريد التواصل"),
                    textOr(company, "contactEmail", {}))));
        addButtons();
        // Focus given to the dialog goes to the company name, so typing can start there.
        setFocusProxy(name);
    }

protected:
    // The override returns nothing and cannot wait, so the request runs as a spawned coroutine
    // while the dialog stays open.
    void save() override { spawn(send(), QStringLiteral("company: save")); }

private:
    // The values of one edit, passed as a whole from the form to send(). Four members are bound to
    // widgets; type is only carried through.
    struct Fields {
        QString name;
        QString status;
        QString phone;
        QString email;
        QString type;
    };

    // Static because it is called while the base class is being constructed, before this class's
    // own members exist.
    static FieldsLook look()
    {
        FieldsLook look;
        look.column = FieldsLook::Column::plain;
        look.margins = { 24, 20, 24, 16 };
        look.titleSize = 18;
        look.titleWeight = QFont::Bold;
        look.titleName = QStringLiteral("dialogTitle");
        look.titleWraps = true;
        look.fieldSpacing = 10;
        look.labelGap = 10;
        look.errorSize = 11;
        look.errorWeight = QFont::Normal;
        look.errorName = QStringLiteral("error");
        look.cancelName = QStringLiteral("cancel");
        // Cancelling gives false, against the true that send() closes with after a save.
        look.cancelResult = false;
        look.saveName = QStringLiteral("save");
        look.saveSize = UxButtonSize::lg;
        look.saveIcon = UxIcon::None;
        return look;
    }

    // The visible label is a separate widget, so the accessible name is set on the field itself.
    QLineEdit *edit(const QString &name, const QString &label, const QString &text)
    {
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        return edit;
    }

    // Reads the form once, before the request, so the body holds what was typed at the moment of
    // saving.
    PageTask<> send()
    {
        setSaving(true);
        setError({});
        const Fields fields = m_form.read();
        const QJsonObject body
            = platform_companies::updateBody(fields.name, fields.type, fields.status, fields.email, fields.phone);
        // The exception is carried out of the handler so that success and failure meet at the same
        // setSaving(false). Without that call on both paths, a refused update would leave the
        // dialog in its saving state.
        std::exception_ptr failure;
        try {
            auto request = m_api.platformAdminUpdateCompany(m_id, body);
            co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        setSaving(false);
        // serverHolds is asked only when there is a failure; a plain success goes straight to
        // closing.
        if (!failure || serverHolds(failure)) {
            // Saved, or held by the server without its answer read: the dialog closes as after a save,
            // and the window's bar says how the answer came.
            if (failure)
                showBar(this, failureText(failure));
            // Closing comes last, because the bar is requested through this dialog while it is
            // still open. The value true completes the future that edit() awaits.
            RootNavigator::close(this, true);
            co_return;
        }
        // Refused: every field stays as typed under why. Maybe made: said as such; sent again, the
        // change does the same.
        setError(failureText(failure, causeAlone()));
    }

    ApiClient &m_api;
    QString m_id;
    // Must stay declared before m_form: members are initialised in declaration order, and the
    // binding is built on this record.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

// Builds one card from the record alone; a missing name or slug shows as a dash. The edit closure
// is moved into the button, so the card needs no pointer to the screen.
QWidget *companyCard(const QJsonObject &company, std::function<void()> edit)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    QLabel *name = plainLabel(textOr(company, "name", QStringLiteral("—")), 14, QFont::Bold, content);
    name->setObjectName(QStringLiteral("companyName"));
    name->setWordWrap(true);
    top->addWidget(name, 1);
    const QString status = platform_companies::statusOf(company);
    // Text and tone come from the same code, so a pending company gets its Arabic label in the
    // warning tone.
    auto *badge = new UxBadge(companyStatusLabel(status), statusTone(status), UxIcon::None, content);
    badge->setObjectName(QStringLiteral("statusBadge"));
    top->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(4);
    QLabel *slug = mutedLabel(textOr(company, "slug", QStringLiteral("—")), 11, content);
    slug->setObjectName(QStringLiteral("companySlug"));
    column->addWidget(slug);
    column->addSpacing(12);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto *button = new UxButton(QStringLiteral("تعديل الشركة"), std::move(edit), UxButtonVariant::outline,
        UxButtonSize::sm, UxIcon::Edit, false, false, content);
    button->setObjectName(QStringLiteral("editCompany"));
    bottom->addWidget(button);
    column->addLayout(bottom);
    auto *card = new UxCard(content, QMargins(16, 16, 16, 16));
    card->setObjectName(QStringLiteral("companyCard"));
    card->setAccessibleName(textOr(company, "name", QStringLiteral("—")));
    return card;
}

} // namespace

// The match is exact, including case: "active" gets its label, while "Active" comes back
// unchanged.
QString companyStatusLabel(const QString &status)
{
    for (const StatusChoice &choice : statusChoices()) {
        if (choice.code == status)
            return choice.label;
    }
    return status;
}

PlatformCompaniesScreen::PlatformCompaniesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformCompanies"));
    ApiClient *api = &state.api();
    // Card buttons can outlive the moment they were built for, so they check this guarded pointer
    // and do nothing once the screen is gone.
    QPointer<PlatformCompaniesScreen> self(this);
    AsyncView<Companies>::Options options;
    options.key = QStringLiteral("companies");
    // Captures the client's address and not the screen, so a load still under way does not touch
    // the screen's members.
    options.load = [api]() -> QCoro::Task<Companies> {
        auto request = api->platformAdminListCompanies();
        co_return co_await std::move(request);
    };
    options.builder = [self](const Companies &companies, AsyncView<Companies>::Reload reload) -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("companiesList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(12);
        for (const QJsonObject &company : companies) {
            rows->addWidget(companyCard(company, [self, company] {
                if (self)
                    spawn(self->edit(company), QStringLiteral("company: edit"));
            }));
        }
        // Spare height goes below the last card, so a short list keeps its cards at their natural
        // height.
        rows->addStretch(1);
        scroll->setWidget(list);
        new PullToRefresh(scroll, reload);
        return scroll;
    };
    options.empty = [] { return new EmptyState(QStringLiteral("لا توجد شركات بعد."), UxIcon::Apps); };
    options.isEmpty = [](const Companies &companies) { return companies.isEmpty(); };
    options.follows = RecordKind::companies;
    auto *view = new AsyncView<Companies>(state, std::move(options));
    view->setObjectName(QStringLiteral("companiesView"));
    m_view = view;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformCompanies, title(), view));
}

// Takes its own copy of the company, since the coroutine stays suspended for as long as the dialog
// is open and the card may be rebuilt meanwhile. Without a navigator it ends quietly.
PageTask<> PlatformCompaniesScreen::edit(QJsonObject company)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed
        = navigator->showDialog(new EditCompanyDialog(m_state.api(), company), OverlayOptions { true, 520, 0.9 });
    // Waits for the closing only: a save and a cancel end alike here, since the dialog has already
    // done the writing.
    co_await closed;
}
