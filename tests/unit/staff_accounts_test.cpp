// What the staff and branch dialogs send, without widgets: the phone as the sign-in would send it,
// passwords that are either sent or named, an owner's role left alone, the driver's flag only for a
// driver, the branch's unrounded place and the keys an emptied field leaves out.
#include "services/sign_in_rules.h"
#include "services/staff_accounts.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using namespace staff_accounts;

// Text that fails to parse yields an empty object, not an error, so a typo in a test's literal
// shows up as missing keys.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The reference points into kCountries itself. An unknown code throws, so a mistyped one stops the
// test instead of letting it run with a wrong dial code.
const Country &countryOf(const char *iso)
{
    for (const Country &c : kCountries) {
        if (c.isoCode == QLatin1String(iso))
            return c;
    }
    throw std::runtime_error("no country");
}

// Builds an input that passes every check when the phone and password do, so a test can spoil one
// field and know which rule answered. The blanks around the name are deliberate: a body that
// carries it must show it trimmed. Email, branch and the driver flag keep the defaults of
// StaffInput.
StaffInput newAccount(const QString &phone, const QString &password, const char *country = "SY")
{
    StaffInput input;
    input.name = QStringLiteral("  منى يوسف ");
    input.phone = phone;
    input.country = countryOf(country);
    input.password = password;
    input.role = QStringLiteral("company_employee");
    input.status = QStringLiteral("active");
    return input;
}

// The text is cut at single spaces and at most two parts count: سامر الحلبي العلي gives س and ا,
// and the third part is ignored. A name with nothing to show falls back to the question mark, so
// the avatar is not left empty.
TEST(StaffInitials, FirstCharactersOfTheFirstTwoParts)
{
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        { QStringLiteral("سامر الحلبي العلي"), QStringLiteral("سا") },
        { QStringLiteral("رنا"), QStringLiteral("ر") },
        { QStringLiteral("   "), QStringLiteral("؟") },
        { QString(), QStringLiteral("؟") },
        // Two spaces in a row leave an empty second part, which gives nothing.
        { QStringLiteral("Ali  Hasan"), QStringLiteral("A") },
        // A letter with its marks is one character on screen and stays whole.
        { QStringLiteral("خَالد عُمر"), QStringLiteral("خَعُ") },
        { QStringLiteral("e\u0301mile zola"), QStringLiteral("e\u0301z") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(initials(c.name), c.expected) << c.name.toStdString();
}

// Only a status that differs from active earns a badge. An unknown one such as "gone" reads as
// disabled, while a missing status counts as active and gives an empty text.
TEST(StaffCards, StatusBadgeAndDefaultDriver)
{
    EXPECT_EQ(statusBadge(object(R"({"status": "suspended"})")), QStringLiteral("مُعلَّق"));
    EXPECT_EQ(statusBadge(object(R"({"status": "disabled"})")), QStringLiteral("مُعطّل"));
    EXPECT_EQ(statusBadge(object(R"({"status": "gone"})")), QStringLiteral("مُعطّل"));
    EXPECT_EQ(statusBadge(object(R"({"status": "active"})")), QString());
    EXPECT_EQ(statusBadge(object(R"({})")), QString());
    EXPECT_TRUE(isDefaultDriver(object(R"({"role": "driver", "isDefaultDriver": true})")));
    // The flag must be the JSON boolean; the text "true" does not count.
    EXPECT_FALSE(isDefaultDriver(object(R"({"role": "driver", "isDefaultDriver": "true"})")));
    // The role is checked too, so a flag left over from a time as driver marks nobody else.
    EXPECT_FALSE(isDefaultDriver(object(R"({"role": "company_employee", "isDefaultDriver": true})")));
}

// Blanks, hyphens and parentheses are dropped first, then the prefix is settled. " 0933 123-456 "
// becomes 0933123456, loses its leading zero and gains +963, giving +963933123456. A number typed
// with + or 00 already names its country, so the chosen one is not added: with AE picked, +963
// stays +963.
TEST(StaffDialog, PhonesTypedAreSentAsTheSignInSendsThem)
{
    const struct {
        const char *label;
        QString typed;
        const char *country;
        QString sent; // empty: refused
    } cases[] = {
        { "leading zero, blanks and a hyphen", QStringLiteral(" 0933 123-456 "), "SY",
            QStringLiteral("+963933123456") },
        { "00 and the dial code", QStringLiteral("00963933123456"), "SY", QStringLiteral("+963933123456") },
        { "+ typed with another country chosen", QStringLiteral("+963 933 123 456"), "AE",
            QStringLiteral("+963933123456") },
        { "parentheses", QStringLiteral("(050) 123 4567"), "AE", QStringLiteral("+971501234567") },
        { "too short", QStringLiteral("123"), "SY", QString() },
        { "+ and a zero after it", QStringLiteral("+0933123456"), "SY", QString() },
        { "letters", QStringLiteral("0933abc456"), "SY", QString() },
    };
    for (const auto &c : cases) {
        // The password is one that passes, and the account is a new one, so the phone alone
        // decides between a body and an error.
        const Outcome out = staffBody(newAccount(c.typed, QStringLiteral("abcd1234"), c.country), false);
        if (c.sent.isEmpty()) {
            EXPECT_FALSE(out.body) << c.label;
            EXPECT_EQ(out.error, badPhoneMessage()) << c.label;
        } else {
            // A fatal check, because the next line reads through the optional and must not run
            // when there is no body.
            ASSERT_TRUE(out.body) << c.label << ": " << out.error.toStdString();
            EXPECT_EQ(out.body->value(QStringLiteral("phone")).toString(), c.sent) << c.label;
        }
    }
}

// A stored number that starts with a known dial code is split into country and rest: +971501234567
// opens as AE and 501234567. One without a dial code opens under SY with its digits untouched,
// leading zero included.
TEST(StaffDialog, StoredPhonesOpenSplitByTheirDialCode)
{
    const StaffStart uae = staffStart(object(R"({"name": "x", "phone": "+971501234567"})"));
    EXPECT_EQ(uae.phone.country.isoCode, QStringLiteral("AE"));
    EXPECT_EQ(uae.phone.local, QStringLiteral("501234567"));
    const StaffStart bare = staffStart(object(R"({"name": "x", "phone": "0933123456"})"));
    EXPECT_EQ(bare.phone.country.isoCode, QStringLiteral("SY"));
    EXPECT_EQ(bare.phone.local, QStringLiteral("0933123456"));
    // Opened and saved unchanged, a stored international number is sent as it was.
    StaffInput again = newAccount(uae.phone.local, QString(), "AE");
    // The stored object has no role, so this passes on the role that staffStart filled in.
    again.role = uae.role;
    // The second argument marks an edit, which is what lets the empty password through.
    const Outcome out = staffBody(again, true);
    ASSERT_TRUE(out.body);
    EXPECT_EQ(out.body->value(QStringLiteral("phone")).toString(), QStringLiteral("+971501234567"));
}

// Each row breaks one rule, so the message tells which check fired. "abc1234" mixes letters and
// digits and fails on length alone, seven against eight; "abcd123!" is long enough and fails on
// its symbol. A phone of separators only, " - ", is reported as missing and not as malformed,
// because nothing remains once they are dropped.
TEST(StaffDialog, NewAccountNeedsAPhoneAndAPasswordTheSignInTakes)
{
    const struct {
        const char *label;
        QString phone;
        QString password;
        QString error; // empty: sent
    } cases[] = {
        { "seven characters", QStringLiteral("0933123456"), QStringLiteral("abc1234"), shortPasswordMessage() },
        { "a blank inside", QStringLiteral("0933123456"), QStringLiteral("abcd 1234"), passwordRuleMessage() },
        { "no digit", QStringLiteral("0933123456"), QStringLiteral("abcdefgh"), passwordRuleMessage() },
        { "a symbol", QStringLiteral("0933123456"), QStringLiteral("abcd123!"), passwordRuleMessage() },
        { "no password", QStringLiteral("0933123456"), QString(), missingPasswordMessage() },
        { "no phone", QStringLiteral(" - "), QStringLiteral("abcd1234"), missingPhoneMessage() },
        { "eight letters and digits", QStringLiteral("0933123456"), QStringLiteral("abcd1234"), QString() },
    };
    for (const auto &c : cases) {
        const Outcome out = staffBody(newAccount(c.phone, c.password), false);
        EXPECT_EQ(out.error, c.error) << c.label;
        // An outcome holds either a body or an error text: the body is present exactly when the
        // error is empty.
        EXPECT_EQ(out.body.has_value(), c.error.isEmpty()) << c.label;
        if (out.body) {
            EXPECT_EQ(out.body->value(QStringLiteral("password")).toString(), c.password) << c.label;
        }
    }
}

// The whole object is compared, so an extra key fails the test as surely as a missing one.
// Creation leaves out status and isDefaultDriver although the input sets both; the edit tests
// below expect them.
TEST(StaffDialog, NewAccountBody)
{
    StaffInput input = newAccount(QStringLiteral("0933123456"), QStringLiteral("abcd1234"));
    input.email = QStringLiteral(" mona@example.com ");
    input.branchId = QStringLiteral("br-1");
    input.role = QStringLiteral("driver");
    input.isDefaultDriver = true;
    const Outcome out = staffBody(input, false);
    ASSERT_TRUE(out.body);
    EXPECT_EQ(*out.body, object(R"({"name": "منى يوسف", "role": "driver", "phone": "+963933123456", "branchId": "br-1",
                   "email": "mona@example.com", "password": "abcd1234"})"));
    // The two emptied fields behave differently. A blank email drops its key, while an account
    // without a branch still sends branchId, as null.
    input.email = QStringLiteral("  ");
    input.branchId.reset();
    const Outcome plain = staffBody(input, false);
    ASSERT_TRUE(plain.body);
    EXPECT_FALSE(plain.body->contains(QStringLiteral("email")));
    // A missing key would read as undefined, which does not equal null, so this also proves that
    // the key is there.
    EXPECT_EQ(plain.body->value(QStringLiteral("branchId")), QJsonValue(QJsonValue::Null));
}

// Goes from the stored entry through staffStart and the dialog's input back to a body, then
// changes only the password and the phone. An empty password means "keep the old one", but a typed
// one that breaks a rule blocks the whole save instead of being dropped silently.
TEST(StaffDialog, EditSendsATypedPasswordOrNamesWhyNot)
{
    const StaffStart start = staffStart(object(R"({"id": "u1", "name": "أحمد الشامي", "email": "a@b.sy",
        "phone": "+963900000003", "role": "company_employee", "status": "suspended", "branchId": "br-1"})"));
    // The fields are copied by hand, as the dialog would fill them. The password is left
    // untouched, since a stored entry has none to show.
    StaffInput input;
    input.name = start.name;
    input.email = start.email;
    input.phone = start.phone.local;
    input.country = start.phone.country;
    input.role = start.role;
    input.status = start.status;
    input.branchId = start.branchId;

    // The input carries the stored email, yet the expected body has none, and no password key
    // either. The status appears because this is an edit.
    const Outcome unchanged = staffBody(input, true);
    ASSERT_TRUE(unchanged.body);
    EXPECT_EQ(*unchanged.body, object(R"({"name": "أحمد الشامي", "role": "company_employee", "phone": "+963900000003",
                   "branchId": "br-1", "status": "suspended"})"));

    // Five characters with both letters and digits, so length is the only rule broken. The ten
    // letters that follow are long enough and fail for want of a digit.
    input.password = QStringLiteral("ab12c");
    const Outcome shortOne = staffBody(input, true);
    EXPECT_FALSE(shortOne.body);
    EXPECT_EQ(shortOne.error, shortPasswordMessage());
    input.password = QStringLiteral("abcdefghij");
    EXPECT_EQ(staffBody(input, true).error, passwordRuleMessage());
    input.password = QStringLiteral("newpass99");
    const Outcome changed = staffBody(input, true);
    ASSERT_TRUE(changed.body);
    EXPECT_EQ(changed.body->value(QStringLiteral("password")).toString(), QStringLiteral("newpass99"));
    // An edited account's phone may be left empty: the stored one stays.
    input.phone = QString();
    const Outcome noPhone = staffBody(input, true);
    ASSERT_TRUE(noPhone.body);
    EXPECT_FALSE(noPhone.body->contains(QStringLiteral("phone")));
}

// An owner opens with no picked role, and the stored one is kept apart in storedRole. With nothing
// picked the role key is left out, so saving another field does not touch the owner's role.
TEST(StaffDialog, OwnersRoleIsLeftOutUnlessOneIsPicked)
{
    const StaffStart owner = staffStart(object(R"({"id": "u0", "name": "سامر الحلبي", "role": "company_owner"})"));
    EXPECT_FALSE(owner.role);
    EXPECT_EQ(owner.storedRole, QStringLiteral("company_owner"));
    StaffInput input = newAccount(QStringLiteral("0933123456"), QString());
    input.role = owner.role;
    const Outcome out = staffBody(input, true);
    ASSERT_TRUE(out.body);
    EXPECT_FALSE(out.body->contains(QStringLiteral("role")));
    EXPECT_FALSE(out.body->contains(QStringLiteral("isDefaultDriver")));
    // Once a role is picked it is sent like any other, even for an account that began as owner.
    input.role = QStringLiteral("company_manager");
    EXPECT_EQ(staffBody(input, true).body->value(QStringLiteral("role")).toString(), QStringLiteral("company_manager"));
    // An entry without a role is not treated like an owner: it opens as an employee, and that role
    // would be sent.
    EXPECT_EQ(staffStart(object(R"({"name": "x"})")).role, QStringLiteral("company_employee"));
}

// On an edit the flag follows the picked role. A driver sends it both as true and as false, so
// that switching it off reaches the server too. For another role the key is left out even when the
// input still holds true, for instance after the role was changed in the dialog.
TEST(StaffDialog, DefaultDriverFlagOnlyForADriver)
{
    StaffInput input = newAccount(QStringLiteral("0933123456"), QString());
    input.role = QStringLiteral("driver");
    input.isDefaultDriver = true;
    EXPECT_EQ(staffBody(input, true).body->value(QStringLiteral("isDefaultDriver")), QJsonValue(true));
    input.isDefaultDriver = false;
    // Comparing with a JSON false, not with toBool(), tells a sent false from a missing key.
    EXPECT_EQ(staffBody(input, true).body->value(QStringLiteral("isDefaultDriver")), QJsonValue(false));
    input.role = QStringLiteral("company_manager");
    input.isDefaultDriver = true;
    EXPECT_FALSE(staffBody(input, true).body->contains(QStringLiteral("isDefaultDriver")));
}

// An email typed during an edit is ignored without an error. The name is measured after trimming:
// " ع " is three characters as typed but one in fact, and is refused, while عل with two passes.
TEST(StaffDialog, NoEmailOnAnEditAndANameOfTwoCharacters)
{
    StaffInput input = newAccount(QStringLiteral("0933123456"), QString());
    input.email = QStringLiteral("new@mail.sy");
    EXPECT_FALSE(staffBody(input, true).body->contains(QStringLiteral("email")));
    input.name = QStringLiteral(" ع ");
    EXPECT_EQ(staffBody(input, true).error, shortNameMessage());
    input.name = QStringLiteral("عل");
    EXPECT_TRUE(staffBody(input, true).body);
}

// The sign-in's password rule is looser than the one for new accounts: six characters with a
// letter and a digit are enough, so "abc123" may sign in although staffBody would refuse it as a
// new password. For phones, seven digits pass and six fail, and sixteen after the plus are too
// many.
TEST(SignInRules, PasswordAndPhone)
{
    EXPECT_TRUE(passesLoginPasswordRule(QStringLiteral("abc123")));
    EXPECT_FALSE(passesLoginPasswordRule(QStringLiteral("abc12")));
    EXPECT_FALSE(passesLoginPasswordRule(QStringLiteral("abcdef")));
    EXPECT_TRUE(isDialablePhone(QStringLiteral("+9639331234")));
    EXPECT_TRUE(isDialablePhone(QStringLiteral("9331234")));
    EXPECT_FALSE(isDialablePhone(QStringLiteral("933123")));
    EXPECT_FALSE(isDialablePhone(QStringLiteral("+1234567890123456")));
}

// Address and phone hold only blanks and must vanish from the body, not arrive as empty texts.
// isDefault is sent even when nobody touched it, as false.
TEST(BranchDialog, MinimalBodyIsTheNameAndIsDefault)
{
    BranchInput input;
    input.name = QStringLiteral(" فرع ");
    input.country = defaultCountry();
    input.address = QStringLiteral("   ");
    input.phone = QStringLiteral(" ");
    const Outcome out = branchBody(input);
    ASSERT_TRUE(out.body);
    EXPECT_EQ(*out.body, object(R"({"name": "فرع", "isDefault": false})"));
    input.name = QStringLiteral("ف");
    EXPECT_EQ(branchBody(input).error, shortNameMessage());
}

// The label and the body take the same coordinates by separate ways: 33.502412345 is shown as
// 33.5024 but sent with all its digits. The longitude is stored as text here, is read as a number
// and leaves as one.
TEST(BranchDialog, PlaceIsSentUnroundedAndShownWithFourDecimals)
{
    const BranchStart start = branchStart(object(R"({"id": "b", "name": "فرع المزة", "address": "المزة",
        "phone": "+963112223344", "isDefault": true, "latitude": 33.502412345, "longitude": "36.24731"})"));
    ASSERT_TRUE(start.latitude && start.longitude);
    EXPECT_EQ(locationLabel(start.latitude, start.longitude), QStringLiteral("33.5024, 36.2473"));
    // One coordinate alone is no place, so the label falls back to the invitation to choose on the
    // map.
    EXPECT_EQ(locationLabel(start.latitude, std::nullopt), QStringLiteral("تحديد على الخريطة"));
    // The values are matched by position with the members of BranchInput. Latitude and longitude
    // share a type, so swapping them would still build.
    BranchInput input { start.name, start.address, start.phone.local, start.phone.country, start.isDefault,
        start.latitude, start.longitude };
    const Outcome out = branchBody(input);
    ASSERT_TRUE(out.body);
    EXPECT_EQ(
        *out.body, object(R"({"name": "فرع المزة", "address": "المزة", "phone": "+963112223344", "isDefault": true,
                   "latitude": 33.502412345, "longitude": 36.24731})"));
    // A cleared pin leaves both keys out.
    input.latitude.reset();
    input.longitude.reset();
    const Outcome cleared = branchBody(input);
    EXPECT_FALSE(cleared.body->contains(QStringLiteral("latitude")));
    EXPECT_FALSE(cleared.body->contains(QStringLiteral("longitude")));
}

// A landline follows the same path as a mobile: "011 222-3344" loses its separators and leading
// zero and becomes +963112223344.
TEST(BranchDialog, PhoneAsTheSignInSendsItOrRefused)
{
    BranchInput input;
    input.name = QStringLiteral("فرع");
    input.country = defaultCountry();
    input.phone = QStringLiteral("011 222-3344");
    EXPECT_EQ(branchBody(input).body->value(QStringLiteral("phone")).toString(), QStringLiteral("+963112223344"));
    input.phone = QStringLiteral("0112");
    EXPECT_EQ(branchBody(input).error, badPhoneMessage());
}

} // namespace
