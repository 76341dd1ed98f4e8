// What the switch-user and work-shift pages read without widgets: who may take the device, the role
// and avatar texts, which typed PIN is sent, which shifts are finished and how their length reads.
#include "services/switch_user_roster.h"
#include "services/work_shift_history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// An element that is not an object becomes an empty one and keeps its place; text that is not an
// array gives an empty list.
QList<QJsonObject> list(const char *json)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(v.toObject());
    return out;
}

// An entry without an id adds an empty text, so a wrongly kept entry still shows in the
// comparison.
QStringList ids(const QList<QJsonObject> &entries)
{
    QStringList out;
    for (const QJsonObject &e : entries)
        out << e.value(QStringLiteral("id")).toString();
    return out;
}

// Anything but a JSON true is out, including 1 and the text "true". The ids are chosen so that z
// comes before a: a roster that sorted itself would fail here.
TEST(SwitchUserRoster, KeepsOnlyTheBooleanTrueInTheServersOrder)
{
    const auto roster = list(R"([
        {"id": "z", "hasPin": true},
        {"id": "false", "hasPin": false},
        {"id": "absent"},
        {"id": "null", "hasPin": null},
        {"id": "text", "hasPin": "true"},
        {"id": "one", "hasPin": 1},
        {"id": "a", "hasPin": true}])");
    EXPECT_EQ(ids(switch_user::rosterWithPin(roster)), (QStringList { "z", "a" }));
    EXPECT_TRUE(switch_user::rosterWithPin(list(R"([{"id": "x", "hasPin": false}])")).isEmpty());
}

// The four company roles have a label of their own. An unknown role is shown as it came, so a new
// one on the server stays readable, and a missing or null role gives an empty text.
TEST(SwitchUserRoster, RoleLabelsOfThisPage)
{
    const QList<std::pair<QJsonValue, QString>> cases {
        { QStringLiteral("company_owner"), QStringLiteral("مالك") },
        { QStringLiteral("company_manager"), QStringLiteral("مدير") },
        { QStringLiteral("company_employee"), QStringLiteral("موظف") },
        { QStringLiteral("driver"), QStringLiteral("سائق") },
        { QStringLiteral("platform_admin"), QStringLiteral("platform_admin") },
        { QStringLiteral("cashier"), QStringLiteral("cashier") },
        { QJsonValue(), QString() },
        { QJsonValue(QJsonValue::Null), QString() },
    };
    for (const auto &[role, label] : cases)
        EXPECT_EQ(switch_user::roleLabel(role), label) << role.toString().toStdString();
}

// Leading blanks are skipped before the first character is taken, and a name that is missing, null
// or blank gets the same question mark as an empty one.
TEST(SwitchUserRoster, AvatarIsTheFirstCharacterOrAQuestionMark)
{
    const QList<std::pair<QJsonValue, QString>> cases {
        { QStringLiteral("سامر"), QStringLiteral("س") },
        { QStringLiteral("  ليلى"), QStringLiteral("ل") },
        // A letter with its vowel mark stays whole.
        { QStringLiteral("سَامر"), QStringLiteral("سَ") },
        { QStringLiteral("Omar"), QStringLiteral("O") },
        { QString(), QStringLiteral("؟") },
        { QStringLiteral("   "), QStringLiteral("؟") },
        { QJsonValue(), QStringLiteral("؟") },
        { QJsonValue(QJsonValue::Null), QStringLiteral("؟") },
    };
    for (const auto &[name, letter] : cases)
        EXPECT_EQ(switch_user::avatarLetter(name), letter) << name.toString().toStdString();
}

// Nobody signed in matches no entry.
TEST(SwitchUserRoster, TheSignedInUserIsFoundById)
{
    const QJsonObject entry { { "id", "u-1" }, { "name", "x" } };
    EXPECT_TRUE(switch_user::isSignedInUser(entry, QStringLiteral("u-1")));
    EXPECT_FALSE(switch_user::isSignedInUser(entry, QStringLiteral("u-2")));
    EXPECT_FALSE(switch_user::isSignedInUser(entry, std::nullopt));
    // An entry without an id would read as an empty text and so equal an empty user id; the two
    // must still not match.
    EXPECT_FALSE(switch_user::isSignedInUser(QJsonObject {}, QString()));
    EXPECT_EQ(switch_user::displayName(QJsonObject { { "name", QJsonValue::Null } }), QString());
}

// Trimming comes before counting: " 123 " is five characters as typed but three afterwards, and is
// refused. A blank inside is kept and counts, so "1 23" passes with four. What is returned is the
// trimmed text, the one to send.
TEST(SwitchUserPin, TrimmedAndAtLeastFourCharacters)
{
    const QList<std::pair<QString, std::optional<QString>>> cases {
        { "123", std::nullopt },
        { " 123 ", std::nullopt },
        { "", std::nullopt },
        { "1234", QStringLiteral("1234") },
        { "12345", QStringLiteral("12345") },
        { "123456", QStringLiteral("123456") },
        { "  1234\t", QStringLiteral("1234") },
        // Digits are not required: the server judges.
        { "ab12", QStringLiteral("ab12") },
        { "1 23", QStringLiteral("1 23") },
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(switch_user::acceptedPin(typed), expected) << typed.toStdString();
}

// The status must be exactly "closed" in lower case; an entry with another spelling or none is
// left out. The server's order is kept, c2 before c1.
TEST(WorkShiftHistory, ListsOnlyClosedShiftsInOrder)
{
    const auto shifts = list(R"([
        {"id": "open", "status": "open"},
        {"id": "c2", "status": "closed"},
        {"id": "upper", "status": "CLOSED"},
        {"id": "none"},
        {"id": "c1", "status": "closed"}])");
    EXPECT_EQ(ids(work_shift::closedShifts(shifts)), (QStringList { "c2", "c1" }));
}

// A fraction is cut off, not rounded: 95.9 gives 95. Digits sent as text are read as well. Zero is
// a real length and differs from no length at all, which is what null, a boolean or an unreadable
// text gives. "nan" needs its own row because a conversion from text to double can accept it.
TEST(WorkShiftHistory, DurationIsReadAsAWholeNumber)
{
    const QList<std::pair<const char *, std::optional<qint64>>> cases {
        { R"({"durationMinutes": 95})", 95 },
        { R"({"durationMinutes": 95.9})", 95 },
        { R"({"durationMinutes": "480"})", 480 },
        { R"({"durationMinutes": 0})", 0 },
        { R"({"durationMinutes": null})", std::nullopt },
        { R"({})", std::nullopt },
        { R"({"durationMinutes": "nan"})", std::nullopt },
        { R"({"durationMinutes": "ساعة"})", std::nullopt },
        { R"({"durationMinutes": true})", std::nullopt },
    };
    for (const auto &[json, expected] : cases)
        EXPECT_EQ(work_shift::durationMinutes(QJsonDocument::fromJson(json).object()), expected) << json;
}

// As with hasPin, the text "true" does not count, so a shift is not marked as forced on a loosely
// typed reply.
TEST(WorkShiftHistory, ForcedCloseOnlyWhenTrue)
{
    EXPECT_TRUE(work_shift::forcedClose(QJsonObject { { "forcedClose", true } }));
    EXPECT_FALSE(work_shift::forcedClose(QJsonObject { { "forcedClose", false } }));
    EXPECT_FALSE(work_shift::forcedClose(QJsonObject { { "forcedClose", "true" } }));
    EXPECT_FALSE(work_shift::forcedClose(QJsonObject {}));
}

} // namespace
