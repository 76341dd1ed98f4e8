// The update check: reading the release feed, comparing builds, the put-off build, the mandatory
// release, and which outside links may be opened at all.
#include "config.h"
#include "data/api_client.h"
#include "services/link_opener.h"
#include "services/update_service.h"
#include "support/scripted_server.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>

using testing_support::await;
using Response = ScriptedServer::Response;

namespace {

// The configured build number is text. If it were not a whole number, toLongLong would give 0 here
// rather than fail.
const qint64 kRunning = AppConfig::buildNumber().toLongLong();

// The build is turned into text because the package record holds it as a string. The lambda copies
// both values, so the returned service does not depend on this function's parameters.
UpdateService serviceAt(qint64 build, QString version = QStringLiteral("1.4.2"))
{
    return UpdateService([build, version] { return UpdateService::PackageRecord { version, QString::number(build) }; });
}

// Text that is not JSON, or whose root is not an object, comes back as an empty object. A typo in
// a case that should be refused would therefore still pass, for the wrong reason.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Wrong types are not all treated alike: a mandatory value of "true" or 1 just counts as false,
// while notes given as an array refuse the whole release. Null notes count as absent. JSON has a
// single number type, so 10500.0 is accepted as 10500, but 10500.5 and the string "10500" are not.
TEST(AppRelease, ParsesOnlyWellFormedReleases)
{
    struct Case {
        const char *json;
        bool parses;
        bool mandatory = false;
        bool hasNotes = false;
    };
    // clang-format off
    const Case cases[] = {
        { R"({"version": "1.5.0", "buildNumber": 10500, "url": "https://x/y.exe"})", true },
        { R"({"version": "1.5.0", "buildNumber": 10500.0, "url": "https://x", "notes": "n", "mandatory": true})", true,
            true, true },
        // Only the boolean true makes a release mandatory.
        { R"({"version": "1.5.0", "buildNumber": 10500, "url": "https://x", "mandatory": "true"})", true, false },
        { R"({"version": "1.5.0", "buildNumber": 10500, "url": "https://x", "mandatory": 1})", true, false },
        { R"({"version": "1.5.0", "buildNumber": 10500, "url": "https://x", "notes": null})", true, false, false },
        { R"({"version": "1.5.0", "buildNumber": "10500", "url": "https://x"})", false },
        { R"({"version": "1.5.0", "buildNumber": 10500.5, "url": "https://x"})", false },
        { R"({"version": "1.5.0", "buildNumber": 10500, "url": ""})", false },
        { R"({"version": "1.5.0", "buildNumber": 10500})", false },
        { R"({"version": 15, "buildNumber": 10500, "url": "https://x"})", false },
        { R"({"buildNumber": 10500, "url": "https://x"})", false },
        { R"({"version": "1.5.0", "buildNumber": 10500, "url": "https://x", "notes": ["a"]})", false },
    };
    // clang-format on
    for (const Case &c : cases) {
        const std::optional<AppRelease> release = AppRelease::tryParse(object(c.json));
        // A mismatch ends the test here, so the rows after it are not tried.
        ASSERT_EQ(release.has_value(), c.parses) << c.json;
        if (!release)
            continue;
        EXPECT_EQ(release->version, "1.5.0");
        EXPECT_EQ(release->buildNumber, 10500);
        EXPECT_EQ(release->mandatory, c.mandatory) << c.json;
        EXPECT_EQ(release->notes.has_value(), c.hasNotes) << c.json;
    }
    EXPECT_FALSE(AppRelease::tryParse(std::nullopt));
}

TEST(UpdateService, VersionLabelAndBuildNumberComeFromThePackageRecord)
{
    EXPECT_EQ(serviceAt(57).currentVersionLabel(), "1.4.2 (57)");
    // Without a reader of its own, the service reports the version and build from the
    // configuration.
    EXPECT_EQ(UpdateService().currentVersionLabel(), AppConfig::version() + " (" + AppConfig::buildNumber() + ")");

    // An unreadable record gives "—" and no build; a later call reads again.
    int reads = 0;
    bool broken = true;
    // The lambda captures by reference, so flipping broken later changes what this same service
    // reads. Both locals are declared before the service and so outlive it.
    UpdateService flaky([&] {
        ++reads;
        if (broken)
            throw std::runtime_error("no package record");
        return UpdateService::PackageRecord { QStringLiteral("2.0.0"), QStringLiteral("200") };
    });
    EXPECT_EQ(flaky.currentVersionLabel(), "—");
    EXPECT_FALSE(flaky.currentBuildNumber());
    broken = false;
    EXPECT_EQ(flaky.currentBuildNumber(), 200);
    // The count is compared with a snapshot, not a fixed number, because the failed calls above
    // may each have read the record.
    const int readsSoFar = reads;
    EXPECT_EQ(flaky.currentBuildNumber(), 200);
    EXPECT_EQ(reads, readsSoFar); // kept once read

    UpdateService notANumber([] {
        return UpdateService::PackageRecord { QStringLiteral("2.0.0"), QStringLiteral("2.0") };
    });
    // The record itself reads well here, but "2.0" is not a whole number, so there is still no
    // build.
    EXPECT_FALSE(notANumber.currentBuildNumber());
}

// The feed of the real stand-in offers the build it was made with, which is this program's build.
class UpdateStandinTest : public StandinTest
{
};

TEST_F(UpdateStandinTest, TheRunningBuildIsNotOfferedAnOlderOneIs)
{
    // A put-off build left in the settings by an earlier run could hide the offer expected below.
    QSettings().clear();
    ApiClient api(standin.baseUrl());
    UpdateService running;
    EXPECT_FALSE(await(running.check(api)).has_value());

    // One build below the feed's is the smallest gap that must still produce an offer.
    UpdateService older = serviceAt(kRunning - 1);
    const std::optional<AppRelease> release = await(older.check(api));
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->buildNumber, kRunning);
    EXPECT_EQ(release->version, AppConfig::version());
    EXPECT_TRUE(release->url.startsWith("https://"));
    EXPECT_FALSE(release->mandatory);
    // Missing notes become an empty string, so this one check fails for both absent and empty
    // notes.
    EXPECT_FALSE(release->notes.value_or(QString()).isEmpty());

    // The feed is asked for the Windows release, without a token before any sign-in.
    const QJsonArray asked = standin.requests("/api/app/version");
    // Each of the two checks sent one request, including the one that found nothing newer.
    // Stopping on a mismatch also protects the indexing below.
    ASSERT_EQ(asked.size(), 2);
    const QJsonObject first = asked[0].toObject();
    EXPECT_EQ(first.value("path").toString(), "/api/app/version");
    EXPECT_EQ(first.value("query").toObject().value("platform").toString(), "windows");
    EXPECT_FALSE(first.value("headers").toObject().contains("authorization"));
}

// The handler reads feed and status through this on every request, so a test can change the answer
// between two checks without restarting the server.
struct FeedFixture : ::testing::Test {
    QByteArray feed;
    int status = 200;
    ScriptedServer server { [this](const ScriptedServer::Request &) { return Response::json(status, feed); } };
    std::unique_ptr<ApiClient> api;

    void SetUp() override
    {
        QSettings().clear();
        // The server must be listening before its base URL is handed to the client. A failure here
        // skips the test body.
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
    }
    // The flag goes in as a bare true or false, since a quoted "true" would not make the release
    // mandatory. The status is left as it was.
    void offer(qint64 build, bool mandatory = false)
    {
        feed = QStringLiteral(R"({"version": "9.9.9", "buildNumber": %1, "url": "https://velmar.app/d.exe",
                                 "mandatory": %2, "notes": "  ملاحظات  "})")
                   .arg(build)
                   .arg(mandatory ? "true" : "false")
                   .toUtf8();
    }
};

// The comparison is strict and numeric: 100 against 100 offers nothing, and 99 is refused although
// as text "99" sorts after "100".
TEST_F(FeedFixture, OnlyANewerBuildIsOffered)
{
    UpdateService service = serviceAt(100);
    struct Case {
        qint64 offered;
        bool expected;
    };
    for (const Case c : { Case { 101, true }, Case { 100, false }, Case { 99, false }, Case { 100000, true } }) {
        offer(c.offered);
        const std::optional<AppRelease> release = await(service.check(*api));
        EXPECT_EQ(release.has_value(), c.expected) << c.offered;
        if (release) {
            EXPECT_EQ(release->buildNumber, c.offered);
        }
    }
}

// The steps share one stored value, build 101, so their order matters. Asking from the settings
// screen or a mandatory flag gets past it, and 102 is offered because it differs from 101.
TEST_F(FeedFixture, APutOffBuildWaitsForTheNextOneUnlessMandatoryOrAskedFromSettings)
{
    UpdateService service = serviceAt(100);
    offer(101);
    const std::optional<AppRelease> release = await(service.check(*api));
    ASSERT_TRUE(release.has_value());
    service.dismiss(*release);
    EXPECT_EQ(QSettings().value("update.dismissed_build").toLongLong(), 101);

    EXPECT_FALSE(await(service.check(*api)).has_value()); // start-up
    EXPECT_TRUE(await(service.check(*api, true)).has_value()); // the settings screen's check
    offer(101, true);
    EXPECT_TRUE(await(service.check(*api)).has_value()); // mandatory: offered anyway
    offer(102);
    EXPECT_TRUE(await(service.check(*api)).has_value()); // another build comes
}

// The last two rows carry build 101, newer than 100, so it is their malformed fields and not the
// build comparison that must stop them.
TEST_F(FeedFixture, AnyFailureGivesNoRelease)
{
    UpdateService service = serviceAt(100);
    struct Case {
        int status;
        QByteArray body;
    };
    // clang-format off
    const Case cases[] = {
        { 500, R"({"message": "خطأ"})" },
        { 200, "null" },
        { 200, "[]" },
        { 200, "<html>proxy</html>" },
        { 200, R"({"version": "9.9.9", "buildNumber": "101", "url": "https://x"})" },
        { 200, R"({"version": "9.9.9", "buildNumber": 101, "url": ""})" },
    };
    // clang-format on
    for (const Case &c : cases) {
        status = c.status;
        feed = c.body;
        EXPECT_FALSE(await(service.check(*api)).has_value()) << c.body.toStdString();
    }

    // Without a readable running build nothing is asked.
    const qsizetype asked = server.requests.size();
    UpdateService unknown([] { return UpdateService::PackageRecord { QStringLiteral("1.0"), QString() }; });
    // The feed is valid again, so only the unreadable running build can explain the missing offer.
    offer(101);
    status = 200;
    EXPECT_FALSE(await(unknown.check(*api)).has_value());
    EXPECT_EQ(server.requests.size(), asked);
}

// The scheme is matched without regard to case and surrounding spaces are ignored. A scheme with
// nothing after it, or an address without a scheme, is refused.
TEST(LinkOpener, OnlyHttpAndHttpsLinksReachTheSystem)
{
    // openExternalLink is not passed an opener, so the fake has to exist before the first call.
    FakeLinkOpener opener;
    struct Case {
        const char *link;
        LinkOpenResult expected;
    };
    // clang-format off
    const Case cases[] = {
        { "https://velmar.app/download/VELMAR-setup.exe", LinkOpenResult::opened },
        { "http://127.0.0.1:8787/d.exe", LinkOpenResult::opened },
        { "HTTPS://VELMAR.APP/d.exe", LinkOpenResult::opened },
        { "  https://velmar.app/x  ", LinkOpenResult::opened },
        { "javascript:alert(1)", LinkOpenResult::refused },
        { "file:///C:/Windows/System32/calc.exe", LinkOpenResult::refused },
        { "ms-settings:windowsupdate", LinkOpenResult::refused },
        { "ftp://velmar.app/d.exe", LinkOpenResult::refused },
        { "https:", LinkOpenResult::refused },
        { "velmar.app/d.exe", LinkOpenResult::refused },
        { "", LinkOpenResult::refused },
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(openExternalLink(QString::fromLatin1(c.link)), c.expected) << c.link;
    // Exactly the four accepted rows arrived, so a refused link never gets as far as the opener.
    EXPECT_EQ(opener.opened.size(), 4);

    // This link passes the scheme check, so an opener that cannot open it gives failed, which is
    // distinct from refused.
    opener.succeeds = false;
    EXPECT_EQ(openExternalLink(QStringLiteral("https://velmar.app/x")), LinkOpenResult::failed);
}

} // namespace
