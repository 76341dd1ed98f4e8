// Dispatching orders: the rules of the new-delivery form and of the vehicle dialog as tables, then
// the new-delivery form, the deliveries list and the vehicles against the real stand-in, driven
// through the navigator with real events, with the bodies checked in the stand-in's request log;
// and pictures of the form, the list and the vehicle dialog for a person to look at.
#include "format.h"
#include "integration/sync_device_support.h"
#include "screens/logistics/deliveries_screen.h"
#include "screens/logistics/delivery_detail_screen.h"
#include "screens/logistics/new_delivery_screen.h"
#include "screens/logistics/vehicles_screen.h"
#include "services/delivery_forms.h"
#include "support/section_screen_test.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace kit;

using namespace synctest;
namespace seed = standin::seed;
using namespace Qt::StringLiterals;

namespace {

using testing_support::clearSnackBars;
using testing_support::holdSnackBars;
using testing_support::nextSnackBar;
using testing_support::snackBarAfter;
using testing_support::waitFor;

// ----- the rules, without widgets -----

TEST(DeliveryForms, FieldsCheckThemselvesAsTyped)
{
    // A table row names the check by `field`, gives the text as typed, and the message expected
    // back. A null `error` stands for acceptance, which keeps it apart from an empty message.
    struct Row {
        const char *field;
        const char *text;
        const char *error; // none: accepted
    };
    // The rows sit on the edges of the rules. An address needs two characters after trimming, so "
    // د  " fails and "دم" passes. A phone may be empty; otherwise it needs 7 to 15 digits with an
    // optional plus: 6 and 16 digits fail, 7 and 15 pass. Ten digits starting with 0 fail because
    // of the zero, and a space inside fails while spaces around are trimmed. A fee may be empty
    // and may use Arabic digits, but a grouping comma and "nan" are not numbers, and a negative
    // number has its own message.
    const Row rows[] = {
        { "address", "د", "أدخل عنواناً" },
        { "address", "  د  ", "أدخل عنواناً" },
        { "address", "دم", nullptr },
        { "phone", "", nullptr },
        { "phone", "+963 944 123456", "صيغة E.164" },
        { "phone", "0944123456", "صيغة E.164" },
        { "phone", "123456", "صيغة E.164" },
        { "phone", "1234567", nullptr },
        { "phone", "+1234567", nullptr },
        { "phone", "123456789012345", nullptr },
        { "phone", "+123456789012345", nullptr },
        { "phone", "1234567890123456", "صيغة E.164" },
        { "phone", " +963944123456 ", nullptr },
        { "fee", "", nullptr },
        { "fee", "-1", "لا يَقبل قيماً سالبة" },
        { "fee", "1,000", "رقم غير صالح" },
        { "fee", "nan", "رقم غير صالح" },
        { "fee", "12.5", nullptr },
        { "fee", "١٥٠٠", nullptr },
    };
    for (const Row &row : rows) {
        const QString text = QString::fromUtf8(row.text);
        const QLatin1String field(row.field);
        // The last branch takes whatever is neither "address" nor "phone", so a misspelt field
        // name in a new row would be checked as a fee instead of failing by itself.
        const std::optional<QString> error = field == "address"_L1 ? delivery_forms::addressError(text)
            : field == "phone"_L1                                  ? delivery_forms::phoneError(text)
                                                                   : delivery_forms::feeError(text);
        // Folding "no error" into "ok" on both sides lets one comparison cover both outcomes: a
        // message where none was expected shows up as clearly as a missing one.
        EXPECT_EQ(error.value_or(u"ok"_s), row.error ? QString::fromUtf8(row.error) : u"ok"_s)
            << row.field << " " << row.text;
    }
}

// Text fields are trimmed before they are sent, and one that is empty after trimming gets no key
// at all, neither null nor "". The fee is the exception: it is present even when nothing was
// typed.
TEST(DeliveryForms, TheCreateBodyKeepsTheOrderAndLeavesEmptiesOut)
{
    delivery_forms::NewDeliveryFields fields;
    fields.orderId = u"ord-1"_s;
    // The spaces around the address and the phone have to disappear from the body. A recipient
    // name made of spaces alone counts as empty, as does the null `notes`, and `driverId` is left
    // at its default, so these three keys are missing.
    fields.address = u"  دمشق — المزة "_s;
    fields.recipientName = u"  "_s;
    fields.recipientPhone = u" +963944000111 "_s;
    fields.notes = QString();
    fields.fee = u"١٥٠٠"_s;
    fields.vehicleId = u"veh-1"_s;
    const QJsonObject body = delivery_forms::createBody(fields);
    // Equality of QJsonObject ignores the order of keys but not a surplus or missing one, so an
    // unwanted null or empty entry fails here. "١٥٠٠" has to arrive as the number 1500, not as
    // text.
    EXPECT_EQ(body,
        (QJsonObject { { u"orderId"_s, u"ord-1"_s }, { u"deliveryAddress"_s, u"دمشق — المزة"_s },
            { u"recipientPhone"_s, u"+963944000111"_s }, { u"fee"_s, 1500 }, { u"vehicleId"_s, u"veh-1"_s } }));
    EXPECT_EQ(body.keys().size(), 5);
    // An empty fee is sent as 0 and "12.5" as 12.5. Text that can't be read, such as "abc", also
    // becomes 0 here and is not refused; reporting it is the part of `feeError`.
    for (const auto &[typed, sent] : { std::pair { "", 0.0 }, std::pair { "12.5", 12.5 }, std::pair { "abc", 0.0 } }) {
        fields.fee = QString::fromUtf8(typed);
        EXPECT_EQ(delivery_forms::createBody(fields).value(u"fee"_s), QJsonValue(sent)) << typed;
    }
}

// The two halves of the recipient follow different rules. Name and phone belong to the order and
// replace what was typed; the address is taken from the order's customer just when the field is
// empty.
TEST(DeliveryForms, PickingAnOrderReplacesTheRecipientButNotATypedAddress)
{
    const QJsonObject order { { u"customerName"_s, u"سامر"_s }, { u"customerPhone"_s, u"+963944123456"_s },
        { u"customerAddress"_s, u"المزة"_s } };
    const delivery_forms::Recipient typed { u"باب توما"_s, u"ريم"_s, u"+963955000000"_s };
    const delivery_forms::Recipient after = delivery_forms::recipientAfterPicking(order, typed);
    EXPECT_EQ(after.address, u"باب توما"_s);
    EXPECT_EQ(after.name, u"سامر"_s);
    EXPECT_EQ(after.phone, u"+963944123456"_s);
    // An order that carries no customer still replaces name and phone, here with nothing: the
    // typed name and number must not stay behind and be sent with another order.
    const delivery_forms::Recipient empty
        = delivery_forms::recipientAfterPicking(QJsonObject(), { {}, typed.name, typed.phone });
    EXPECT_TRUE(empty.name.isEmpty());
    EXPECT_TRUE(empty.phone.isEmpty());
    EXPECT_EQ(delivery_forms::recipientAfterPicking(order, { {}, {}, {} }).address, u"المزة"_s);
}

TEST(DeliveryForms, InitialsAreWholeCharactersAsReadersSeeThem)
{
    // Initials are the first character of each of the first two words, counted as a reader sees
    // them and not as code units. "مُحمّد سالم الأحمد" gives "مُس": the vowel mark stays on its
    // letter and the third word is ignored. The family emoji is several code points joined into
    // one, and taking the first alone would show a different picture. One word gives one initial,
    // and an empty name gives a dash.
    const std::pair<const char *, const char *> rows[] = {
        { "خالد العلي", "خا" },
        { "مُحمّد سالم الأحمد", "مُس" },
        { "  أحمد  ", "أ" },
        { "", "—" },
        { "👨‍👩‍👧 فريق", "👨‍👩‍👧ف" },
        { "é b", "éb" },
    };
    for (const auto &[name, initials] : rows)
        EXPECT_EQ(delivery_forms::initials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
}

TEST(DeliveryForms, TheVehicleDialogsBody)
{
    // `existing` tells an edit from a new vehicle. A null `body` with an empty `error` is a case
    // of its own: the dialog sends nothing and says nothing.
    struct Row {
        const char *name;
        bool existing;
        delivery_forms::VehicleFields fields;
        const char *body; // none: the dialog stays open
        const char *error;
    };
    // Converts the UTF-8 literals so that a row fits on a line or two. `active` defaults to true
    // because a single row needs a stopped vehicle.
    const auto fields = [](const char *plate, const char *type, const char *model, const char *capacity,
                            const char *note, bool active = true) {
        return delivery_forms::VehicleFields { QString::fromUtf8(plate), QString::fromUtf8(type),
            QString::fromUtf8(model), QString::fromUtf8(capacity), QString::fromUtf8(note), active };
    };
    // "isActive" goes out for an existing vehicle and not for a new one, even though the fields
    // hold it in both cases. Empty model, capacity and note have no key, in an edit as well.
    // Capacity is sent as a number, so "٢٠٠٠" becomes 2000, and "abc" blocks the body with a
    // message. A blank plate blocks it without one.
    const Row rows[] = {
        { "new, capacity empty", false, fields(" د 1 ", "van", "", "", ""), R"({"plate":"د 1","type":"van"})", "" },
        { "new, capacity 12.5", false, fields("د 1", "car", " كيا ", "12.5", " للسوق "),
            R"({"plate":"د 1","type":"car","model":"كيا","capacityKg":12.5,"note":"للسوق"})", "" },
        { "new, capacity abc", false, fields("د 1", "car", "", "abc", ""), nullptr, "أدخل الحمولة رقماً" },
        { "new, capacity in Arabic digits", false, fields("د 1", "truck", "", "٢٠٠٠", ""),
            R"({"plate":"د 1","type":"truck","capacityKg":2000})", "" },
        { "edit, stopped, fields emptied", true, fields("د 1", "motorcycle", "", "", "", false),
            R"({"plate":"د 1","type":"motorcycle","isActive":false})", "" },
        { "edit, active", true, fields("د 1", "van", "H100", "1200", ""),
            R"({"plate":"د 1","type":"van","model":"H100","capacityKg":1200,"isActive":true})", "" },
        { "an empty plate blocks silently", false, fields("  ", "van", "", "", ""), nullptr, "" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const delivery_forms::VehicleBody out = delivery_forms::vehicleBody(row.fields, row.existing);
        EXPECT_EQ(out.error, QString::fromUtf8(row.error));
        // This is an assertion that stops the test, since the comparison below reads through the
        // optional and must not run when the body's presence is not what the row says.
        ASSERT_EQ(out.body.has_value(), row.body != nullptr);
        if (row.body) {
            EXPECT_EQ(*out.body, QJsonDocument::fromJson(row.body).object());
        }
    }
    // A vehicle without a type starts on the motorbike, without "isActive" it is active.
    const delivery_forms::VehicleFields start = delivery_forms::vehicleFieldsOf(QJsonObject { { u"plate"_s, u"x"_s } });
    EXPECT_EQ(start.type, u"motorcycle"_s);
    EXPECT_TRUE(start.isActive);
    // With the model alone, the subtitle is exactly that text, with no separator left over from
    // the absent parts.
    EXPECT_EQ(delivery_forms::vehicleSubtitle(QJsonObject { { u"model"_s, u"كيا"_s } }), u"كيا"_s);
    // An unknown type such as "bus" shares its icon with an empty type, so a type the client
    // doesn't know still gets a picture.
    EXPECT_EQ(VehiclesScreen::iconForType(u"bus"_s), VehiclesScreen::iconForType(QString()));
    EXPECT_EQ(VehiclesScreen::iconForType(u"van"_s), u"airport_shuttle"_s);
}

// ----- against the stand-in -----

using testing_support::typeInto;
using testing_support::typeOver;

class DeliveriesScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kManagerPhone);
        device.state->setTimers(timers);
        // The home route is a bare widget, so the routes a test sees above it are those it pushed
        // or caused to be pushed.
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    void TearDown() override
    {
        // The navigator goes first: the screens in it were built with a reference to
        // `device.state`, so they must be gone before the device is stopped.
        navigator.reset();
        // The theme belongs to the whole application and not to the fixture. Without this, the
        // dark round of the pictures would leave later tests dark.
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    QString owner() const { return standin.accessToken(QString::fromLatin1(seed::kOwnerPhone)); }

    // Checks that the widget exists and is enabled before clicking, so a wrong object name is a
    // plain failure and not a crash. An ASSERT leaves this helper alone: the calling test goes on,
    // so it needs its own check of the click's effect.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isEnabled());
        testing_support::click(widget);
    }

    // The form pushed on the navigator, loaded; `answer` receives what it answers when it closes.
    NewDeliveryScreen *openForm(std::shared_ptr<std::optional<QVariant>> answer = {})
    {
        auto *form = new NewDeliveryScreen(*device.state);
        auto route = navigator->push(form);
        if (answer) {
            // The lambda captures nothing and gets the future and the result as parameters. A
            // coroutine's frame keeps its parameters, whereas captures live in the lambda object,
            // a temporary that is gone by the time the form closes and the coroutine resumes.
            spawn(
                [](SharedFuture<QVariant> r, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<> {
                    *out = co_await r;
                }(route, answer),
                u"test: form answer"_s);
        }
        // Waits for loading to end, not for success, so a test of a failed load can use this
        // helper too. A test that needs the data checks for `loaded` or for the lists it uses.
        EXPECT_TRUE(waitFor([form] { return form->phase() != NewDeliveryScreen::Phase::loading; }));
        return form;
    }

    QLineEdit *field(QWidget *form, const char *name) { return form->findChild<QLineEdit *>(QLatin1String(name)); }
    // A field's message is in a label named after it, "fee" with "feeError". A hidden label counts
    // as no error even if it still holds old text. `isVisibleTo` looks at visibility within the
    // form, so it doesn't matter whether the form itself is on screen.
    QString error(QWidget *form, const char *name)
    {
        auto *label = form->findChild<QLabel *>(QLatin1String(name) + u"Error"_s);
        return label && label->isVisibleTo(form) ? label->text() : QString();
    }

    // Saves and waits for the save to end; the bodies the server received since.
    QJsonArray save(NewDeliveryScreen *form)
    {
        // Emptying the log and the snack bars first makes the result and the next snack bar belong
        // to this save, also when a test saves the same form repeatedly.
        standin.clearRequests();
        clearSnackBars(*navigator);
        // The counter is shared because the connection lasts as long as the form. A second save of
        // the same form also runs the handler connected by the first, after that call has
        // returned, and a captured local would be dangling by then.
        auto ended = std::make_shared<int>(0);
        QObject::connect(form, &NewDeliveryScreen::saveEnded, form, [ended] { ++*ended; });
        // A save that succeeds closes the form, which may be deleted while this function waits.
        // The guarded pointer turns null then, and the wait below accepts that as an end as well
        // as the signal.
        QPointer<NewDeliveryScreen> alive(form);
        click(form->findChild<UxButton *>(u"save"_s));
        EXPECT_TRUE(waitFor([&] { return *ended > 0 || !alive; }));
        return standin.requests(u"/api/me/logistics/deliveries"_s, "POST");
    }

    // The grocery's orders the server lists, and one of a customer who has an address.
    QJsonArray serverOrders() const
    {
        return standin.call("GET", u"/me/sales/orders"_s, std::nullopt, owner()).array();
    }

    void shoot(QWidget *target, const QString &name)
    {
        // One narrow and one wide size, with the size and theme in the file name: "vehicles-list"
        // at width 420 in the light theme becomes "vehicles-list-420-light".
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
            navigator->resize(width, height);
            QCoreApplication::processEvents();
            // The layout done in the first pass can post further events. The second pass handles
            // them, so the picture shows the settled layout.
            QCoreApplication::processEvents();
            testing_support::savePng(
                target, name + u"-"_s + QString::number(width) + (AppTheme::isDark() ? u"-dark"_s : u"-light"_s));
        }
        // Back to the size from the set-up, so what follows in the test doesn't run at the last
        // picture's width.
        navigator->resize(420, 860);
    }

    Device device;
    FakeTimers timers;
    // Held by pointer so that `TearDown` can destroy it ahead of the device.
    std::unique_ptr<RootNavigator> navigator;
};

TEST_F(DeliveriesScreensTest, TheFormOffersConfirmedOrdersAndFillsTheRecipientFromThem)
{
    // The customer gets an address before the form loads, because the form fills the recipient
    // from the orders it has read. The status is asserted since the last check of this test
    // depends on this address.
    ASSERT_EQ(standin
                  .call("PATCH", u"/me/customers/cus-grocery-mohammad"_s,
                      QJsonObject { { u"address"_s, u"دمشق — كفرسوسة"_s } }, owner())
                  .status,
        200);
    QStringList confirmed;
    QString mohammads;
    QJsonObject theirs;
    // One pass collects two things: the ids of the confirmed orders in the server's order, and the
    // order of the customer whose address was just set. If there are several of those, the last
    // one is kept.
    for (const QJsonValue &order : serverOrders()) {
        if (order[u"status"_s].toString() == "confirmed"_L1)
            confirmed << order[u"id"_s].toString();
        if (order[u"storeCustomerId"_s].toString() == "cus-grocery-mohammad"_L1) {
            mohammads = order[u"id"_s].toString();
            theirs = order.toObject();
        }
    }
    ASSERT_FALSE(mohammads.isEmpty());
    NewDeliveryScreen *form = openForm();
    ASSERT_EQ(form->phase(), NewDeliveryScreen::Phase::loaded);
    QStringList offered;
    for (const QJsonObject &order : form->orders())
        offered << order[u"id"_s].toString();
    // Comparing the lists as they are checks the sequence too, not just which orders are offered.
    EXPECT_EQ(offered, confirmed);
    auto *box = form->findChild<QComboBox *>(u"order"_s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), confirmed.size());
    // Index -1 means nothing is preselected: the user has to choose an order, and doesn't send the
    // first one by accident.
    EXPECT_EQ(box->currentIndex(), -1);

    typeInto(field(form, "address"), u"باب شرقي"_s);
    typeInto(field(form, "recipientName"), u"ريم"_s);
    typeInto(field(form, "recipientPhone"), u"+963955000000"_s);
    form->pickOrder(mohammads);
    EXPECT_EQ(field(form, "address")->text(), u"باب شرقي"_s);
    // Guards the next comparison, which would also pass with both sides empty and then prove
    // nothing.
    ASSERT_FALSE(theirs[u"customerName"_s].toString().isEmpty());
    EXPECT_EQ(field(form, "recipientName")->text(), theirs[u"customerName"_s].toString());
    EXPECT_EQ(field(form, "recipientPhone")->text(), theirs[u"customerPhone"_s].toString());
    EXPECT_TRUE(form->findChild<QWidget *>(u"filledNote"_s)->isVisibleTo(form));

    // Emptied, the address is filled from the order's customer.
    typeOver(field(form, "address"), QString());
    // The same order is picked a second time, so the fill has to run again even though the choice
    // doesn't change.
    form->pickOrder(mohammads);
    EXPECT_EQ(field(form, "address")->text(), u"دمشق — كفرسوسة"_s);
}

TEST_F(DeliveriesScreensTest, TheFieldsShowTheirChecksAsTheUserTypes)
{
    NewDeliveryScreen *form = openForm();
    // The rows share one form, so each field keeps the last text typed into it. The last row of
    // each field is a valid one ("ab", "963944123456", "12.5"), which matters for the save below:
    // a field left invalid could stop it instead of the missing order.
    const std::tuple<const char *, const char *, const char *> rows[] = {
        { "address", "a", "أدخل عنواناً" },
        { "address", "ab", "" },
        { "recipientPhone", "0944123456", "صيغة E.164" },
        { "recipientPhone", "+963 944", "صيغة E.164" },
        { "recipientPhone", "963944123456", "" },
        { "fee", "-1", "لا يَقبل قيماً سالبة" },
        { "fee", "1,000", "رقم غير صالح" },
        { "fee", "12.5", "" },
    };
    for (const auto &[name, text, message] : rows) {
        typeOver(field(form, name), QString::fromUtf8(text));
        EXPECT_EQ(error(form, name), QString::fromUtf8(message)) << name << " " << text;
    }
    // Nothing chosen: the save stops at the order's check and sends nothing.
    typeOver(field(form, "fee"), u"0"_s);
    // `save` returns here although nothing is sent, because the form reports the end of a save
    // that its own checks stopped.
    EXPECT_TRUE(save(form).isEmpty());
    EXPECT_EQ(error(form, "order"), u"اختر طلباً"_s);
}

TEST_F(DeliveriesScreensTest, TheCreatedBodyIsWhatTheFormShows)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    NewDeliveryScreen *form = openForm(answer);
    ASSERT_FALSE(form->orders().isEmpty());
    ASSERT_EQ(form->drivers().size(), 2);
    const QJsonObject order = form->orders().first();
    const QString orderId = order[u"id"_s].toString();
    form->pickOrder(orderId);
    // The spaces around the address are typed on purpose: the body must hold it without them. Name
    // and phone are typed over what picking the order filled in, to show that the user's text wins
    // once typed later.
    typeOver(field(form, "address"), u"  دمشق — الميدان  "_s);
    typeOver(field(form, "recipientName"), u"هالة"_s);
    typeOver(field(form, "recipientPhone"), u"+963944555666"_s);
    typeOver(field(form, "fee"), u"١٥٠٠"_s);
    typeInto(form->findChild<QPlainTextEdit *>(u"notes"_s), u"الطابق الثاني"_s);
    const QString driver = QString::fromLatin1(seed::kSecondDriverId);
    click(form->findChild<QWidget *>(u"driver-"_s + driver));
    EXPECT_EQ(form->driverId(), driver);
    auto *vehicles = form->findChild<QComboBox *>(u"vehicle"_s);
    ASSERT_GE(vehicles->count(), 2);
    // `findData` gives -1 for an id that isn't listed, which would clear the choice. The body
    // would then lack "vehicleId" and the comparison below would fail.
    vehicles->setCurrentIndex(vehicles->findData(QString::fromLatin1(seed::kFreeVehicle)));

    const QJsonArray sent = save(form);
    ASSERT_EQ(sent.size(), 1);
    // The log keeps the body as text, so it is parsed before comparing; key order and spacing
    // don't matter then.
    const QJsonObject body = QJsonDocument::fromJson(sent.first()[u"body"_s].toString().toUtf8()).object();
    EXPECT_EQ(body,
        (QJsonObject { { u"orderId"_s, orderId }, { u"deliveryAddress"_s, u"دمشق — الميدان"_s },
            { u"recipientName"_s, u"هالة"_s }, { u"recipientPhone"_s, u"+963944555666"_s },
            { u"notes"_s, u"الطابق الثاني"_s }, { u"fee"_s, 1500 }, { u"driverId"_s, driver },
            { u"vehicleId"_s, QString::fromLatin1(seed::kFreeVehicle) } }));
    // The answer arrives through the coroutine started in `openForm`, which may resume later than
    // the end of the save, hence the wait before it is read.
    ASSERT_TRUE(waitFor([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, QVariant(true));
    EXPECT_EQ(nextSnackBar(*navigator), u"أُنشئ التوصيل"_s);
}

// Choosing a driver is a toggle: the first tap selects, the second takes it back. The body must
// then have no "driverId" key, just as the untouched vehicle has none, while the untouched fee is
// sent as 0.
TEST_F(DeliveriesScreensTest, TheChosenDriverTappedAgainIsNoLongerSent)
{
    NewDeliveryScreen *form = openForm();
    form->pickOrder(form->orders().first()[u"id"_s].toString());
    typeOver(field(form, "address"), u"دمشق"_s);
    QWidget *option = form->findChild<QWidget *>(u"driver-"_s + QString::fromLatin1(seed::kDriverId));
    click(option);
    EXPECT_TRUE(option->property("selected").toBool());
    click(option);
    EXPECT_FALSE(option->property("selected").toBool());
    EXPECT_FALSE(form->driverId());
    const QJsonArray sent = save(form);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent.first()[u"body"_s].toString().toUtf8()).object();
    EXPECT_FALSE(body.contains(u"driverId"_s));
    EXPECT_FALSE(body.contains(u"vehicleId"_s));
    EXPECT_EQ(body[u"fee"_s], QJsonValue(0));
}

TEST_F(DeliveriesScreensTest, OfflineOrRefusedTheFormStaysAsItWas)
{
    NewDeliveryScreen *form = openForm();
    form->pickOrder(form->orders().first()[u"id"_s].toString());
    typeOver(field(form, "address"), u"دمشق"_s);

    device.connectivity.goOffline();
    // The state learns of the connection change asynchronously. Saving before it has done so would
    // send the request and test the wrong path.
    ASSERT_TRUE(waitFor([&] { return !device.state->isOnline(); }));
    EXPECT_TRUE(save(form).isEmpty());
    EXPECT_EQ(nextSnackBar(*navigator), u"إنشاء التوصيل يَتطلّب اتصالاً"_s);
    EXPECT_EQ(field(form, "address")->text(), u"دمشق"_s);
    device.connectivity.goOnline();
    // The refusal below can be tested only once the state is online again, since an offline save
    // stops before it reaches the server.
    ASSERT_TRUE(waitFor([&] { return device.state->isOnline(); }));

    standin.injectFault({ .method = "POST",
        .path = u"/api/me/logistics/deliveries"_s,
        .status = 409,
        .message = u"للطلب توصيل مفتوح"_s });
    // The refused request is still logged, so one body is expected: the difference from the
    // offline case is that the server was asked.
    EXPECT_EQ(save(form).size(), 1);
    EXPECT_EQ(nextSnackBar(*navigator), u"فشل: للطلب توصيل مفتوح"_s);
    EXPECT_EQ(navigator->topRoute(), form);
    auto *button = form->findChild<UxButton *>(u"save"_s);
    // After a refusal the button has to be usable again: action restored, not busy, and with its
    // first label. If one of these stayed as it was during the save, the user couldn't try again
    // without losing the form.
    EXPECT_TRUE(button->hasAction());
    EXPECT_FALSE(button->busy());
    EXPECT_EQ(button->label(), u"إنشاء التوصيل"_s);
    // Used again, it creates.
    EXPECT_EQ(save(form).size(), 1);
}

TEST_F(DeliveriesScreensTest, AFailedLoadOffersARetry)
{
    // Just the drivers' request fails, yet the whole form counts as failed, because it doesn't
    // show itself with part of its data missing. The fault is used up by this load, so the retry
    // reaches the real answer.
    standin.injectFault(
        { .method = "GET", .path = u"/api/me/logistics/deliveries/drivers"_s, .status = 500, .message = u"عطل"_s });
    NewDeliveryScreen *form = openForm();
    EXPECT_EQ(form->phase(), NewDeliveryScreen::Phase::failed);
    EXPECT_TRUE(nextSnackBar(*navigator).startsWith(u"فشل التحميل: "_s));
    EXPECT_TRUE(form->findChild<QWidget *>(u"loadFailed"_s)->isVisible());
    click(form->findChild<UxButton *>(u"retry"_s));
    ASSERT_TRUE(waitFor([form] { return form->phase() == NewDeliveryScreen::Phase::loaded; }));
    EXPECT_EQ(form->drivers().size(), 2);
}

TEST_F(DeliveriesScreensTest, TheListsChipsAskTheServerAndReloadOnEveryTap)
{
    auto *list = new DeliveriesScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    const auto gets = [this] { return standin.requests(u"/api/me/logistics/deliveries"_s, "GET"); };
    QJsonArray asked = gets();
    ASSERT_FALSE(asked.isEmpty());
    // With no filter the query is absent altogether, not sent as an empty "status=".
    EXPECT_TRUE(asked.last()[u"rawQuery"_s].toString().isEmpty());
    EXPECT_EQ(
        list->cards().size(), standin.call("GET", u"/me/logistics/deliveries"_s, std::nullopt, owner()).array().size());

    const QList<UxChip *> chips = list->chips()->chips();
    ASSERT_EQ(chips.size(), 7);
    // Chip 1 is tapped twice because a tap on the chip already chosen must load again too. Chip 0
    // then goes back to the unfiltered list, whose request has no query.
    for (int tap : { 1, 1, 0 }) {
        standin.clearRequests();
        const int loads = list->view()->loadCount();
        click(chips.at(tap));
        // All three conditions are needed. Right after the tap the view may still show the
        // previous load as finished, which the counter rules out; the other two wait for the new
        // load, whether it replaces the content or refreshes behind it.
        ASSERT_TRUE(waitFor([&] {
            return list->view()->loadCount() > loads && list->view()->phase() != AsyncViewBase::Phase::loading
                && !list->view()->refreshing();
        }));
        asked = gets();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first()[u"rawQuery"_s].toString(), tap == 0 ? QString() : u"status=pending"_s);
    }
    // A status that matches nothing keeps the chips in view.
    click(chips.at(6));
    ASSERT_TRUE(waitFor([&] { return list->view()->phase() != AsyncViewBase::Phase::loading; }));
    EXPECT_TRUE(list->chips()->isVisible());
}

TEST_F(DeliveriesScreensTest, ARecordWithoutOrderDriverOrStatusStillShows)
{
    // `times = -1` keeps the fault in place for repeated reads. The records are thin in different
    // ways: the first has just an id, the second has an empty driver and a string where the order
    // object belongs, and the third has a driver with an id but no name.
    standin.injectFault({ .method = "GET",
        .path = u"/api/me/logistics/deliveries"_s,
        .times = -1,
        .body = QJsonArray { QJsonObject { { u"id"_s, u"d-1"_s } },
            QJsonObject { { u"id"_s, u"d-2"_s }, { u"status"_s, u"in_transit"_s }, { u"driver"_s, QJsonObject() },
                { u"order"_s, u"bad"_s }, { u"recipientPhone"_s, u"+963944000111"_s } },
            QJsonObject { { u"id"_s, u"d-3"_s }, { u"status"_s, u"failed"_s },
                { u"driver"_s, QJsonObject { { u"id"_s, u"u-x"_s } } },
                { u"order"_s, QJsonObject { { u"orderNumber"_s, u"YAS-7"_s } } },
                { u"deliveryAddress"_s, u"المزة"_s } } } });
    auto *list = new DeliveriesScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    const QList<QWidget *> cards = list->cards();
    ASSERT_EQ(cards.size(), 3);
    // Removes U+202A and U+202C, the invisible marks that embed left-to-right text in an Arabic
    // line, so the visible characters can be compared. A missing label gives "(none)", which can't
    // be confused with an empty one.
    const auto text = [](QWidget *card, const char *name) {
        auto *label = card->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text().remove(QChar(0x202A)).remove(QChar(0x202C)) : u"(none)"_s;
    };
    // Reads the `plainText` property and not the label's text, since the line may be shortened to
    // fit the card's width.
    const auto row = [](QWidget *card, const char *name) {
        QWidget *line = card->findChild<QWidget *>(QLatin1String(name));
        return line ? line->findChild<QLabel *>(u"text"_s)->property("plainText").toString() : u"(none)"_s;
    };
    EXPECT_EQ(text(cards[0], "orderNumber"), u"—"_s);
    // A record with no status is shown as waiting to be assigned, with the matching icon, and not
    // as an empty badge.
    EXPECT_EQ(cards[0]->findChild<QWidget *>(u"statusTile"_s)->property("iconName").toString(), u"schedule"_s);
    EXPECT_EQ(cards[0]->findChild<UxBadge *>(u"statusBadge"_s)->label(), u"بانتظار الإسناد"_s);
    EXPECT_EQ(row(cards[0], "driverRow"), u"(none)"_s);
    EXPECT_EQ(text(cards[1], "orderNumber"), u"—"_s);
    // An empty driver object counts as no driver, so there is no row. The third card differs: its
    // driver has an id, so somebody is assigned, and the row appears with a dash for the missing
    // name.
    EXPECT_EQ(row(cards[1], "driverRow"), u"(none)"_s);
    EXPECT_EQ(row(cards[1], "phoneRow"), u"+963944000111"_s);
    EXPECT_EQ(text(cards[2], "orderNumber"), u"YAS-7"_s);
    EXPECT_EQ(row(cards[2], "driverRow"), u"السائق: —"_s);
    EXPECT_EQ(row(cards[2], "addressRow"), u"المزة"_s);
    EXPECT_EQ(row(cards[2], "phoneRow"), u"(none)"_s);
}

// Coming back from a delivery's page or from the new delivery's form shows the list again only after a
// write: a page or a form closed with nothing written leaves it as it was.
TEST_F(DeliveriesScreensTest, BackFromTheDetailOrTheFormShowsTheListAgainOnlyAfterAWrite)
{
    auto *list = new DeliveriesScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    // Takes the way of leaving the page on top and the number of times the list should be told
    // that it is shown again: 0 when nothing was written, 1 after a write.
    const auto comeBack = [&](const std::function<void(QWidget *)> &leave, int shown) {
        const int before = list->view()->shownAgainCount();
        QWidget *top = nullptr;
        // The page is pushed some time after the click, so this waits until something other than
        // the list is on top before handing it to `leave`.
        EXPECT_TRUE(waitFor([&] {
            top = navigator->topRoute();
            return top != list && top != nullptr;
        }));
        leave(top);
        EXPECT_TRUE(waitFor([&] { return navigator->topRoute() == list; }));
        EXPECT_TRUE(waitFor([&] { return list->view()->shownAgainCount() == before + shown; }));
        // With 0 expected, the wait above is true at once and proves little. Letting the navigator
        // settle and counting again catches a notice that comes late, or a second one.
        testing_support::waitSettled(navigator.get());
        EXPECT_EQ(list->view()->shownAgainCount(), before + shown);
    };

    click(list->cards().first());
    comeBack(
        [](QWidget *detail) {
            ASSERT_TRUE(qobject_cast<DeliveryDetailScreen *>(detail));
            RootNavigator::close(detail);
        },
        0);

    click(navigator->findChild<QWidget *>(u"newDelivery"_s));
    comeBack([](QWidget *form) { RootNavigator::close(form); }, 0);

    click(navigator->findChild<QWidget *>(u"newDelivery"_s));
    comeBack(
        [this](QWidget *top) {
            auto *form = qobject_cast<NewDeliveryScreen *>(top);
            ASSERT_TRUE(form);
            ASSERT_TRUE(waitFor([form] { return form->phase() == NewDeliveryScreen::Phase::loaded; }));
            form->pickOrder(form->orders().first()[u"id"_s].toString());
            typeOver(field(form, "address"), u"دمشق"_s);
            // Clicks the button without the `save` helper, because the form closes itself after a
            // successful create and `comeBack` does the waiting for the list to return.
            click(form->findChild<UxButton *>(u"save"_s));
        },
        1);
    EXPECT_EQ(standin.awaitRequests(u"/api/me/logistics/deliveries"_s, "POST", 1).size(), 1);
}

// Left while its create is on its way, the new delivery's form has the list load again once the create
// has ended: the list shows the delivery it made.
TEST_F(DeliveriesScreensTest, TheListShowsADeliveryWhoseFormWasLeftDuringItsCreate)
{
    auto *list = new DeliveriesScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    const qsizetype before = list->cards().size();
    click(navigator->findChild<QWidget *>(u"newDelivery"_s));
    NewDeliveryScreen *form = nullptr;
    ASSERT_TRUE(waitFor([&] {
        form = qobject_cast<NewDeliveryScreen *>(navigator->topRoute());
        return form && form->phase() == NewDeliveryScreen::Phase::loaded;
    }));
    form->pickOrder(form->orders().first()[u"id"_s].toString());
    typeOver(field(form, "address"), u"دمشق"_s);
    const QString path = u"/api/me/logistics/deliveries"_s;
    // The delay holds the create open for 800 ms, long enough to close the form while its answer
    // is still outstanding. No status is given, so the request is delayed and not refused.
    standin.injectFault({ .method = "POST", .path = path, .delayMs = 800 });
    click(form->findChild<UxButton *>(u"save"_s));
    // The form is closed once the request has reached the server. Closed earlier, it might not
    // have sent it, and the test would show nothing about a create on its way.
    ASSERT_EQ(standin.awaitRequests(path, "POST", 1).size(), 1);
    RootNavigator::close(form);
    EXPECT_EQ(navigator->topRoute(), list);
    // The list is on top before the create has ended, so it can't rely on being shown again at
    // that moment. One card more than before means it loaded after the write.
    EXPECT_TRUE(waitFor([&] {
        return list->view()->phase() == AsyncViewBase::Phase::content && list->cards().size() == before + 1;
    })) << "the list shows the delivery made after its form was left";
}

// A delivery's page, opened from the list, is left while its status change or its reopening is on its
// way: the list is told once the write has ended, never before, so what it loads then holds the write.
TEST_F(DeliveriesScreensTest, TheListUnderADeliveryLeftDuringItsWriteIsToldOnceTheWriteHasEnded)
{
    struct Case {
        const char *what;
        const char *delivery;
        QString route;
        QString button;
        // The delivery's status on the server once the write has been made.
        QString status;
    };
    const Case cases[] = {
        { "a status change", seed::kAssignedDelivery, u"/status"_s, u"بدء النقل"_s, u"in_transit"_s },
        { "a reopening", seed::kFailedDelivery, u"/reopen"_s, u"إعادة الإسناد"_s, u"pending"_s },
    };
    auto *list = new DeliveriesScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = QString::fromLatin1(c.delivery);
        const QString path = u"/api/me/logistics/deliveries/"_s + id + c.route;
        // Asks the server at the moment of the call, so it can tell whether the write had been
        // made when the list was told.
        const auto status = [&] {
            return standin.call("GET", u"/me/logistics/deliveries/"_s + id, std::nullopt, owner())
                .object()
                .value(u"status"_s)
                .toString();
        };
        // The page is opened through the list's own method and not pushed by the test, so that the
        // list is the one waiting for the page and its write.
        spawn(list->openDetail(id), u"test: a delivery's page"_s);
        DeliveryDetailScreen *page = nullptr;
        ASSERT_TRUE(waitFor([&] {
            page = qobject_cast<DeliveryDetailScreen *>(navigator->topPage());
            return page && page->view()->phase() == AsyncViewBase::Phase::content;
        }));
        UxButton *action = nullptr;
        // The button is found by its visible label, since the action depends on the delivery's
        // status. If none matches, `action` stays null and `click` reports it.
        for (UxButton *button : page->findChildren<UxButton *>()) {
            if (button->label() == c.button && button->isVisibleTo(page))
                action = button;
        }
        standin.injectFault({ .method = "POST", .path = path, .delayMs = 1500 });
        // Taken before the click, so that a notice sent too early, on closing the page, is counted
        // too and then exposed by the status check.
        const int before = list->view()->shownAgainCount();
        click(action);
        ASSERT_EQ(standin.awaitRequests(path, "POST", 1).size(), 1);
        RootNavigator::close(page);
        ASSERT_TRUE(waitFor([&] { return list->view()->shownAgainCount() > before; }));
        // A list told on closing would get here well within the 1500 ms of the delay, and the
        // server would still give the old status: for the first case, not yet "in_transit".
        EXPECT_EQ(status(), c.status) << "the list was told before the write had ended";
        // The reload caused by this case has to finish before the next one starts, or its events
        // would fall into the next case's counting.
        ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
        standin.clearRequests();
    }
}

// ----- vehicles -----

TEST_F(DeliveriesScreensTest, TheVehicleDialogSendsWhatItShows)
{
    auto *screen = new VehiclesScreen(*device.state);
    navigator->push(screen);
    ASSERT_TRUE(waitFor([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    struct Row {
        const char *name;
        const char *vehicle; // none: a new one
        const char *plate; // typed over the start value; none leaves it
        const char *capacity;
        const char *model;
        const char *type; // the chip tapped
        const char *body; // none: the dialog stays open
    };
    // The edit leaves the plate alone and empties model and capacity: the body must contain the
    // plate and type the dialog started with, no key for the emptied fields, and "isActive", which
    // new vehicles don't send.
    const Row rows[] = {
        { "new, no capacity", nullptr, "حمص 1", "", nullptr, nullptr, R"({"plate":"حمص 1","type":"motorcycle"})" },
        { "new, a van of 12.5", nullptr, "حمص 2", "12.5", nullptr, "van",
            R"({"plate":"حمص 2","type":"van","capacityKg":12.5})" },
        { "new, capacity abc", nullptr, "حمص 3", "abc", nullptr, nullptr, nullptr },
        { "edit, model emptied", seed::kFreeVehicle, nullptr, "", "", nullptr,
            R"({"plate":"دمشق 512344","type":"van","isActive":true})" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        standin.clearRequests();
        std::optional<QJsonObject> vehicle;
        // The vehicle is read from the server for its row, so the dialog starts from what is
        // stored now. With no value, the same method opens the dialog for a new vehicle.
        if (row.vehicle)
            vehicle = standin
                          .call("GET", u"/me/logistics/vehicles/"_s + QString::fromLatin1(row.vehicle), std::nullopt,
                              owner())
                          .object();
        auto ended = std::make_shared<bool>(false);
        // The screen outlives the row, so the connection is kept and cut at the end of the loop
        // body. Otherwise the handlers of finished rows would pile up on the same signal.
        auto connection = QObject::connect(screen, &VehiclesScreen::actionEnded, screen, [ended] { *ended = true; });
        spawn(screen->addOrEdit(vehicle), u"test: vehicle dialog"_s);
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        QWidget *dialog = navigator->topRoute();
        if (row.plate)
            typeOver(dialog->findChild<QLineEdit *>(u"plate"_s), QString::fromUtf8(row.plate));
        if (row.model)
            typeOver(dialog->findChild<QLineEdit *>(u"model"_s), QString::fromUtf8(row.model));
        typeOver(dialog->findChild<QLineEdit *>(u"capacity"_s), QString::fromUtf8(row.capacity));
        if (row.type)
            click(dialog->findChild<QWidget *>(u"type-"_s + QLatin1String(row.type)));
        // The switch for active or stopped exists just for an existing vehicle, in line with the
        // body, where a new one sends no "isActive".
        EXPECT_EQ(dialog->findChildren<QWidget *>(u"isActive"_s).size(), row.vehicle ? 1 : 0);
        click(dialog->findChild<QWidget *>(u"save"_s));
        if (!row.body) {
            // Gives a dialog that would wrongly close the chance to do so before the overlay is
            // counted.
            QCoreApplication::processEvents();
            EXPECT_EQ(navigator->overlayCount(), 1);
            EXPECT_EQ(dialog->findChild<QLabel *>(u"dialogError"_s)->text(), u"أدخل الحمولة رقماً"_s);
            click(dialog->findChild<QWidget *>(u"cancel"_s));
            // Cancelling ends the action as well, and waiting for it makes sure the dialog is
            // finished before the next row opens another.
            ASSERT_TRUE(waitFor([&] { return *ended; }));
            // Nothing written; the list's own read after the row before may still come in.
            EXPECT_TRUE(standin.requests(u"/api/me/logistics/vehicles"_s, "POST").isEmpty());
        } else {
            ASSERT_TRUE(waitFor([&] { return *ended; }));
            const QJsonArray sent
                = standin.awaitRequests(u"/api/me/logistics/vehicles"_s, row.vehicle ? "PATCH" : "POST", 1);
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(QJsonDocument::fromJson(sent.first()[u"body"_s].toString().toUtf8()).object(),
                QJsonDocument::fromJson(row.body).object());
        }
        QObject::disconnect(connection);
    }
}

TEST_F(DeliveriesScreensTest, ARefusedDeleteKeepsTheCardAndADismissedOneSendsNothing)
{
    auto *screen = new VehiclesScreen(*device.state);
    navigator->push(screen);
    ASSERT_TRUE(waitFor([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    // Searches the cards afresh on each call, because the list may have rebuilt them after an
    // action and an old pointer would be stale. No match gives null, which is how a removed card
    // would show.
    const auto cardOf = [screen](const char *id) -> QWidget * {
        for (QWidget *card : screen->shown()->cards()) {
            if (card->property("vehicleId").toString() == QLatin1String(id))
                return card;
        }
        return nullptr;
    };
    QWidget *stopped = cardOf(seed::kStoppedVehicle);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->findChild<UxBadge *>(u"activeBadge"_s)->label(), u"متوقفة"_s);
    EXPECT_FALSE(stopped->findChild<QWidget *>(u"vehicleTile"_s)->property("active").toBool());

    standin.clearRequests();
    // Counts across both halves of the test: the dismissed question brings it to 1 and the refused
    // delete to 2, so dismissal has to end the action too.
    auto ended = std::make_shared<int>(0);
    QObject::connect(screen, &VehiclesScreen::actionEnded, screen, [ended] { ++*ended; });
    click(stopped->findChild<QWidget *>(u"deleteVehicle"_s));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    EXPECT_EQ(navigator->topRoute()->findChild<QLabel *>(u"questionText"_s)->text(), u"حذف ريف دمشق 30991؟"_s);
    // The key goes to the widget that has the focus, as it would for a user. Where nothing has it,
    // for example when the window isn't active, the navigator gets the key in place of a null
    // widget.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : navigator.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    EXPECT_TRUE(standin.requests(u"/api/me/logistics/vehicles"_s, "DELETE").isEmpty());

    // The server refuses to delete this vehicle. The request is sent this time, the refusal
    // appears in a snack bar, and the card must still be there, so the list may not drop it ahead
    // of the answer.
    QWidget *busy = cardOf(seed::kBusyVehicle);
    click(busy->findChild<QWidget *>(u"deleteVehicle"_s));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    click(navigator->topRoute()->findChild<QWidget *>(u"yes"_s));
    ASSERT_TRUE(waitFor([&] { return *ended == 2; }));
    EXPECT_EQ(standin.awaitRequests(u"/api/me/logistics/vehicles"_s, "DELETE", 1).size(), 1);
    EXPECT_TRUE(nextSnackBar(*navigator).startsWith(u"فشل: "_s));
    EXPECT_TRUE(cardOf(seed::kBusyVehicle));
}

// ----- pictures -----

TEST_F(DeliveriesScreensTest, Pictures)
{
    for (const bool dark : { false, true }) {
        // Applied before the screens are built, so they start out in this theme. With two themes
        // and two sizes, each of the four subjects gives four pictures.
        AppTheme::apply(*qApp, dark);
        {
            auto *list = new DeliveriesScreen(*device.state);
            navigator->push(list);
            ASSERT_TRUE(waitFor([list] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
            shoot(navigator.get(), u"deliveries-list"_s);
            NewDeliveryScreen *form = openForm();
            form->pickOrder(form->orders().first()[u"id"_s].toString());
            typeOver(field(form, "address"), u"دمشق — المزة، شارع الجلاء، بناء 14"_s);
            typeOver(field(form, "recipientPhone"), u"+963944123456"_s);
            typeOver(field(form, "fee"), u"5000"_s);
            form->tapDriver(QString::fromLatin1(seed::kDriverId));
            shoot(navigator.get(), u"new-delivery-form"_s);
            // Closed from the top down, form before list, so the vehicles and the next theme start
            // over the empty home route.
            RootNavigator::close(form);
            RootNavigator::close(list);
        }
        {
            auto *screen = new VehiclesScreen(*device.state);
            navigator->push(screen);
            ASSERT_TRUE(waitFor([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
            shoot(navigator.get(), u"vehicles-list"_s);
            spawn(screen->addOrEdit(
                      standin
                          .call("GET", u"/me/logistics/vehicles/"_s + QString::fromLatin1(seed::kFreeVehicle),
                              std::nullopt, owner())
                          .object()),
                u"test: dialog"_s);
            ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
            shoot(navigator.get(), u"vehicle-dialog"_s);
            RootNavigator::close(navigator->topRoute());
            // The dialog's overlay has to be gone before its screen is closed, because the dialog
            // was opened by an action of that screen which is still finishing.
            ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
            RootNavigator::close(screen);
        }
        // Keeps a message from the light round from appearing in the dark pictures.
        clearSnackBars(*navigator);
    }
}

} // namespace
