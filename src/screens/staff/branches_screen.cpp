/*
 * Shows the company's branches as a list of cards and lets the user add or edit one through a
 * dialog. The screen's constructor hands the page its loader, a card builder and the add action;
 * cards and add button get their actions from the same helper, with a branch or with none. The
 * dialog does no saving itself: it checks the input, closes with a request body, and addOrEdit
 * waits for that result and sends it. After a save the company's features are loaded before the
 * list is refreshed. The picked place lives in the dialog's record, since no input field holds it.
 */
#include "screens/staff/branches_screen.h"

#include "data/api_client.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

using namespace kit;

namespace {

// One branch: the tile, the name with a star for the default one, the address, and the edit button.
class BranchCard final : public QWidget
{
public:
    // Builds the card from the outside in: tile, texts, edit button. The `open` action is used
    // twice, by the edit button and by the card as a whole, so it is moved only in the last call;
    // moving it earlier would leave the second user with an empty function.
    BranchCard(const QJsonObject &branch, std::function<void()> open, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("branchCard"));
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // The colours are passed as functions that read the theme at each call, not as fixed
        // values. The gold background, for example, gets opacity 0.22 in the dark theme and 0.16
        // in the light one.
        auto *tile = new list_page_parts::CardTile(
            QStringLiteral("store"), [] { return uxOpacity(UxColors::gold, AppTheme::isDark() ? 0.22 : 0.16); },
            [] { return uxByTheme(UxColors::deepGold, UxColors::lightGold); }, content);
        tile->setObjectName(QStringLiteral("branchTile"));
        row->addWidget(tile, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        QLabel *name = plainLabel(staff_accounts::nameOrDash(branch), 15, QFont::Bold, content);
        name->setObjectName(QStringLiteral("branchName"));
        name->setAlignment(startAlignment(name) | Qt::AlignVCenter);
        nameRow->addWidget(name);
        // Only a JSON boolean true earns the star. A missing key, null, or the text "true"
        // compares unequal and leaves it out.
        if (branch.value(QStringLiteral("isDefault")) == QJsonValue(true)) {
            auto *star = new IconGlyph(QStringLiteral("star"), 18, Ink::gold, content);
            star->setObjectName(QStringLiteral("branchDefaultStar"));
            star->setAccessibleName(QStringLiteral("افتراضي"));
            nameRow->addWidget(star, 0, Qt::AlignVCenter);
        }
        // The stretch takes the spare width, so the star stays beside the name instead of drifting
        // to the far end of the row.
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        const QString address = staff_accounts::textOf(branch.value(QStringLiteral("address")));
        // A branch without an address gets no second row at all, so no lone place icon is left
        // under the name.
        if (!address.isEmpty()) {
            auto *addressRow = new QHBoxLayout;
            addressRow->setSpacing(4);
            addressRow->addWidget(new IconGlyph(QStringLiteral("place"), 14, Ink::muted, content), 0, Qt::AlignVCenter);
            auto *line = new ElidedLine(address, content);
            line->setObjectName(QStringLiteral("branchAddress"));
            addressRow->addWidget(line, 1);
            texts->addLayout(addressRow);
        }
        // The texts take all spare width, which keeps the edit button at the far end whatever the
        // length of the name.
        row->addLayout(texts, 1);

        QToolButton *edit = list_page_parts::cardActionButton(
            list_page_parts::CardAction::edit, QStringLiteral("branchEdit"), open, content);
        row->addWidget(edit, 0, Qt::AlignVCenter);

        list_page_parts::fillListCard(
            this, content, QStringLiteral("branchCardBox"), staff_accounts::nameOrDash(branch), std::move(open));
    }
};

// The branch's dialog. The place is kept as the picker gave it; the button shows it rounded to four
// decimals, the body carries it whole.
class BranchDialog final : public FieldsDialog
{
public:
    // With a branch the dialog is titled for editing, without one for adding; in both cases the
    // first values come from branchStart, so the code below needs no further distinction.
    BranchDialog(const std::optional<QJsonObject> &branch, MapPickerOptions mapOptions)
        : FieldsDialog(branch ? QStringLiteral("تعديل فرع") : QStringLiteral("فرع جديد"), Look::filling)
        , m_mapOptions(std::move(mapOptions))
    {
        setObjectName(QStringLiteral("branchDialog"));
        const staff_accounts::BranchStart start = staff_accounts::branchStart(branch);
        // The coordinates go straight into the record because no form field is bound to them;
        // pickPlace changes them later.
        m_record.latitude = start.latitude;
        m_record.longitude = start.longitude;
        QLineEdit *name = m_form.text(&Fields::name,
            textField(QStringLiteral("name"), QStringLiteral("الاسم"), start.name, QStringLiteral("store")));
        m_form.text(&Fields::address,
            textField(QStringLiteral("address"), QStringLiteral("العنوان"), start.address, QStringLiteral("place")));
        auto *phone = new PhoneField(start.phone.country, start.phone.local, QStringLiteral("phone"), this);
        phone->setObjectName(QStringLiteral("phone"));
        phone->edit()->setAccessibleName(QStringLiteral("الهاتف (اختياري)"));
        // One widget supplies two values, the local number and the country. The form is given
        // functions instead of the present values, so it can ask the widget for what the user has
        // typed by then.
        m_form.value(&Fields::phone, [phone] { return phone->local(); });
        m_form.value(&Fields::country, [phone] { return phone->country(); });
        addField(QStringLiteral("الهاتف (اختياري)"), phone);

        const kit::SwitchRow defaultRow
            = kit::switchRow(QStringLiteral("isDefault"), QStringLiteral("افتراضي"), start.isDefault, this);
        m_form.toggle(&Fields::isDefault, defaultRow.toggle);
        addRow(defaultRow.row);

        m_map = new IconButton(QString(), QStringLiteral("map"), QStringLiteral("outlined"), this);
        m_map->setObjectName(QStringLiteral("mapButton"));
        connect(m_map, &QPushButton::clicked, this, [this] { spawn(pickPlace(), QStringLiteral("branch: map")); });
        addRow(m_map);
        // Needs m_map, so it comes after the button is created; it gives the button its first
        // text.
        showPlace();
        // Focus given to the dialog lands in the name field.
        setFocusProxy(name);
    }

    std::optional<double> latitude() const { return m_record.latitude; }
    std::optional<double> longitude() const { return m_record.longitude; }

protected:
    void save() override
    {
        // A rejected input gives no body: the error is shown and the dialog stays open with what
        // was typed. The error is set on success too, so a message from an earlier try does not
        // linger. With a body the dialog closes, and that body is the result addOrEdit is waiting
        // for.
        const staff_accounts::Outcome outcome = staff_accounts::branchBody(m_form.read());
        setError(outcome.error);
        if (outcome.body)
            RootNavigator::close(this, QVariant::fromValue(*outcome.body));
    }

private:
    // The place is the one last picked on the map.
    using Fields = staff_accounts::BranchInput;

    void showPlace()
    {
        // The test below asks whether both coordinates are present, not whether they are nonzero:
        // latitude 0 with longitude 32.5 is still a place. With either one absent, the label is
        // shown without the left-to-right wrapping.
        const QString label = staff_accounts::locationLabel(m_record.latitude, m_record.longitude);
        // Two numbers with a comma read left to right inside the right-to-left dialog.
        m_map->setText(m_record.latitude && m_record.longitude ? uxLtr(label) : label);
        // Screen readers and the property get the plain label, without the direction handling
        // added to the visible text.
        m_map->setAccessibleName(label);
        m_map->setProperty("place", label);
    }

    // Opens the map with the present place and waits. No result keeps the old place; a result
    // replaces both coordinates together, so they never mix two picks. Nothing reaches the server
    // until the dialog is saved.
    PageTask<> pickPlace()
    {
        auto picking = showMapPicker(this, m_record.latitude, m_record.longitude, m_mapOptions);
        const std::optional<MapPickResult> picked = co_await std::move(picking);
        if (!picked)
            co_return;
        // Both none: the pin was cleared.
        m_record.latitude = picked->latitude;
        m_record.longitude = picked->longitude;
        showPlace();
    }

    MapPickerOptions m_mapOptions;
    Fields m_record;
    // Must stay declared after m_record, which its initialiser uses: members are constructed in
    // the order of their declaration.
    kit::FormBinding<Fields> m_form { m_record };
    IconButton *m_map;
};

} // namespace

BranchesScreen::BranchesScreen(AppState &state, QWidget *parent)
    : parts::CardListPage(state, QStringLiteral("branches-"), RecordKind::branches, parent)
{
    setObjectName(QStringLiteral("branchesScreen"));
    // These designated initialisers have to follow the order in which the fields are declared, so
    // a new one cannot be put just anywhere.
    fillPage({ .section = AppSection::branches,
        .title = title(),
        .load = list_page_parts::loadAll(&m_state.api(), &ApiClient::listBranches),
        .builder = list_page_parts::cardListBuilder(this, QStringLiteral("branchesList"),
            [this](const QJsonObject &branch) -> QWidget * {
                return new BranchCard(
                    branch, list_page_parts::editAction(this, branch, QStringLiteral("branches: edit")), nullptr);
            }),
        .emptyText = QStringLiteral("لا توجد فروع بعد.\nاضغط + لإضافة فرع."),
        .viewName = QStringLiteral("branchesView"),
        .addLabel = QStringLiteral("فرع جديد"),
        .addName = QStringLiteral("addBranch"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("branches: add")) });
}

BranchesScreen::~BranchesScreen() = default;

// Adds a branch when `existing` is none, otherwise edits it. Once the dialog has closed, each way
// out emits actionEnded, and a new early return there must do the same.
PageTask<> BranchesScreen::addOrEdit(std::optional<QJsonObject> existing)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto dialog = awaitRoute<QJsonObject>(
        navigator->showDialog(new BranchDialog(existing, m_mapOptions), OverlayOptions { true, 520, 0.9 }));
    const std::optional<QJsonObject> body = co_await std::move(dialog);
    // No body means the dialog closed without a result, so nothing is sent and the list is left as
    // it is.
    if (!body) {
        emit actionEnded();
        co_return;
    }
    // The id comes from the listed record, not from the form, and travels apart from the body.
    // None tells saveBranch that the branch is new.
    const std::optional<QString> id = existing
        ? std::optional<QString>(staff_accounts::textOf(existing->value(QStringLiteral("id"))))
        : std::nullopt;
    auto saving = staff_accounts::saveBranch(m_state.api(), id, *body);
    // The failure and the saved flag are tested separately: an outcome that carries both shows the
    // bar and still goes on to reload.
    const IntentOutcome outcome = co_await std::move(saving);
    if (outcome.failure)
        showBar(this, outcome.failureSaid());
    if (!outcome.saved) {
        // The list shows whether the server took a branch whose answer was lost.
        if (outcome.mayHaveChanged())
            refresh();
        emit actionEnded();
        co_return;
    }
    // Saved, its answer read or not. What the company is offered may follow its branches: its features
    // load again before the list.
    auto features = m_state.loadFeatures();
    // Waiting here keeps the order: the list refresh and actionEnded come only after the features
    // call has finished.
    co_await std::move(features);
    refresh();
    emit actionEnded();
}
