// WhatsApp's logic without widgets: placeholders, the numbers field, the bodies of a send, a provider
// and a template, the webhook address and the log's pager, from tables of cases.
#include "services/whatsapp.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>

using namespace whatsapp;

using testing_support::obj;

namespace {

// Names come back without the braces or the blanks just inside them, so "{{ customer.name }}" and
// "{{customer.name}}" count as one variable. In the first row it is met twice but listed once,
// ahead of amount, because the first place it appears fixes its position. An empty body gives an
// empty list.
TEST(WhatsappTemplates, DetectsEachAsciiVariableOnceInFirstOrder)
{
    const struct {
        QString body;
        QStringList vars;
    } cases[] = {
        { QStringLiteral("{{ customer.name }} {{amount}} {{customer.name}}"),
            { QStringLiteral("customer.name"), QStringLiteral("amount") } },
        { QStringLiteral("مرحباً {{name}}، رصيدك {{amount_due}}"),
            { QStringLiteral("name"), QStringLiteral("amount_due") } },
        { QStringLiteral("{{order-id}} {{a.b-c_1}}"), { QStringLiteral("order-id"), QStringLiteral("a.b-c_1") } },
        // Arabic letters, a blank inside the name, other characters and empty braces make no variable.
        { QStringLiteral("{{الاسم}} {{first name}} {{a+b}} {{}} {{ }} {name}"), {} },
        { QString(), {} },
    };
    // The rows carry no label, so the body is streamed into the failure message to tell which one
    // broke.
    for (const auto &c : cases)
        EXPECT_EQ(detectTemplateVars(c.body), c.vars) << c.body.toStdString();
}

// A key missing from the map and a key mapped to an empty string mean different things here. The
// missing one leaves its placeholder visible; the empty one replaces it with nothing, which is why
// the last row keeps two blanks in a row around the slash.
TEST(WhatsappTemplates, PreviewKeepsMissingPlaceholdersAndDropsEmptyValues)
{
    // The first placeholder has inner blanks and the third has none. With no value for it, the
    // preview writes both as "{{customer.name}}", so an unfilled placeholder is normalised rather
    // than copied from the body.
    const QString body = QStringLiteral("{{ customer.name }} / {{amount}} / {{customer.name}}");
    const struct {
        QMap<QString, QString> values;
        QString preview;
    } cases[] = {
        { {}, QStringLiteral("{{customer.name}} / {{amount}} / {{customer.name}}") },
        { { { QStringLiteral("amount"), QStringLiteral("5,000") } },
            QStringLiteral("{{customer.name}} / 5,000 / {{customer.name}}") },
        { { { QStringLiteral("customer.name"), QStringLiteral("سامر") }, { QStringLiteral("amount"), QString() } },
            QStringLiteral("سامر /  / سامر") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(renderTemplatePreview(body, c.values), c.preview);
    // Braces that hold no valid variable name are plain text and stay exactly as typed, inner
    // blanks included. The value supplied for "a" must not leak into "{{ a b }}".
    EXPECT_EQ(
        renderTemplatePreview(QStringLiteral("{{الاسم}} {{ a b }}"), { { QStringLiteral("a"), QStringLiteral("x") } }),
        QStringLiteral("{{الاسم}} {{ a b }}"));
}

// Blanks always split, so a number typed in groups is not joined again: "+963 990 000 001" becomes
// four pieces, each below seven digits and so invalid. Both lists keep the order of the input, and
// empty pieces between neighbouring separators are dropped, so a field of nothing but separators
// gives two empty lists.
TEST(WhatsappRecipients, SplitsOnEveryBlankAndSeparatorAndSortsByShape)
{
    const struct {
        QString text;
        QStringList valid;
        QStringList invalid;
    } cases[] = {
        { QStringLiteral("+963 990 000 001"), {},
            { QStringLiteral("+963"), QStringLiteral("990"), QStringLiteral("000"), QStringLiteral("001") } },
        // An Arabic comma, then a semicolon and a word.
        { QStringLiteral("+963990000001، 963990000002; hello"),
            { QStringLiteral("+963990000001"), QStringLiteral("963990000002") }, { QStringLiteral("hello") } },
        // A pasted no-break space and a narrow one, a tab and line breaks.
        { QStringLiteral("+963990000001\u00A0+963990000002\u202F1234567\t\r\n+1234567"),
            { QStringLiteral("+963990000001"), QStringLiteral("+963990000002"), QStringLiteral("1234567"),
                QStringLiteral("+1234567") },
            {} },
        // Seven digits are the fewest, fifteen the most; a leading 0 and Arabic-Indic digits are refused.
        { QStringLiteral("123456 1234567 123456789012345 1234567890123456 0991234567 ٩٦٣٩٩٠٠٠٠٠٠١ ++1234567"),
            { QStringLiteral("1234567"), QStringLiteral("123456789012345") },
            { QStringLiteral("123456"), QStringLiteral("1234567890123456"), QStringLiteral("0991234567"),
                QStringLiteral("٩٦٣٩٩٠٠٠٠٠٠١"), QStringLiteral("++1234567") } },
        // Repeats stay.
        { QStringLiteral("+963990000001,+963990000001"),
            { QStringLiteral("+963990000001"), QStringLiteral("+963990000001") }, {} },
        { QStringLiteral(" ,;، \n"), {}, {} },
    };
    for (const auto &c : cases) {
        const Recipients r = parseRecipients(c.text);
        EXPECT_EQ(r.valid, c.valid) << c.text.toStdString();
        EXPECT_EQ(r.invalid, c.invalid) << c.text.toStdString();
    }
    // The line counts pieces, not lines of input: two numbers are valid and the word "hello" is
    // the one invalid piece.
    EXPECT_EQ(recipientsCountLine(parseRecipients(QStringLiteral("+963990000001، 963990000002; hello"))),
        QStringLiteral("صالح: 2 · غير صالح: 1"));
}

// Sets just the three inputs that the compose cases have in common. Other fields keep the defaults
// of ComposeForm, so a case that leaves one alone is also testing how its absence is handled. The
// mode goes through fromLatin1, so it has to be plain ASCII.
ComposeForm form(const char *mode, bool bulk, const QString &numbers)
{
    ComposeForm f;
    f.mode = QString::fromLatin1(mode);
    f.bulk = bulk;
    f.recipients = numbers;
    return f;
}

TEST(WhatsappCompose, BuildsTheKindAndBodyOfEachMode)
{
    // The stray "x" is an invalid piece. A bulk send skips it and goes out to the two valid
    // numbers instead of being refused.
    const QString two = QStringLiteral("+963990000001\n963990000002 x");
    // A text message is sent with its outer blanks intact, unlike a media caption, and the file
    // name set below never reaches the body.
    ComposeForm text = form("text", false, QStringLiteral("+963990000001"));
    text.message = QStringLiteral("  مرحباً  ");
    text.mediaFileName = QStringLiteral("ignored.pdf");
    // No message is set, and the request is still built, with "body" present as an empty string.
    ComposeForm bulkText = form("text", true, two);
    bulkText.configId = QStringLiteral("c1");
    // Link, caption and file name are padded with blanks here, and the expected body has them
    // trimmed.
    ComposeForm media = form("media", false, QStringLiteral("+963990000001"));
    media.mediaLink = QStringLiteral(" https://x.test/a.pdf ");
    media.message = QStringLiteral(" caption ");
    media.mediaFileName = QStringLiteral(" a.pdf ");
    // With nothing filled in, "mediaUrl" is still sent as an empty string, while the empty caption
    // and file name lose their keys altogether.
    ComposeForm emptyMedia = form("media", false, QStringLiteral("+963990000001"));
    ComposeForm tpl = form("template", false, QStringLiteral("+963990000001"));
    tpl.templateId = QStringLiteral("t1");
    // A variable with an empty value stays in "vars" as "", so the key is not lost on the way.
    tpl.vars = { { QStringLiteral("name"), QStringLiteral("سامر") }, { QStringLiteral("amount"), QString() } };
    tpl.mediaFileName = QStringLiteral("bill.pdf");
    // In bulk mode a template keeps its media link but drops the file name, whereas the single
    // template above sends it. "vars" is sent even when it is empty.
    ComposeForm bulkTpl = form("template", true, two);
    bulkTpl.templateId = QStringLiteral("t1");
    bulkTpl.mediaLink = QStringLiteral("https://x.test/p.png");
    bulkTpl.mediaFileName = QStringLiteral("never.pdf");

    const struct {
        ComposeForm form;
        const char *kind;
        const char *body;
    } cases[] = {
        { text, "text", R"({"to": "+963990000001", "body": "  مرحباً  "})" },
        { bulkText, "bulk-text", R"({"configId": "c1", "recipients": ["+963990000001", "963990000002"], "body": ""})" },
        { media, "media",
            R"({"to": "+963990000001", "mediaUrl": "https://x.test/a.pdf", "body": "caption", "fileName": "a.pdf"})" },
        { emptyMedia, "media", R"({"to": "+963990000001", "mediaUrl": ""})" },
        { tpl, "template",
            R"({"to": "+963990000001", "templateId": "t1", "vars": {"name": "سامر", "amount": ""}, "fileName": "bill.pdf"})" },
        { bulkTpl, "bulk-template",
            R"({"recipients": ["+963990000001", "963990000002"], "templateId": "t1", "vars": {}, "mediaUrl": "https://x.test/p.png"})" },
    };
    for (const auto &c : cases) {
        const ComposeCheck check = checkCompose(c.form);
        // This must be an ASSERT: the next lines dereference the optional, which is undefined when
        // it is empty. A failure here returns from the test, so later rows do not run.
        ASSERT_TRUE(check.request) << c.kind << ": " << check.error.toStdString();
        EXPECT_EQ(check.request->kind, QString::fromLatin1(c.kind));
        // Objects are compared by keys and values, not by key order, so an extra key fails the row
        // just as a missing one does.
        EXPECT_EQ(check.request->body, obj(c.body)) << c.kind;
        EXPECT_TRUE(check.clearsResults);
    }
}

// The recipients are judged first. When they are refused, clearsResults is false and earlier
// results stay; the two rows with valid recipients fail on a later check, and there it is true
// although no request was built.
TEST(WhatsappCompose, RefusesWithTheRightLineAndKnowsWhetherResultsGo)
{
    QStringList fiveHundredOne;
    // Counting up from 10000000 keeps the tail at eight digits, so the numbers run from
    // +963910000000 to +963910000500, all valid and all different. The limit is then the one
    // reason left to refuse them.
    for (int i = 0; i < 501; ++i)
        fiveHundredOne << QStringLiteral("+9639%1").arg(10000000 + i);
    ComposeForm tooMany = form("text", true, fiveHundredOne.join(u'\n'));
    // Dropping the first entry leaves exactly 500, the largest bulk send allowed.
    ComposeForm fiveHundred = form("text", true, fiveHundredOne.mid(1).join(u','));
    const struct {
        ComposeForm form;
        const char *error;
        bool clears;
    } cases[] = {
        { form("text", false, QStringLiteral("+963 990 000 001")), "أدخل رقماً واحداً صالحاً (E.164)", false },
        { form("text", false, QStringLiteral("+963990000001 +963990000002")), "أدخل رقماً واحداً صالحاً (E.164)", false },
        { form("text", false, QString()), "أدخل رقماً واحداً صالحاً (E.164)", false },
        { form("text", true, QStringLiteral("+963 990 000 001")), "أضِف رقماً واحداً صالحاً على الأقل", false },
        { tooMany, "حدّ أقصى 500 رقم في الإرسال المجمَّع", false },
        { form("media", true, QStringLiteral("+963990000001")), "الوسائط المفردة فقط — استخدم القالب للمجمَّع", true },
        { form("template", false, QStringLiteral("+963990000001")), "اختر قالباً", true },
    };
    for (const auto &c : cases) {
        const ComposeCheck check = checkCompose(c.form);
        EXPECT_FALSE(check.request) << c.error;
        EXPECT_EQ(check.error, QString::fromUtf8(c.error));
        EXPECT_EQ(check.clearsResults, c.clears) << c.error;
    }
    // The limit is inclusive: 500 recipients pass where 501 were refused, and none is lost on the
    // way to the body.
    const ComposeCheck ok = checkCompose(fiveHundred);
    ASSERT_TRUE(ok.request);
    EXPECT_EQ(ok.request->body.value(QStringLiteral("recipients")).toArray().size(), 500);
}

TEST(WhatsappProviders, ReadsTheDialogIntoTheBodyOrARefusal)
{
    // The object has no "botSessionIdleMinutes", so the dialog shows 30. "hasToken" does not fill
    // the token field, which stays empty.
    ConfigFields base = configFieldsOf(obj(R"({"id": "c 1", "name": "الرئيسي", "isDefault": true,
        "botSessionMessageLimit": 12, "hasToken": true})"));
    EXPECT_EQ(base.messageLimit, QStringLiteral("12"));
    EXPECT_EQ(base.idleMinutes, QStringLiteral("30"));
    EXPECT_TRUE(base.isActive); // no "isActive" counts as active
    EXPECT_TRUE(base.token.isEmpty());

    // Works on a fresh copy of base each time, so one row's change cannot reach the next. The auto
    // parameter takes both plain lambdas and the std::function from the table.
    auto with = [&](auto change) {
        ConfigFields f = base;
        change(f);
        return readConfig(f);
    };
    const ConfigReading plain = with([](ConfigFields &) {});
    ASSERT_TRUE(plain.body);
    // Numbers typed as text go out as JSON numbers. The empty token, webhook secret and base
    // address have no key at all, so the body never carries a blank secret.
    EXPECT_EQ(*plain.body, obj(R"({"name": "الرئيسي", "isActive": true, "isDefault": true, "botEnabled": false,
        "botSessionMessageLimit": 12, "botSessionIdleMinutes": 30, "id": "c 1"})"));

    const struct {
        const char *what;
        std::function<void(ConfigFields &)> change;
        std::optional<int> limit; // the body's message limit; none: refused
        ConfigField field;
    } cases[] = {
        { "empty limit", [](ConfigFields &f) { f.messageLimit = QStringLiteral("  "); }, 30, ConfigField::none },
        { "arabic digits", [](ConfigFields &f) { f.messageLimit = QStringLiteral("٤٥"); }, 45, ConfigField::none },
        { "zero", [](ConfigFields &f) { f.messageLimit = QStringLiteral("0"); }, 0, ConfigField::none },
        { "negative", [](ConfigFields &f) { f.messageLimit = QStringLiteral("-3"); }, -3, ConfigField::none },
        { "letters", [](ConfigFields &f) { f.messageLimit = QStringLiteral("abc"); }, std::nullopt,
            ConfigField::messageLimit },
        { "fraction", [](ConfigFields &f) { f.messageLimit = QStringLiteral("2.5"); }, std::nullopt,
            ConfigField::messageLimit },
        { "idle nan", [](ConfigFields &f) { f.idleMinutes = QStringLiteral("nan"); }, std::nullopt,
            ConfigField::idleMinutes },
        { "http base", [](ConfigFields &f) { f.baseUrl = QStringLiteral("http://wasender.test/api"); }, std::nullopt,
            ConfigField::baseUrl },
        { "no host", [](ConfigFields &f) { f.baseUrl = QStringLiteral("https://"); }, std::nullopt,
            ConfigField::baseUrl },
        { "relative", [](ConfigFields &f) { f.baseUrl = QStringLiteral("wasender.test"); }, std::nullopt,
            ConfigField::baseUrl },
    };
    for (const auto &c : cases) {
        const ConfigReading r = with(c.change);
        // The field names the input to blame, and is none when the reading succeeds.
        EXPECT_EQ(r.field, c.field) << c.what;
        if (c.limit) {
            ASSERT_TRUE(r.body) << c.what;
            EXPECT_EQ(r.body->value(QStringLiteral("botSessionMessageLimit")).toInt(), *c.limit) << c.what;
        } else {
            EXPECT_FALSE(r.body) << c.what;
            EXPECT_FALSE(r.error.isEmpty()) << c.what;
        }
    }
    EXPECT_EQ(with([](ConfigFields &f) { f.baseUrl = QStringLiteral("ftp://x.test"); }).error,
        QStringLiteral("أدخل رابطاً يبدأ بـ https://"));

    // A short name stays open without a message; typed secrets and an https base are sent trimmed.
    const ConfigReading shortName = with([](ConfigFields &f) { f.name = QStringLiteral(" ا "); });
    // An empty error is therefore no sign of success; a caller has to test the body. Padding does
    // not help a name either: this one has three characters but a single letter.
    EXPECT_FALSE(shortName.body);
    EXPECT_TRUE(shortName.error.isEmpty());
    const ConfigReading typed = with([](ConfigFields &f) {
        f.token = QStringLiteral(" tok-123 ");
        f.webhookSecret = QStringLiteral(" s3 ");
        f.baseUrl = QStringLiteral(" https://wasender.test/api ");
    });
    ASSERT_TRUE(typed.body);
    EXPECT_EQ(typed.body->value(QStringLiteral("token")).toString(), QStringLiteral("tok-123"));
    EXPECT_EQ(typed.body->value(QStringLiteral("webhookSecret")).toString(), QStringLiteral("s3"));
    EXPECT_EQ(typed.body->value(QStringLiteral("baseUrl")).toString(), QStringLiteral("https://wasender.test/api"));
}

// Trailing slashes of the base are removed before the path is added, and a numeric id is written
// as its digits. Other ids are percent-encoded as UTF-8, so "a/b" becomes "a%2Fb" and cannot open
// a further path segment, and "ä" turns into the two bytes %C3%A4.
TEST(WhatsappProviders, WebhookAddressEndsWithTheIdAsOneSegment)
{
    const struct {
        QString base;
        QJsonValue id;
        QString url;
    } cases[] = {
        { QStringLiteral("https://api.velmar.app/api"), 42,
            QStringLiteral("https://api.velmar.app/api/webhooks/whatsapp/wasender/42") },
        { QStringLiteral("https://api.velmar.app/api//"), QStringLiteral("wa-1"),
            QStringLiteral("https://api.velmar.app/api/webhooks/whatsapp/wasender/wa-1") },
        { QStringLiteral("http://127.0.0.1:8787/api"), QStringLiteral("a/b c?ä"),
            QStringLiteral("http://127.0.0.1:8787/api/webhooks/whatsapp/wasender/a%2Fb%20c%3F%C3%A4") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(webhookUrl(c.base, c.id), c.url);
}

// A page holds 50 entries. Offset 100 is page 100 / 50 + 1 = 3, and 120 entries round up to 3
// pages. Next needs entries beyond the current page: 0 + 50 is below 51, but 50 + 50 is not below
// 100. An empty log still reads as page 1 of 1.
TEST(WhatsappLogs, PagerFollowsTheTotal)
{
    const struct {
        int offset;
        int total;
        const char *text;
        bool back;
        bool next;
    } cases[] = {
        { 100, 120, "صفحة 3 من 3 · المجموع: 120", true, false },
        { 50, 100, "صفحة 2 من 2 · المجموع: 100", true, false },
        { 0, 0, "صفحة 1 من 1 · المجموع: 0", false, false },
        { 0, 51, "صفحة 1 من 2 · المجموع: 51", false, true },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pagerText(c.offset, c.total), QString::fromUtf8(c.text));
        EXPECT_EQ(canGoBack(c.offset), c.back) << c.text;
        EXPECT_EQ(canGoNext(c.offset, c.total), c.next) << c.text;
    }
    // Entries that are not objects are skipped, so two of the four remain. A missing total reads
    // as 0 and is not worked out from the items.
    const LogsPage page = readLogsPage(obj(R"({"items": [{"recipient": "1"}, 3, "x", {"recipient": "2"}]})"));
    EXPECT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.total, 0);
    // A total that arrives as a string is still read as a number.
    EXPECT_EQ(readLogsPage(obj(R"({"items": [], "total": "120"})")).total, 120);
    EXPECT_EQ(logStatusOf(QJsonObject()), QStringLiteral("pending"));
    EXPECT_EQ(logTone(QStringLiteral("delivered")), LogTone::success);
    EXPECT_EQ(logTone(QStringLiteral("read")), LogTone::gold);
    // A status without a tone of its own falls back to neutral.
    EXPECT_EQ(logTone(QStringLiteral("bounced")), LogTone::neutral);
    EXPECT_EQ(logMetaLine(obj(R"({"createdAt": null})")), QString());
}

TEST(WhatsappTemplates, DialogBodyTrimsAndFillsTheLanguage)
{
    TemplateFields f = templateFieldsOf(
        obj(R"({"id": "t1", "name": "welcome", "body": "hi", "defaultMediaUrl": "https://x.test/a.png"})"));
    // The object carries no language, so the dialog starts with "ar".
    EXPECT_EQ(f.language, QStringLiteral("ar"));
    // Blanking the language brings "ar" back when the fields are read, while a blank media link
    // removes its key from the body.
    f.language = QStringLiteral("  ");
    f.mediaUrl = QStringLiteral(" ");
    f.body = QStringLiteral(" أهلاً {{name}} ");
    EXPECT_EQ(*readTemplate(f), obj(R"({"name": "welcome", "body": "أهلاً {{name}}", "language": "ar", "id": "t1"})"));
    f.body = QStringLiteral("   ");
    // A body of nothing but blanks is empty once trimmed, and no template is produced.
    EXPECT_FALSE(readTemplate(f));
    EXPECT_EQ(templateSummary(obj(R"({"language": "en", "defaultMediaUrl": "https://x"})")),
        QStringLiteral("en · وسائط افتراضية ✓"));
    // A null link counts as no default media, so the summary is the language alone, again "ar"
    // when none is given.
    EXPECT_EQ(templateSummary(obj(R"({"defaultMediaUrl": null})")), QStringLiteral("ar"));
}

} // namespace
