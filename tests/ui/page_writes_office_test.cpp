// The back office's writes (staff and branches, the company's settings, the account, the exchange rate,
// the work shift, WhatsApp's templates and providers, the notifications, the assistant and the
// operator's companies), each made through its page while its answer is lost after the server made
// it: a 2xx whose body stops, and a gateway's 503. The page never says "فشل" of either, shows what the
// server holds, and never makes the write twice.
#include "page_writes_support.h"

#include "screens/account/account_screen.h"
#include "screens/assistant/assistant_screen.h"
#include "screens/exchange_rate/exchange_rate_screen.h"
#include "screens/messaging/notifications_screen.h"
#include "screens/platform_admin/platform_companies_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/staff/branches_screen.h"
#include "screens/staff/staff_screen.h"
#include "screens/staff/work_shift_screen.h"
#include "screens/whatsapp/providers_screen.h"
#include "screens/whatsapp/templates_screen.h"
#include "widgets/ux/ux_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <memory>
#include <utility>

namespace section_screen_test {

namespace {

using testing_support::typeOver;

class OfficeWrites : public PageWritesTest
{
protected:
    OfficeWrites() : PageWritesTest(u"page_writes_office"_s) { }

    // The paths given here and to listOf leave out the "/api" that a row's path carries: the shop
    // is read at "/me/company" and its write is named "/api/me/company". A key the record lacks
    // reads as an empty string or 0, so it matches none of the values the rows look for.
    QJsonObject objectAt(const QString &path) const
    {
        return standin.call("GET", path, std::nullopt, token()).object();
    }
    // Counts matches instead of stopping at the first, so a write made twice shows: a record
    // created once gives 1, a doubled one gives 2. The comparison is exact, and a record without
    // the key counts as an empty string.
    int countWhere(const QString &path, const QString &key, const QString &value) const
    {
        int found = 0;
        for (const QJsonValue &record : listOf(path))
            found += record[key].toString() == value ? 1 : 0;
        return found;
    }
    // Makes a record straight on the server, past the page, for a row that needs something to
    // change or delete. An answer without an id gives an empty string.
    QString created(const QString &path, const QJsonObject &body) const
    {
        return standin.call("POST", path, body, token()).object().value("id"_L1).toString();
    }

    // The overlay on top of the window when it is `name`, else none.
    QWidget *topNamed(const char *name) const
    {
        // Asked again at each use and not kept, because a dialog may close between two calls. Null
        // therefore means that the dialog is not on top now, which callers take as nothing to
        // press.
        QWidget *top = navigator->topOverlay();
        return top && top->objectName() == QLatin1String(name) ? top : nullptr;
    }
    // The save of the dialog `name` while it stands, as a person presses it.
    std::function<bool(QWidget *)> saveOf(const char *name, const char *button = "save")
    {
        // The page argument is ignored, since the dialog lies over the window and is looked up
        // through the navigator. The lookup happens at the press and not when the row is built, as
        // no dialog exists yet then. The two names are captured as bare pointers, so pass string
        // literals, which live as long as the program.
        return [this, name, button](QWidget *) {
            QWidget *dialog = topNamed(name);
            return pressIfOffered(dialog ? dialog->findChild<QAbstractButton *>(QLatin1String(button)) : nullptr);
        };
    }
    // A list page pushed and loaded.
    template<typename Page> Page *listPage()
    {
        // The cast relies on shown handing back the widget it was given, which is the Page made on
        // this line.
        auto *page = static_cast<Page *>(shown(new Page(*state)));
        // Waits for the end of loading and not for content, so that a page whose list is empty is
        // returned as well. The row that seeds the templates opens its page in just that state.
        spinUntil([page] { return page->view()->phase() != AsyncViewBase::Phase::loading; });
        return page;
    }
    // The child `name` of a page that loads again after its writes, once it has loaded.
    template<typename T, typename Page> static T *loadedChild(Page *page, const QString &name)
    {
        // The wait comes before the lookup on purpose: a child found earlier could belong to the
        // widgets that the reload replaces. The result is null when the page has no such child, so
        // callers test it or hand it on to pressIfOffered.
        spinUntil([page] { return page->view()->phase() == AsyncViewBase::Phase::content; });
        // The word template is needed because the type of page depends on the parameter Page;
        // without it the compiler would read the angle bracket as a comparison.
        return page->template findChild<T *>(name);
    }
    // Answers the note prompt of the work-shift page with nothing.
    bool answerPrompt()
    {
        // The prompt opens some time after the button's press, hence the wait. False tells the
        // row's press that the write was not confirmed, so the press as a whole reports that
        // nothing was made.
        if (!spinUntil([this] { return topNamed("uxPromptDialog") != nullptr; }))
            return false;
        click(find(topNamed("uxPromptDialog"), u"promptConfirm"_s));
        return true;
    }

    // The lists' creates, each through its dialog.
    QList<PageWrite> createRows(int round)
    {
        // The round ends each name, so two calls with different rounds make different records:
        // round 1 gives "held_note_1" and round 2 "held_note_2".
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        // The create rows follow the length of the list, on the server in held and as cards in
        // listed. One create raises both by one, and a repeated one would raise them by two. The
        // open step stops with the dialog filled but not saved, so the row's write is sent by
        // press and not before.
        rows.append({ .name = "a staff account created",
            .path = u"/api/me/staff/users"_s,
            .open =
                [this, round] {
                    auto *page = listPage<StaffScreen>();
                    click(find(page, u"addStaff"_s));
                    QWidget *dialog = overlay("staffDialog");
                    typeOver(find<QLineEdit>(dialog, u"name"_s), u"موظف جديد "_s + QString::number(round));
                    // The round is the last digit of the number: round 1 gives 944550001, nine
                    // digits. A round of 10 or more would make the number a digit longer.
                    typeOver(find<QLineEdit>(dialog, u"number"_s), u"94455000"_s + QString::number(round));
                    typeOver(find<QLineEdit>(dialog, u"password"_s), u"abcd1234"_s);
                    return page;
                },
            .press = saveOf("staffDialog"),
            .held = [this] { return int(listOf(u"/me/staff/users"_s).size()); },
            .listed
            = [](QWidget *page) { return cardsShown(static_cast<StaffScreen *>(page)->view(), u"staffCard"_s); } });
        rows.append({ .name = "a branch created",
            .path = u"/api/me/staff/branches"_s,
            .open =
                [this, suffix] {
                    auto *page = listPage<BranchesScreen>();
                    click(find(page, u"addBranch"_s));
                    // The name is the one field this row fills; the rest of the dialog keeps what
                    // it opened with.
                    typeOver(find<QLineEdit>(overlay("branchDialog"), u"name"_s), u"فرع جديد "_s + suffix);
                    return page;
                },
            .press = saveOf("branchDialog"),
            .held = [this] { return int(listOf(u"/me/staff/branches"_s).size()); },
            .listed
            = [](QWidget *page) { return cardsShown(static_cast<BranchesScreen *>(page)->view(), u"branchCard"_s); } });
        rows.append({ .name = "a WhatsApp template created",
            .path = u"/api/me/whatsapp/templates"_s,
            .open =
                [this, suffix] {
                    auto *page = listPage<WhatsappTemplatesScreen>();
                    click(page->addButton());
                    QWidget *dialog = overlay("templateDialog");
                    // setText emits textChanged but not textEdited. If the dialog came to depend
                    // on textEdited, this field would have to be typed into, as the fields of the
                    // staff and branch dialogs are.
                    find<QLineEdit>(dialog, u"nameField"_s)->setText(u"held_note_"_s + suffix);
                    find<QPlainTextEdit>(dialog, u"bodyField"_s)->setPlainText(u"طلبكم جاهز يا {{name}}"_s);
                    return page;
                },
            .press = saveOf("templateDialog", "saveButton"),
            .held = [this] { return int(listOf(u"/me/whatsapp/templates"_s).size()); },
            .listed =
                [](QWidget *page) {
                    return cardsShown(static_cast<WhatsappTemplatesScreen *>(page)->view(), u"templateCard"_s);
                } });
        rows.append({ .name = "a WhatsApp provider created",
            .path = u"/api/me/whatsapp/configs"_s,
            .open =
                [this, suffix] {
                    // This dialog calls its button "saveButton", as the template dialog does,
                    // while the staff and branch dialogs use the default "save" of saveOf. A wrong
                    // name would find no button, and the row would never make its write.
                    auto *page = listPage<WhatsappProvidersScreen>();
                    click(page->addButton());
                    QWidget *dialog = overlay("configDialog");
                    find<QLineEdit>(dialog, u"nameField"_s)->setText(u"رقم الفرع "_s + suffix);
                    typeInto(find<QLineEdit>(dialog, u"tokenField"_s), u"tok-held-"_s + suffix);
                    return page;
                },
            .press = saveOf("configDialog", "saveButton"),
            .held = [this] { return int(listOf(u"/me/whatsapp/configs"_s).size()); },
            .listed =
                [](QWidget *page) {
                    return cardsShown(static_cast<WhatsappProvidersScreen *>(page)->view(), u"configCard"_s);
                } });
        return rows;
    }

    // The lists' changes and deletes, through a dialog or a card's button.
    QList<PageWrite> changeRows(int round)
    {
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        {
            // A rename leaves the length of the list as it was, so the row counts the records that
            // bear the new name: 0 before the write and 1 after it. The name must therefore not be
            // in use when the row starts, which the round in it provides for.
            const QString renamed = u"خالد المعدّل "_s + suffix;
            rows.append({ .name = "a staff account changed",
                .method = "PATCH",
                .path = u"/api/me/staff/users/{id}"_s,
                .open =
                    [this, renamed] {
                        auto *page = listPage<StaffScreen>();
                        // The driver is found by id and the name is read from the server, because
                        // this very row changes that name. After round 1 a name written here would
                        // no longer match the card.
                        QString driver;
                        for (const QJsonValue &user : listOf(u"/me/staff/users"_s)) {
                            if (user[u"id"_s].toString() == QLatin1String(standin::seed::kDriverId))
                                driver = user[u"name"_s].toString();
                        }
                        // Cards are told apart by the text they show, so the name just read picks
                        // the card, and the button is then sought inside it. The chain needs the
                        // card to be on the page already, which is why listPage has waited for the
                        // list first.
                        click(cardWith(page->view(), u"staffCard"_s, driver)->findChild<QWidget *>(u"staffMore"_s));
                        typeOver(find<QLineEdit>(overlay("staffDialog"), u"name"_s), renamed);
                        return page;
                    },
                .press = saveOf("staffDialog"),
                .held = [this, renamed] { return countWhere(u"/me/staff/users"_s, u"name"_s, renamed); },
                .listed =
                    [renamed](QWidget *page) {
                        return cardWith(static_cast<StaffScreen *>(page)->view(), u"staffCard"_s, renamed) ? 1 : 0;
                    } });
        }
        {
            // The row has two names: the first finds the card to edit, the second is what held and
            // listed look for. Making the branch in the open step does not disturb the count,
            // since the new branch does not bear the second name yet.
            const QString name = u"فرع للتعديل "_s + suffix;
            const QString renamed = u"فرع معدّل "_s + suffix;
            rows.append({ .name = "a branch changed",
                .method = "PATCH",
                .path = u"/api/me/staff/branches/{id}"_s,
                .open =
                    [this, name, renamed] {
                        // Made before the page, so that the page's first load already contains the
                        // branch and its card can be clicked.
                        created(u"/me/staff/branches"_s, QJsonObject { { "name", name } });
                        auto *page = listPage<BranchesScreen>();
                        click(cardWith(page->view(), u"branchCard"_s, name)->findChild<QWidget *>(u"branchEdit"_s));
                        typeOver(find<QLineEdit>(overlay("branchDialog"), u"name"_s), renamed);
                        return page;
                    },
                .press = saveOf("branchDialog"),
                .held = [this, renamed] { return countWhere(u"/me/staff/branches"_s, u"name"_s, renamed); },
                .listed =
                    [renamed](QWidget *page) {
                        return cardWith(static_cast<BranchesScreen *>(page)->view(), u"branchCard"_s, renamed) ? 1 : 0;
                    } });
        }
        {
            // The name only picks the card to delete. held and listed count all templates, and a
            // delete takes one from each, hence moves of -1: four templates before would be three
            // after.
            const QString name = u"delete_me_"_s + suffix;
            rows.append({ .name = "a WhatsApp template deleted",
                .method = "DELETE",
                .path = u"/api/me/whatsapp/templates/{id}"_s,
                .open =
                    [this, name] {
                        created(u"/me/whatsapp/templates"_s,
                            QJsonObject { { "name", name }, { "body", u"نص"_s }, { "category", "utility" } });
                        return listPage<WhatsappTemplatesScreen>();
                    },
                .press =
                    [this, name](QWidget *page) {
                        // Once the template has gone there is no card, and the press gives false
                        // without touching anything. The order of the conditions matters too:
                        // answerYes is reached only when the button was really pressed, because
                        // otherwise no question would be waiting for it.
                        QWidget *card
                            = cardWith(static_cast<WhatsappTemplatesScreen *>(page)->view(), u"templateCard"_s, name);
                        return card && pressIfOffered(card->findChild<QAbstractButton *>(u"deleteTemplate"_s))
                            && answerYes();
                    },
                .held = [this] { return int(listOf(u"/me/whatsapp/templates"_s).size()); },
                .moves = -1,
                .listed =
                    [](QWidget *page) {
                        return cardsShown(static_cast<WhatsappTemplatesScreen *>(page)->view(), u"templateCard"_s);
                    } });
        }
        // The seed may add several templates at once, so the row does not count them. held is 0
        // for an empty list and 1 for any other, which makes the seed a single step from 0 to 1,
        // however many defaults there are.
        rows.append({ .name = "the default templates seeded",
            .path = u"/api/me/whatsapp/templates/seed"_s,
            .open =
                [this] {
                    // None is left, so the seed has something to add.
                    for (const QJsonValue &tpl : listOf(u"/me/whatsapp/templates"_s))
                        standin.call(
                            "DELETE", u"/me/whatsapp/templates/"_s + tpl[u"id"_s].toString(), std::nullopt, token());
                    return listPage<WhatsappTemplatesScreen>();
                },
            .press = [](QWidget *page) { return pressIfOffered(find<QAbstractButton>(page, u"seedButton"_s)); },
            .held = [this] { return listOf(u"/me/whatsapp/templates"_s).isEmpty() ? 0 : 1; },
            .listed =
                [](QWidget *page) {
                    // Brought to the same scale as held: 6 cards give 1 and no card gives 0. A
                    // negative count stays -1, so that a page which cannot be counted yet is not
                    // taken for an empty one.
                    const int shown
                        = cardsShown(static_cast<WhatsappTemplatesScreen *>(page)->view(), u"templateCard"_s);
                    return shown < 0 ? -1 : shown > 0 ? 1 : 0;
                } });
        {
            // The name carries the round, so the card picked is this row's own provider and not
            // one that was there before. As with the template's delete, both counts cover the
            // whole list and fall by one.
            const QString name = u"رقم للحذف "_s + suffix;
            rows.append({ .name = "a WhatsApp provider deleted",
                .method = "DELETE",
                .path = u"/api/me/whatsapp/configs/{id}"_s,
                .open =
                    [this, name] {
                        created(u"/me/whatsapp/configs"_s, QJsonObject { { "name", name }, { "isActive", false } });
                        return listPage<WhatsappProvidersScreen>();
                    },
                .press =
                    [this, name](QWidget *page) {
                        QWidget *card
                            = cardWith(static_cast<WhatsappProvidersScreen *>(page)->view(), u"configCard"_s, name);
                        return card && pressIfOffered(card->findChild<QAbstractButton *>(u"deleteConfig"_s))
                            && answerYes();
                    },
                .held = [this] { return int(listOf(u"/me/whatsapp/configs"_s).size()); },
                .moves = -1,
                .listed =
                    [](QWidget *page) {
                        return cardsShown(static_cast<WhatsappProvidersScreen *>(page)->view(), u"configCard"_s);
                    } });
        }
        // Builds two rows from one body. Each closure copies approve or status as it stands in its
        // own turn of the loop, and each row makes its own proposal when it is opened, so the
        // approved one is not needed by the rejection.
        for (const bool approve : { true, false }) {
            const QString status = approve ? u"approved"_s : u"rejected"_s;
            // The row is built before its proposal exists, so the id cannot be captured as a plain
            // value: the closures would keep an empty copy. The open step writes the id into the
            // shared string, and held reads it from there.
            auto proposal = std::make_shared<QString>();
            rows.append({ .name = approve ? "a rate proposal approved" : "a rate proposal rejected",
                .path = approve ? u"/api/me/exchange-rate/{id}/approve"_s : u"/api/me/exchange-rate/{id}/reject"_s,
                .open =
                    [this, proposal] {
                        // The one proposal waiting, so its tile is the page's only one.
                        for (const QJsonValue &entry : listOf(u"/me/exchange-rate/pending"_s)) {
                            standin.call("POST", u"/me/exchange-rate/"_s + entry[u"id"_s].toString() + u"/reject"_s,
                                std::nullopt, token());
                        }
                        *proposal = standin
                                        .call("POST", u"/_control/rate-proposal"_s,
                                            QJsonObject { { "companyId", QString::fromLatin1(standin::seed::kGrocery) },
                                                { "sellRate", 15200 }, { "buyRate", 15100 } })
                                        .object()
                                        .value("id"_L1)
                                        .toString();
                        return listPage<ExchangeRateScreen>();
                    },
                .press =
                    [approve](QWidget *page) {
                        // After the decision the tile is gone and the press gives false, so there
                        // is no second approve or reject to send.
                        QWidget *tile = page->findChild<QWidget *>(u"pendingTile"_s);
                        return tile
                            && pressIfOffered(
                                tile->findChild<QAbstractButton *>(approve ? u"approveButton"_s : u"rejectButton"_s));
                    },
                .held =
                    [this, proposal, status] {
                        // The id and the status must both agree. The open step rejects proposals
                        // left waiting, so the history can hold other rejected entries, and they
                        // must not count for this row. The row's own proposal gives 0 while it
                        // waits and 1 once it is decided.
                        int found = 0;
                        for (const QJsonValue &entry : listOf(u"/me/exchange-rate/history"_s))
                            found += entry[u"id"_s].toString() == *proposal && entry[u"status"_s].toString() == status
                                ? 1
                                : 0;
                        return found;
                    },
                .listed =
                    [](QWidget *page) {
                        // The decided proposal waits no more: its tile has gone.
                        if (static_cast<ExchangeRateScreen *>(page)->view()->phase() != AsyncViewBase::Phase::content)
                            return -1;
                        // Read only after the check for content, because a page that is still
                        // loading may lack the tile without the proposal having been decided.
                        return page->findChild<QWidget *>(u"pendingTile"_s) ? 0 : 1;
                    } });
        }
        {
            // This row names the operator's phone, since it works on the list of all companies at
            // "/companies" and not on a company's own data under "/me".
            const QString renamed = u"صيدلية معدّلة "_s + suffix;
            rows.append({ .name = "a company changed by the operator",
                .phone = standin::seed::kOperatorPhone,
                .method = "PATCH",
                .path = u"/api/companies/{id}"_s,
                .open =
                    [this, renamed] {
                        auto *page = listPage<PlatformCompaniesScreen>();
                        // Found by id for the same reason as the driver's account: the row renames
                        // this company, so the name on its card is whatever the server holds now.
                        QString pharmacy;
                        for (const QJsonValue &company : listOf(u"/companies"_s)) {
                            if (company[u"id"_s].toString() == QLatin1String(standin::seed::kPharmacy))
                                pharmacy = company[u"name"_s].toString();
                        }
                        click(
                            cardWith(page->view(), u"companyCard"_s, pharmacy)->findChild<QWidget *>(u"editCompany"_s));
                        typeOver(find<QLineEdit>(overlay("editCompanyDialog"), u"name"_s), renamed);
                        return page;
                    },
                .press = saveOf("editCompanyDialog"),
                .held = [this, renamed] { return countWhere(u"/companies"_s, u"name"_s, renamed); },
                .listed =
                    [renamed](QWidget *page) {
                        return cardWith(static_cast<PlatformCompaniesScreen *>(page)->view(), u"companyCard"_s, renamed)
                            ? 1
                            : 0;
                    },
                // A change the server may hold keeps the dialog open, saying so under its fields; one it
                // holds closes the dialog, and the window's bar says so.
                .note =
                    [this](QWidget *) {
                        // isVisibleTo asks whether the label would show if the dialog did, so the
                        // answer does not depend on the window itself being on screen. A hidden
                        // label gives an empty string, and its old text is not reported.
                        if (QWidget *dialog = topNamed("editCompanyDialog")) {
                            auto *error = dialog->findChild<QLabel *>(u"error"_s);
                            return error && error->isVisibleTo(dialog) ? error->text() : QString();
                        }
                        return navigator->currentSnackBarText();
                    },
                .shot = "company_change_held" });
        }
        return rows;
    }

    // The pages that create or change something that is not a list's record, or that stay open after
    // their write.
    QList<PageWrite> pageRows()
    {
        QList<PageWrite> rows;
        // No round here, as these rows are built for one test only. The shop, the profile and the
        // currency settings are single records, so held compares one field and gives 1 when it has
        // the new value and 0 otherwise.
        const QString shopName = u"بقالة الياسمين الجديدة"_s;
        rows.append({ .name = "the shop's details saved",
            .method = "PATCH",
            .path = u"/api/me/company"_s,
            .open =
                [this, shopName] {
                    auto *page = static_cast<SettingsScreen *>(shown(new SettingsScreen(*state)));
                    // The settings page is awaited by the appearance of its card and not by a
                    // loading phase, because the fields typed into next are there only once the
                    // card has been built.
                    spinUntil([page] { return page->findChild<QWidget *>(u"locationCard"_s) != nullptr; });
                    typeOver(find<QLineEdit>(page, u"locationName"_s), shopName);
                    return page;
                },
            .press =
                [](QWidget *page) {
                    // The button is sought inside the card and not in the whole page, so that a
                    // "saveButton" of another section could not be pressed by mistake.
                    auto *card = page->findChild<QWidget *>(u"locationCard"_s);
                    return card && pressIfOffered(card->findChild<QAbstractButton *>(u"saveButton"_s));
                },
            .held
            = [this, shopName] { return objectAt(u"/me/company"_s).value("name"_L1).toString() == shopName ? 1 : 0; },
            .shot = "shop_details_held" });
        const QString userName = u"سامر الحلبي المعدّل"_s;
        rows.append({ .name = "the profile saved",
            .method = "PATCH",
            .path = u"/api/auth/me"_s,
            .open =
                [this, userName] {
                    auto *page = static_cast<AccountScreen *>(shown(new AccountScreen(*state)));
                    // The account page shows one of several faces, and the name field can be
                    // filled once the profile is the one shown.
                    spinUntil([page] { return page->face() == AccountScreen::Face::profile; });
                    typeOver(page->nameField(), userName);
                    return page;
                },
            .press
            = [](QWidget *page) { return pressIfOffered(static_cast<AccountScreen *>(page)->saveProfileButton()); },
            .held
            = [this, userName] { return objectAt(u"/auth/me"_s).value("name"_L1).toString() == userName ? 1 : 0; } });
        rows.append({ .name = "the currency settings saved",
            .method = "PATCH",
            .path = u"/api/me/company/currency-settings"_s,
            .open =
                [this] {
                    // The rounding unit is read back as a number and compared with 250. A company
                    // without the field reads as 0, so it does not pass for saved.
                    auto *page = listPage<ExchangeRateScreen>();
                    typeOver(find<QLineEdit>(page, u"roundingField"_s), u"250"_s);
                    return page;
                },
            .press =
                [](QWidget *page) {
                    // The button is fetched through loadedChild at each press, because this page
                    // loads again after its writes and a pointer kept from the open step might not
                    // outlive that.
                    return pressIfOffered(
                        loadedChild<QAbstractButton>(static_cast<ExchangeRateScreen *>(page), u"saveSettingsButton"_s));
                },
            .held
            = [this] { return objectAt(u"/me/company"_s).value("sypRoundingUnit"_L1).toDouble() == 250 ? 1 : 0; } });
        rows.append({ .name = "a rate typed",
            .path = u"/api/me/exchange-rate"_s,
            .open =
                [this] {
                    auto *page = listPage<ExchangeRateScreen>();
                    // Both fields are filled, 15300 to sell and 15250 to buy. held counts the
                    // entries of the rate history, so the same rate sent twice would show as two
                    // entries more.
                    typeOver(find<QLineEdit>(page, u"sellField"_s), u"15300"_s);
                    typeOver(find<QLineEdit>(page, u"buyField"_s), u"15250"_s);
                    return page;
                },
            .press =
                [](QWidget *page) {
                    // A rate the server holds has left the fields (the page built again from the server's
                    // record): nothing is left to send.
                    auto *screen = static_cast<ExchangeRateScreen *>(page);
                    auto *sell = loadedChild<QLineEdit>(screen, u"sellField"_s);
                    // A missing field is treated like an empty one, and neither leads to a press.
                    if (!sell || sell->text().isEmpty())
                        return false;
                    return pressIfOffered(loadedChild<QAbstractButton>(screen, u"saveRateButton"_s));
                },
            .held = [this] { return int(listOf(u"/me/exchange-rate/history"_s).size()); } });
        rows.append({ .name = "the work shift started",
            .path = u"/api/me/shifts/open"_s,
            .open =
                [this] {
                    // The start button needs a state without an open shift. The end is awaited
                    // before the page is made, so the page does not load while the old shift is
                    // still being closed.
                    if (state->workShiftId())
                        testing_support::await(state->endWorkShift());
                    return listPage<WorkShiftScreen>();
                },
            .press =
                [this](QWidget *page) {
                    // The prompt is answered only if the button was pressed. With the shift
                    // already started no start button is offered, and waiting for a prompt would
                    // only spend time.
                    return pressIfOffered(loadedChild<QAbstractButton>(
                               static_cast<WorkShiftScreen *>(page), u"startShiftButton"_s))
                        && answerPrompt();
                },
            .held = [this] { return int(listOf(u"/me/shifts"_s).size()); } });
        rows.append({ .name = "the work shift ended",
            .path = u"/api/me/shifts/{id}/close"_s,
            .open =
                [this] {
                    // The mirror of the row before: here a shift must be open. held asks for
                    // closed shifts only, so a shift started at this point does not change the
                    // count, and ending it adds one.
                    if (!state->workShiftId())
                        testing_support::await(state->startWorkShift());
                    return listPage<WorkShiftScreen>();
                },
            .press =
                [this](QWidget *page) {
                    return pressIfOffered(
                               loadedChild<QAbstractButton>(static_cast<WorkShiftScreen *>(page), u"endShiftButton"_s))
                        && answerPrompt();
                },
            .held = [this] { return int(listOf(u"/me/shifts?status=closed"_s).size()); } });
        rows.append({ .name = "a notification sent",
            .path = u"/api/me/notifications/send"_s,
            .open =
                [this] {
                    auto *page = listPage<NotificationsScreen>();
                    click(find(page, u"sendNotification"_s));
                    // The cast reaches the sheet's own accessors and gives null for an overlay of
                    // another type, so this sheet must be the one on top when the fields are
                    // filled.
                    auto *sheet = qobject_cast<NotificationSendSheet *>(overlay("notificationSendSheet"));
                    sheet->recipientField()->setText(u"+963944111223"_s);
                    sheet->freeTextField()->setPlainText(u"طلبكم جاهز"_s);
                    return page;
                },
            .press = saveOf("notificationSendSheet", "sendNow"),
            .held = [this] { return int(listOf(u"/me/notifications"_s).size()); } });
        {
            // The button starts a new conversation at every press: pressed again, it is another intent, not
            // the same write.
            auto pressed = std::make_shared<bool>(false);
            rows.append({ .name = "a conversation started with the assistant",
                .path = u"/api/me/ai/conversations"_s,
                .open =
                    [this, pressed] {
                        *pressed = false;
                        return listPage<AssistantScreen>();
                    },
                .press =
                    [pressed](QWidget *page) {
                        // std::exchange returns the old value and stores true. The first press
                        // reads false and goes on; a later one reads true and gives up at once.
                        // The open step sets the flag back, so the row can be opened afresh.
                        if (std::exchange(*pressed, true))
                            return false;
                        return pressIfOffered(find<QAbstractButton>(page, u"newConversation"_s));
                    },
                .held = [this] { return int(listOf(u"/me/ai/conversations"_s).size()); },
                .listed =
                    [](QWidget *page) {
                        return cardsShown(static_cast<AssistantScreen *>(page)->view(), u"conversationCard"_s);
                    } });
        }
        {
            const QString conversation = QString::fromLatin1(standin::seed::kAiConversation);
            rows.append({ .name = "a question asked in the assistant's chat",
                .path = u"/api/me/ai/conversations/{id}/messages"_s,
                .open =
                    [this, conversation] {
                        auto *list = listPage<AssistantScreen>();
                        // Started without being awaited, because the steps below have to work in
                        // the chat while this call may still be running. They watch the navigator
                        // to learn when the chat page has come to the top.
                        spawn(list->openChat(conversation), u"test: open the chat"_s);
                        spinUntil([this] { return navigator->topPage()->objectName() == "chatScreen"_L1; });
                        QWidget *chat = navigator->topPage();
                        // The page is on top before its conversation is there, so the messages are
                        // awaited as well before the question is put into the field.
                        spinUntil([chat] { return find(chat, u"chatMessages"_s)->isVisible(); });
                        find<QPlainTextEdit>(chat, u"chatInput"_s)->setPlainText(u"كم بعنا اليوم؟"_s);
                        // The row hands on the chat and not the list it came from, so press and
                        // note look for their widgets in the chat page.
                        return chat;
                    },
                .press =
                    [](QWidget *chat) {
                        // A question shown as sent has left the field: nothing is offered to send again.
                        if (find<QPlainTextEdit>(chat, u"chatInput"_s)->toPlainText().trimmed().isEmpty())
                            return false;
                        return pressIfOffered(find<QAbstractButton>(chat, u"chatSend"_s));
                    },
                .held =
                    [this, conversation] {
                        // Counts the messages of the user only. The assistant's reply is a message
                        // of the same conversation, and counting it would make one question look
                        // like two writes.
                        int asked = 0;
                        for (const QJsonValue &message :
                            objectAt(u"/me/ai/conversations/"_s + conversation).value("messages"_L1).toArray())
                            asked += message[u"role"_s].toString() == "user"_L1 ? 1 : 0;
                        return asked;
                    },
                .note =
                    [](QWidget *chat) {
                        // What the chat says of the question, wherever it says it.
                        for (const QString &line : { u"chatNote"_s, u"chatError"_s }) {
                            // The note is looked at before the error, and the first label that
                            // shows gives the text. With both hidden the row gets an empty string.
                            auto *label = chat->findChild<QLabel *>(line);
                            if (label && label->isVisibleTo(chat))
                                return label->text();
                        }
                        return QString();
                    },
                .shot = "chat_question_held" });
        }
        return rows;
    }
};

TEST_F(OfficeWrites, AWriteTheServerHoldsIsShownAsDoneAndNotMadeAgain)
{
    // All rows are built before the first one runs, so a builder cannot rely on what an earlier
    // row did. What a row needs on the server is therefore made in its open step.
    for (const PageWrite &write : createRows(1) + changeRows(1) + pageRows())
        checkHeld(write);
}

TEST_F(OfficeWrites, AListsChangeOrDeleteAnsweredByA503AfterItsCommitShowsTheServersState)
{
    // Round 2 gives names that the other test's round 1 does not use. With the same names on a
    // server that still held them, the counts of renamed records would start at 1 and not at 0.
    for (const PageWrite &write : changeRows(2))
        checkUnsure(write);
}

// The password changed on the server while its answer was lost: the session ends as after the change,
// never with "فشل" beside the same form, and the new password signs in.
TEST_F(OfficeWrites, APasswordChangeTheServerHoldsEndsTheSession)
{
    // The row signs in as the employee, so the account whose password changes is not the one the
    // other rows use by default.
    checkHeld({ .name = "the password changed",
        .phone = standin::seed::kEmployeePhone,
        .path = u"/api/auth/change-password"_s,
        .open =
            [this] {
                auto *page = static_cast<AccountScreen *>(shown(new AccountScreen(*state)));
                spinUntil([page] { return page->face() == AccountScreen::Face::profile; });
                page->currentPasswordField()->setText(u"demo1234"_s);
                page->newPasswordField()->setText(u"fresh2026"_s);
                return page;
            },
        .press
        = [](QWidget *page) { return pressIfOffered(static_cast<AccountScreen *>(page)->changePasswordButton()); },
        .held =
            [this] {
                return standin
                            .call("POST", u"/auth/login"_s,
                                QJsonObject { { "phone", QString::fromLatin1(standin::seed::kEmployeePhone) },
                                    { "password", "fresh2026" } })
                            .status
                        == 200
                    ? 1
                    : 0;
            } });
    // Looks at the application's side after the row is done: the server having the new password is
    // not enough, the local session must have ended too.
    EXPECT_FALSE(state->isAuthenticated());
}

} // namespace

} // namespace section_screen_test
