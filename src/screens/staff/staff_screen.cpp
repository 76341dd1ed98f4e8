/*
 * Lists staff accounts as cards and edits one account at a time in a dialog. The page hands its
 * base class a loader, a card builder and the add action; a card uses one edit action for both its
 * tap and its more button. addOrEdit fetches the branches first, then builds the dialog, whose
 * fields are bound to a single StaffInput record. Saving turns that record into a request body and
 * closes the dialog with it, or leaves the dialog open with an error. saveFromDialog receives the
 * dialog together with the create and update calls, so adding and editing share one path.
 */
#include "screens/staff/staff_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/staff_accounts.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

using namespace kit;

namespace {

// Used for both width and height, which is what makes the ellipse drawn below a circle.
constexpr int kAvatar = 44;

// The round avatar with the name's initials, navy with white letters.
class InitialsAvatar final : public QWidget
{
public:
    // The letters must arrive already shortened: they are painted at a fixed size and never
    // elided. They also become the accessible name, because painted text is otherwise invisible to
    // a screen reader.
    InitialsAvatar(const QString &letters, QWidget *parent) : QWidget(parent), m_letters(letters)
    {
        setObjectName(QStringLiteral("staffAvatar"));
        setFixedSize(kAvatar, kAvatar);
        setAccessibleName(letters);
    }
    QString letters() const { return m_letters; }

protected:
    // The colours are looked up at each paint and not stored, so a repaint after a theme change
    // picks up the new ones.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxByTheme(UxColors::navy, UxColors::darkNavyTint));
        // The half-pixel inset keeps the smoothed edge inside the widget: at 44 pixels the circle
        // runs from 0.5 to 43.5.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The circle was filled with the pen switched off to avoid an outline; text is drawn with
        // the pen, so it has to be set again here.
        painter.setPen(QColor(Qt::white));
        painter.setFont(uxFont(16, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_letters);
    }

private:
    QString m_letters;
};

// One account: avatar, name, e-mail, the badges, and the more-actions button at the far end.
class StaffCard final : public QWidget
{
public:
    // The row is built in a content widget without a parent, which fillListCard then puts into the
    // card box. What is optional (e-mail, default driver, status) is left out entirely when
    // absent, so it takes no space.
    StaffCard(const QJsonObject &account, std::function<void()> open, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("staffCard"));
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // The avatar gets the plain name and not the dash used by the label, so that initials can
        // apply its own fallback to a nameless account.
        const QString name = staff_accounts::textOf(account.value(QStringLiteral("name")));
        row->addWidget(new InitialsAvatar(StaffScreen::initials(name), content), 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        // Whatever status is not exactly "active" counts as out of service here and gets the muted
        // name.
        const bool active = staff_accounts::statusOf(account) == QLatin1String("active");
        QLabel *nameLabel = active ? plainLabel(staff_accounts::nameOrDash(account), 15, QFont::Bold, content)
                                   : mutedLabel(staff_accounts::nameOrDash(account), 15, content);
        // mutedLabel is given no weight, so bold is added afterwards to match the name of an
        // active account.
        if (!active)
            nameLabel->setFont(uxFont(15, QFont::Bold));
        nameLabel->setObjectName(QStringLiteral("staffName"));
        nameLabel->setAlignment(startAlignment(nameLabel) | Qt::AlignVCenter);
        texts->addWidget(nameLabel);
        const QString email = staff_accounts::textOf(account.value(QStringLiteral("email")));
        if (!email.isEmpty()) {
            auto *emailLabel = new ElidedLine(email, content);
            emailLabel->setObjectName(QStringLiteral("staffEmail"));
            emailLabel->setFont(uxFont(12));
            texts->addWidget(emailLabel);
        }
        auto *badges = new QHBoxLayout;
        badges->setSpacing(6);
        const QString role = staff_accounts::textOf(account.value(QStringLiteral("role")));
        auto *roleBadge = new UxBadge(roleLabel(role), StaffScreen::toneFor(role), UxIcon::None, content);
        roleBadge->setObjectName(QStringLiteral("roleBadge"));
        badges->addWidget(roleBadge);
        if (staff_accounts::isDefaultDriver(account)) {
            auto *badge = new UxBadge(QStringLiteral("افتراضي"), UxTone::gold, UxIcon::None, content);
            badge->setObjectName(QStringLiteral("defaultDriverBadge"));
            badges->addWidget(badge);
        }
        // An empty text from statusBadge means there is nothing to show, so no badge is created
        // for it.
        if (const QString status = staff_accounts::statusBadge(account); !status.isEmpty()) {
            auto *badge = new UxBadge(status, UxTone::warning, UxIcon::None, content);
            badge->setObjectName(QStringLiteral("statusBadge"));
            badges->addWidget(badge);
        }
        // The stretch takes the spare width, so the badges stay together at the start of the line
        // at their own size.
        badges->addStretch(1);
        texts->addLayout(badges);
        row->addLayout(texts, 1);

        // The action is passed on here without a move because the card needs it again; only the
        // last call below moves it. Moving it earlier could leave the card with an empty action.
        QToolButton *more = list_page_parts::cardActionButton(
            list_page_parts::CardAction::more, QStringLiteral("staffMore"), open, content);
        row->addWidget(more, 0, Qt::AlignVCenter);

        list_page_parts::fillListCard(
            this, content, QStringLiteral("staffCardBox"), staff_accounts::nameOrDash(account), std::move(open));
    }
};

// The account's dialog. Its role choice offers the three roles staff may be given; an account whose
// stored role is none of them (the owner's) shows that role first, and while it stays chosen the body
// leaves "role" out, so saving never changes who owns the company.
class StaffDialog final : public FieldsDialog
{
public:
    // The order of the calls below is the order of the fields on screen. A new account gets
    // neither the default driver switch nor the status list; those are built only when an account
    // was given.
    StaffDialog(const QList<QJsonObject> &branches, const std::optional<QJsonObject> &account)
        : FieldsDialog(account ? QStringLiteral("تعديل موظف") : QStringLiteral("موظف جديد"), Look::filling)
        , m_editing(account.has_value())
    {
        setObjectName(QStringLiteral("staffDialog"));
        const staff_accounts::StaffStart start = staff_accounts::staffStart(account);
        // A new account has no status list, so no field supplies this value for it. When editing,
        // the list bound further down does.
        m_record.status = QStringLiteral("active");
        QLineEdit *name = m_form.text(&Fields::name,
            textField(QStringLiteral("name"), QStringLiteral("الاسم"), start.name, QStringLiteral("person")));
        QLineEdit *email = m_form.text(&Fields::email,
            textField(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني (اختياري)"), start.email,
                QStringLiteral("mail")));
        email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        // The e-mail can be typed only for a new account; when editing, the stored one is shown
        // but cannot be changed.
        email->setEnabled(!m_editing);
        auto *phone = new PhoneField(start.phone.country, start.phone.local, QStringLiteral("phone"), this);
        phone->setObjectName(QStringLiteral("phone"));
        phone->edit()->setAccessibleName(QStringLiteral("الجوال"));
        // One phone widget feeds two record fields, the local number and the country, so it is
        // bound through two getters instead of a single text binding.
        m_form.value(&Fields::phone, [phone] { return phone->local(); });
        m_form.value(&Fields::country, [phone] { return phone->country(); });
        addField(QStringLiteral("الجوال"), phone);

        // Only the label tells the two cases apart on screen. The field starts empty in both, so a
        // stored password is never shown, and when editing it may stay empty.
        const QString passwordLabel
            = m_editing ? QStringLiteral("كلمة مرور جديدة (اختياري)") : QStringLiteral("كلمة المرور (8+ أحرف)");
        QLineEdit *password = m_form.text(
            &Fields::password, textField(QStringLiteral("password"), passwordLabel, QString(), QStringLiteral("lock")));
        password->setEchoMode(QLineEdit::Password);
        password->setInputMethodHints(
            Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        // Keeps the typed characters running left to right although the dialog's texts are Arabic.
        password->setLayoutDirection(Qt::LeftToRight);

        auto *role = new DropDown(this);
        role->setObjectName(QStringLiteral("role"));
        role->setAccessibleName(QStringLiteral("الدور"));
        // The invalid QVariant marks this entry as no choice of role. It has to be added before
        // the offered roles, because index 0 is selected below when start.role is empty.
        if (!start.role)
            role->addItem(roleLabel(start.storedRole), QVariant());
        for (const staff_accounts::Choice &choice : staff_accounts::offeredRoles())
            role->addItem(choice.label, choice.code);
        // With a start role of "driver", findData returns the position of the entry holding that
        // code; without a start role, 0 is the extra entry just added.
        role->setCurrentIndex(start.role ? role->findData(*start.role) : 0);
        addField(QStringLiteral("الدور"), m_form.choice(&Fields::role, role));

        auto *branch = new DropDown(this);
        branch->setObjectName(QStringLiteral("branch"));
        branch->setAccessibleName(QStringLiteral("الفرع (اختياري)"));
        // This entry carries no id. A combo box makes its first item current, so an account
        // without a branch needs no further selection.
        branch->addItem(QStringLiteral("(بلا فرع)"), QVariant());
        for (const QJsonObject &each : branches)
            branch->addItem(staff_accounts::nameOrDash(each), staff_accounts::textOf(each.value(QStringLiteral("id"))));
        if (start.branchId) {
            // A branch the list no longer holds stays chosen, so saving other changes keeps it.
            if (branch->findData(*start.branchId) < 0)
                branch->addItem(QStringLiteral("—"), *start.branchId);
            // The search cannot fail at this point: an id the list lacked has just been added.
            branch->setCurrentIndex(branch->findData(*start.branchId));
        }
        addField(QStringLiteral("الفرع (اختياري)"), m_form.choice(&Fields::branchId, branch));

        if (m_editing) {
            m_driverRow = new QWidget(this);
            m_driverRow->setObjectName(QStringLiteral("defaultDriverRow"));
            auto *line = new QHBoxLayout(m_driverRow);
            line->setContentsMargins(0, 4, 0, 0);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(plainLabel(QStringLiteral("السائق الافتراضي"), 14, QFont::Bold, m_driverRow));
            QLabel *hint = mutedLabel(QStringLiteral("يُسنَد إليه عند تعذّر تحديد الأقرب"), 11, m_driverRow);
            hint->setWordWrap(true);
            texts->addWidget(hint);
            line->addLayout(texts, 1);
            auto *defaultDriver = new ToggleSwitch(m_driverRow);
            defaultDriver->setObjectName(QStringLiteral("isDefaultDriver"));
            defaultDriver->setAccessibleName(QStringLiteral("السائق الافتراضي"));
            defaultDriver->setChecked(start.isDefaultDriver);
            m_form.toggle(&Fields::isDefaultDriver, defaultDriver);
            line->addWidget(defaultDriver, 0, Qt::AlignVCenter);
            // The switch, its title and its hint sit in one row widget, so hiding that widget
            // removes them together.
            addRow(m_driverRow);

            auto *status = new DropDown(this);
            status->setObjectName(QStringLiteral("status"));
            status->setAccessibleName(QStringLiteral("الحالة"));
            for (const staff_accounts::Choice &choice : staff_accounts::offeredStatuses())
                status->addItem(choice.label, choice.code);
            // A stored status outside the offered ones becomes an entry of its own, with the code
            // as its label. Without it findData would give -1, nothing would be selected, and
            // saving another change could lose the status.
            if (status->findData(start.status) < 0)
                status->addItem(start.status, start.status);
            status->setCurrentIndex(status->findData(start.status));
            addField(QStringLiteral("الحالة"), m_form.choice(&Fields::status, status));
        }
        // Connected only after the role list is filled and its start entry chosen, so setting it
        // up does not trigger the slot. The direct call that follows sets the first state, once
        // the fields that read() collects are bound.
        connect(role, &QComboBox::currentIndexChanged, this, [this] { showDriverSwitch(); });
        showDriverSwitch();
        // Focus given to the dialog goes to the name field.
        setFocusProxy(name);
    }

protected:
    // The error is set on each attempt, so an earlier message disappears once the input passes.
    // The dialog closes only when staffBody produced a body, and that body is the result its
    // opener receives.
    void save() override
    {
        const staff_accounts::Outcome outcome = staff_accounts::staffBody(m_form.read(), m_editing);
        setError(outcome.error);
        if (outcome.body)
            RootNavigator::close(this, QVariant::fromValue(*outcome.body));
    }

private:
    // A new account is active and no one's default driver.
    using Fields = staff_accounts::StaffInput;

    // Does nothing for a new account, which has no such row. Hiding the row leaves the switch
    // itself untouched: going from driver to another role and back shows the same setting as
    // before.
    void showDriverSwitch()
    {
        if (m_driverRow)
            m_driverRow->setVisible(m_form.read().role == QStringLiteral("driver"));
    }

    // Fixed at construction by whether an account was given; it also tells staffBody which of the
    // two cases it is checking.
    bool m_editing;
    // Must stay declared before m_form: members are initialised in declaration order, and the
    // binding is built from this record.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
    // Shown only while the role is "driver".
    QWidget *m_driverRow = nullptr;
};

} // namespace

// Describes the whole page in one options value. The edit action is made anew for each card with
// its own account, while the add action carries no account, which is what makes the dialog open
// empty.
StaffScreen::StaffScreen(AppState &state, QWidget *parent)
    : parts::CardListPage(state, QStringLiteral("staff-"), RecordKind::staff | RecordKind::branches, parent)
{
    setObjectName(QStringLiteral("staffScreen"));
    fillPage({ .section = AppSection::staff,
        .title = title(),
        .load = list_page_parts::loadAll(&m_state.api(), &ApiClient::listStaff),
        .builder = list_page_parts::cardListBuilder(this, QStringLiteral("staffList"),
            [this](const QJsonObject &account) -> QWidget * {
                return new StaffCard(
                    account, list_page_parts::editAction(this, account, QStringLiteral("staff: edit")), nullptr);
            }),
        .emptyText = QStringLiteral("لا يوجد موظفون. اضغط + لإضافة موظف."),
        .emptyIcon = UxIcon::Person,
        .viewName = QStringLiteral("staffView"),
        .addLabel = QStringLiteral("موظف جديد"),
        .addIcon = QStringLiteral("person_add"),
        .addName = QStringLiteral("addStaff"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("staff: add")) });
}

StaffScreen::~StaffScreen() = default;

QString StaffScreen::initials(const QString &name)
{
    return staff_accounts::initials(name);
}

// The comparison is exact, and any role not listed, such as the owner's or an empty one, falls
// through to the neutral tone.
UxTone StaffScreen::toneFor(const QString &role)
{
    if (role == QLatin1String("company_manager"))
        return UxTone::gold;
    if (role == QLatin1String("driver"))
        return UxTone::success;
    if (role == QLatin1String("company_employee"))
        return UxTone::info;
    return UxTone::neutral;
}

// Runs in three steps: branches, dialog, save. The account is taken by value, so it lives in the
// coroutine and stays valid across the waits, even if the card that started the edit has been
// rebuilt by then.
PageTask<> StaffScreen::addOrEdit(std::optional<QJsonObject> existing)
{
    ApiClient &api = m_state.api();
    QList<QJsonObject> branches;
    try {
        auto loading = api.listBranches();
        branches = co_await std::move(loading);
    } catch (const std::exception &e) {
        // Without the branches the dialog could not keep an account's branch: it does not open.
        qDebug() << "staff: branches did not load:" << errorText(e);
        // This path ends before saveFromDialog is reached, so it has to signal the end of the
        // action itself.
        emit actionEnded();
        co_return;
    }
    // The id comes from the existing account and is absent for a new one; both API calls are
    // handed over along with it.
    auto editing = saveFromDialog(new StaffDialog(branches, existing),
        list_page_parts::idOf(existing, staff_accounts::textOf), &ApiClient::createStaff, &ApiClient::updateStaff);
    co_await std::move(editing);
}
