// The catalog's rules without widgets: the picture pipeline, the photo reading's dates and details,
// and the bodies of the variant, category and attribute dialogs.

#include "services/catalog_editing.h"
#include "services/image_picker.h"
#include "services/photo_reading.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QRandomGenerator>

using namespace photo_reading;
using namespace catalog_editing;
using testing_support::await;

namespace {

// Encodes into memory, so the tests need no picture files. The high default quality keeps JPEG
// colours close to the source; for PNG it affects compression only.
QByteArray encode(const QImage &image, const char *format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG with an EXIF block whose orientation tag says "turn 90° clockwise to show" (6).
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // The length is spelled out because the literal holds zero bytes; without it the array would
    // end at the first one. MM announces high byte first, and the offset 8 points just past this
    // header.
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    // High byte first, as MM announced: 6 becomes 00 06. A SHORT fills only two of the entry's
    // four value bytes, so two zero bytes follow.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4); // no next IFD
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker. Here the TIFF part has
    // 26 bytes and the Exif prefix 6, so 32 + 2 gives 34.
    const int length = int(app1.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += app1;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Bytes that cannot be read leave a null image of size 0 by 0, so a size check on the result fails
// instead of passing unnoticed.
QImage decode(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// JPEG is lossy, so colours are compared with a margin. The margin is strict: a red of 216 still
// matches 255, while 215 is 40 away and does not.
bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40
        && std::abs(qBlue(a) - b.blue()) < 40;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The picture pipeline

TEST(ImagePipeline, ExifOrientationSixComesOutUpright)
{
    // Two different halves and unequal sides: a missing turn shows in the size, a turn the wrong
    // way in which colour is on top.
    QImage wide(80, 40, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            wide.setPixel(x, y, qRgb(255, 0, 0));
    const QByteArray file = withExifOrientation(encode(wide, "jpg"), 6);
    const image_processing::Outcome out = image_processing::process(file, QStringLiteral("photo.jpg"), 90, 1920);
    ASSERT_TRUE(out.image) << out.failure.toStdString();
    const QImage shown = decode(out.image->bytes);
    EXPECT_EQ(shown.size(), QSize(40, 80));
    // Turned clockwise: the left half (red) is now on top.
    EXPECT_TRUE(near(shown.pixel(20, 10), Qt::red));
    EXPECT_TRUE(near(shown.pixel(20, 70), Qt::blue));
    // No orientation tag is left to turn it a second time.
    QBuffer again(const_cast<QByteArray *>(&out.image->bytes));
    // QBuffer takes only a non-const array, hence the cast; opened read-only, it does not write to
    // the result.
    again.open(QIODevice::ReadOnly);
    QImageReader reader(&again);
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
}

TEST(ImagePipeline, ScalesToTheRequestedWidth)
{
    QImage large(4000, 300, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    const QByteArray file = encode(large, "jpg");
    // The height follows the ratio: 300 * 1920 / 4000 = 144 and 300 * 2200 / 4000 = 165. The
    // ending .jpeg comes out as .jpg.
    for (const int width : { 1920, 2200 }) {
        const image_processing::Outcome out = image_processing::process(file, QStringLiteral("big.jpeg"), 85, width);
        ASSERT_TRUE(out.image);
        const QImage shown = decode(out.image->bytes);
        EXPECT_EQ(shown.width(), width);
        EXPECT_EQ(shown.height(), qRound(300.0 * width / 4000));
        EXPECT_EQ(out.image->name, QStringLiteral("big.jpg"));
    }
    // A narrow picture keeps its size.
    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(Qt::gray);
    const auto kept = image_processing::process(encode(small, "jpg"), QStringLiteral("s.jpg"), 85, 1920);
    ASSERT_TRUE(kept.image);
    EXPECT_EQ(decode(kept.image->bytes).size(), QSize(300, 200));
}

TEST(ImagePipeline, EndingFollowsTheBytes)
{
    QImage clear(60, 60, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    clear.setPixel(5, 5, qRgba(255, 0, 0, 255));
    QImage opaque(60, 60, QImage::Format_RGB32);
    opaque.fill(Qt::yellow);
    // The output format depends on the content, not on the name: the transparent picture stays
    // PNG, the opaque ones become JPEG. The old ending is replaced even in capitals, so shot.PNG
    // becomes shot.jpg, and without a name the stem is image. signature checks that the bytes
    // agree with the ending.
    struct Case {
        const char *what;
        QByteArray bytes;
        QString name;
        QString expected;
        QByteArray signature;
    } cases[] = {
        { "transparent PNG stays PNG", encode(clear, "png"), QStringLiteral("logo.png"), QStringLiteral("logo.png"),
            QByteArray("\x89PNG") },
        { "JPEG named .png", encode(opaque, "jpg"), QStringLiteral("x.png"), QStringLiteral("x.jpg"),
            QByteArray("\xFF\xD8") },
        { "opaque PNG becomes JPEG", encode(opaque, "png"), QStringLiteral("shot.PNG"), QStringLiteral("shot.jpg"),
            QByteArray("\xFF\xD8") },
        { "no name", encode(opaque, "jpg"), QString(), QStringLiteral("image.jpg"), QByteArray("\xFF\xD8") },
    };
    for (const Case &c : cases) {
        const image_processing::Outcome out = image_processing::process(c.bytes, c.name, 85, 1920);
        ASSERT_TRUE(out.image) << c.what;
        EXPECT_EQ(out.image->name, c.expected) << c.what;
        EXPECT_TRUE(out.image->bytes.startsWith(c.signature)) << c.what;
    }
    // The transparency survives.
    const auto png = image_processing::process(encode(clear, "png"), QStringLiteral("logo.png"), 85, 1920);
    EXPECT_EQ(qAlpha(decode(png.image->bytes).pixel(30, 30)), 0);
}

TEST(ImagePipeline, RefusesHeicAndBytesThatAreNoPicture)
{
    // The literal is split because f is a hex digit: joined, the escape before it would swallow
    // the f of ftyp. The length is given because of the zero bytes inside: 4 + 8 + 4 + 8 = 24.
    QByteArray heic("\0\0\0\x18"
                    "ftypheic\0\0\0\0mif1heic",
        24);
    heic += QByteArray(200, '\x11');
    QByteArray noise(4096, '\0');
    // These bytes differ from run to run, so the loop below asks only for a refusal with some
    // reason, not for a certain text.
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    for (const QByteArray &bytes : { heic, noise, QByteArray() }) {
        const image_processing::Outcome out = image_processing::process(bytes, QStringLiteral("IMG_1.HEIC"), 85, 1920);
        EXPECT_FALSE(out.image);
        EXPECT_FALSE(out.failure.isEmpty());
    }
    // The picker gives the refusal as its error, with the reason.
    FakeImagePicker picker;
    picker.queueFile(heic, QStringLiteral("IMG_1.HEIC"));
    try {
        await(picker.pick({ ImageSource::library, 85, 1920 }));
        ADD_FAILURE() << "a HEIC file was accepted";
    } catch (const ImagePickError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("HEIC")));
    }
}

TEST(ImagePipeline, FakePickerProcessesOnAWorkerAndCancels)
{
    QImage large(3000, 1000, QImage::Format_RGB32);
    large.fill(Qt::cyan);
    FakeImagePicker picker;
    // Queued answers are used up in order: the first pick gets the file, the second the cancel.
    picker.queueFile(encode(large, "png"), QStringLiteral("scan.png"));
    picker.queueCancel();
    const std::optional<PickedImage> first = await(picker.pick({ ImageSource::camera, 92, 2200 }));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, QStringLiteral("scan.jpg"));
    EXPECT_EQ(decode(first->bytes).width(), 2200);
    // Cancelling is no error: the result is empty and nothing is thrown. The request is still
    // recorded, which makes two.
    EXPECT_FALSE(await(picker.pick({ ImageSource::library, 85, 1920 })));
    ASSERT_EQ(picker.requests().size(), 2);
    EXPECT_EQ(picker.requests()[0].source, ImageSource::camera);
    EXPECT_EQ(picker.requests()[0].quality, 92);
}

// ---------------------------------------------------------------------------------------------
// Dates and details read from a photo

TEST(PhotoReading, AddDurationIsCalendarArithmeticWithinBounds)
{
    // A day that the target month lacks becomes its last day: 31 January plus a month is 29
    // February in 2024 and 28 February in 2023. Counts below 1 give nothing. The last accepted day
    // is 1 January 2100, so 2090-01-01 plus 10 years passes and 2090-01-02 does not. The huge
    // counts do not fit the int that QDate's month and year steps take; narrowed first, they would
    // turn into other numbers.
    struct Case {
        QDate from;
        qint64 count;
        const char *unit;
        std::optional<QDate> expected;
    } cases[] = {
        { { 2024, 1, 31 }, 1, "month", QDate(2024, 2, 29) },
        { { 2023, 1, 31 }, 1, "month", QDate(2023, 2, 28) },
        { { 2024, 2, 29 }, 1, "year", QDate(2025, 2, 28) },
        { { 2024, 1, 15 }, 45, "day", QDate(2024, 2, 29) },
        { { 2024, 3, 10 }, 18, "month", QDate(2025, 9, 10) },
        { { 2024, 3, 10 }, 0, "day", std::nullopt },
        { { 2024, 3, 10 }, 0, "year", std::nullopt },
        { { 2024, 3, 10 }, -3, "month", std::nullopt },
        { { 2024, 3, 10 }, 101, "year", std::nullopt },
        { { 2024, 3, 10 }, 1000000000000LL, "year", std::nullopt },
        { { 2024, 3, 10 }, 1000000000000LL, "day", std::nullopt },
        { { 2024, 3, 10 }, 1000000000000LL, "month", std::nullopt },
        { { 2090, 1, 1 }, 10, "year", QDate(2100, 1, 1) },
        { { 2090, 1, 2 }, 10, "year", std::nullopt },
        { { 2099, 12, 1 }, 31, "day", QDate(2100, 1, 1) },
        { { 2099, 12, 1 }, 32, "day", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(addDuration(c.from, c.count, QLatin1String(c.unit)), c.expected)
            << c.from.toString(Qt::ISODate).toStdString() << " + " << c.count << " " << c.unit;
}

TEST(PhotoReading, UnitWordsAndPositiveWholeNumbers)
{
    // Words are trimmed and matched without regard to case, and singular, plural, Arabic and
    // one-letter forms lead to the same three units. An unknown word such as weeks gives no unit,
    // and neither does a value that is not text.
    const std::pair<QJsonValue, std::optional<QString>> units[] = {
        { QStringLiteral("  Months "), QStringLiteral("month") },
        { QStringLiteral("أعوام"), QStringLiteral("year") },
        { QStringLiteral("يوم"), QStringLiteral("day") },
        { QStringLiteral("D"), QStringLiteral("day") },
        { QStringLiteral("weeks"), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QJsonValue(), std::nullopt },
        { 3, std::nullopt },
    };
    for (const auto &[value, expected] : units)
        EXPECT_EQ(normalizeShelfLifeUnit(value), expected) << value.toString().toStdString();

    // Text and numbers follow one rule: the entire value must be a whole number above zero, so "12
    // months" is refused and not read as 12. 1e300 is beyond qint64, where a plain cast would be
    // undefined behaviour.
    const std::pair<QJsonValue, std::optional<qint64>> numbers[] = {
        { 12, 12 },
        { 12.0, 12 },
        { QStringLiteral("12"), 12 },
        { 2.5, std::nullopt },
        { QStringLiteral("2.5"), std::nullopt },
        { QStringLiteral("12 months"), std::nullopt },
        { 0, std::nullopt },
        { -3, std::nullopt },
        { QStringLiteral("0"), std::nullopt },
        { QJsonValue(), std::nullopt },
        { 1e300, std::nullopt },
    };
    for (const auto &[value, expected] : numbers)
        EXPECT_EQ(asPositiveInt(value), expected) << QJsonDocument(QJsonArray { value }).toJson().toStdString();
}

TEST(PhotoReading, DatesGoToTheFieldsTheirKeysName)
{
    // p and e stand for dates read from the photo, oldP and oldE for those already in the form.
    // All four differ, so a result shows which side it came from.
    const QDate p(2024, 3, 10), e(2026, 3, 10), oldP(2023, 1, 1), oldE(2027, 1, 1);
    // A date that was read replaces the form's; an unread one leaves it alone. ask is true in one
    // row: production read, expiry neither read nor set. The 18 months in that reply are not
    // turned into an expiry. The message follows the dates held at the end, so with nothing read
    // but both set it still reports them as filled.
    struct Case {
        const char *what;
        QJsonObject reply;
        std::optional<QDate> production, expiry;
        std::optional<QDate> wantProduction, wantExpiry;
        bool ask;
        QString message;
    } cases[] = {
        { "both dates", { { "productionDate", "2024-03-10" }, { "expiryDate", "2026-03-10T00:00:00.000Z" } },
            std::nullopt, std::nullopt, p, e, false, QStringLiteral("تمّت تعبئة التواريخ — راجِعها") },
        { "a lone production date asks for the expiry",
            { { "productionDate", "2024-03-10" }, { "shelfLifeValue", 18 }, { "shelfLifeUnit", "months" } },
            std::nullopt, std::nullopt, p, std::nullopt, true,
            QStringLiteral("تم التقاط تاريخ واحد واعتباره تاريخ الإنتاج — أدخل مدة الصلاحية لإكمال الانتهاء") },
        { "a lone production date keeps the expiry the form had", { { "productionDate", "2024-03-10" } }, oldP, oldE, p,
            oldE, false, QStringLiteral("تمّت تعبئة التواريخ — راجِعها") },
        { "a lone expiry fills the expiry only", { { "expiryDate", "2026-03-10" } }, std::nullopt, std::nullopt,
            std::nullopt, e, false, QStringLiteral("تم التقاط جزء من التواريخ — أكمل الباقي يدوياً") },
        { "a lone expiry keeps the production date", { { "expiryDate", "2026-03-10" } }, oldP, std::nullopt, oldP, e,
            false, QStringLiteral("تمّت تعبئة التواريخ — راجِعها") },
        { "nothing read, both set", { { "productionDate", "soon" }, { "expiryDate", QJsonValue() } }, oldP, oldE, oldP,
            oldE, false, QStringLiteral("تمّت تعبئة التواريخ — راجِعها") },
        { "nothing read, nothing set", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
            QStringLiteral("تم التقاط جزء من التواريخ — أكمل الباقي يدوياً") },
    };
    for (const Case &c : cases) {
        const DatesUpdate update = applyDates(readDates(c.reply), c.production, c.expiry);
        EXPECT_EQ(update.production, c.wantProduction) << c.what;
        EXPECT_EQ(update.expiry, c.wantExpiry) << c.what;
        EXPECT_EQ(update.askCompletion, c.ask) << c.what;
        EXPECT_EQ(datesMessage(update.askCompletion, update.production, update.expiry), c.message) << c.what;
    }
    // The day the text names, whatever the zone offset after it.
    EXPECT_EQ(readDates({ { "expiryDate", "2026-03-01T23:30:00-05:00" } }).expiry, QDate(2026, 3, 1));
    const DatesReading shelf = readDates({ { "shelfLifeValue", "18" }, { "shelfLifeUnit", "شهر" } });
    EXPECT_EQ(shelf.shelfLife, 18);
    EXPECT_EQ(shelf.unit, QStringLiteral("month"));
}

TEST(PhotoReading, CompletionChecksInOrder)
{
    const QDate p(2024, 3, 10);
    // byDuration picks the input that counts, so rows with a chosen expiry can leave the duration
    // empty. The huge duration passes as a number above zero and fails only in the calculation,
    // hence its different message. An expiry on the production day itself is refused. 18 months
    // from 10 March 2024 end on 10 September 2025.
    struct Case {
        std::optional<QDate> production;
        bool byDuration;
        std::optional<QDate> expiry;
        const char *duration;
        const char *unit;
        std::optional<QDate> want;
        QString problem;
    } cases[] = {
        { std::nullopt, true, std::nullopt, "3", "year", std::nullopt,
            QStringLiteral("يرجى تحديد تاريخ الإنتاج أولاً.") },
        { p, false, std::nullopt, "", "year", std::nullopt, QStringLiteral("يرجى تحديد تاريخ الانتهاء.") },
        { p, true, std::nullopt, "0", "year", std::nullopt,
            QStringLiteral("أدخل مدة صلاحية صحيحة (رقم أكبر من صفر).") },
        { p, true, std::nullopt, "abc", "year", std::nullopt,
            QStringLiteral("أدخل مدة صلاحية صحيحة (رقم أكبر من صفر).") },
        { p, true, std::nullopt, "1000000000000", "year", std::nullopt,
            QStringLiteral("تعذّر حساب تاريخ الانتهاء من المدة.") },
        { p, false, p, "", "year", std::nullopt, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج.") },
        { p, true, std::nullopt, " ١٨ ", "month", QDate(2025, 9, 10), QString() },
        { p, false, QDate(2025, 1, 1), "", "year", QDate(2025, 1, 1), QString() },
    };
    for (const Case &c : cases) {
        // The duration is decoded as UTF-8 because one row has Arabic digits; as Latin-1, each of
        // their bytes would become a character of its own.
        const Completion done = completeExpiry(
            c.production, c.byDuration, c.expiry, QString::fromUtf8(c.duration), QLatin1String(c.unit));
        EXPECT_EQ(done.expiry, c.want) << c.duration;
        EXPECT_EQ(done.problem, c.problem) << c.duration;
    }
}

TEST(PhotoReading, InformationFillsNonEmptyTextsAndTheBrandPrefixes)
{
    InfoFields fields { QStringLiteral("اسم قديم"), QStringLiteral("Old"), QStringLiteral("وصف"), QString(),
        std::nullopt };
    // The empty nameAr and the missing Arabic description leave the old texts, while Biscuits
    // replaces Old. The brand is only set aside here: neither name gets its prefix until
    // applyBrand runs.
    applyInfo(
        { { "nameAr", "" }, { "nameEn", "Biscuits" }, { "descriptionEn", "Crisp" }, { "brand", "Gandour" } }, fields);
    EXPECT_EQ(fields,
        (InfoFields { QStringLiteral("اسم قديم"), QStringLiteral("Biscuits"), QStringLiteral("وصف"),
            QStringLiteral("Crisp"), QStringLiteral("Gandour") }));
    // A later reading without a brand withdraws the proposal.
    InfoFields again = fields;
    applyInfo({ { "brand", "" } }, again);
    EXPECT_FALSE(again.brand);

    // The prefix is added unless the name already starts with the brand in the same case, so
    // "gandour x" becomes "Gandour gandour x". An empty name turns into the brand alone, but an
    // empty nameEn stays empty. Applying the brand also clears it.
    struct Case {
        QString name, nameEn;
        QString wantName, wantNameEn;
    } cases[] = {
        { QStringLiteral("بسكويت"), QStringLiteral("Biscuits"), QStringLiteral("Gandour بسكويت"),
            QStringLiteral("Gandour Biscuits") },
        { QStringLiteral("Gandour بسكويت"), QStringLiteral("Biscuits"), QStringLiteral("Gandour بسكويت"),
            QStringLiteral("Gandour Biscuits") },
        { QString(), QString(), QStringLiteral("Gandour"), QString() },
        { QStringLiteral("gandour x"), QStringLiteral("Gandour y"), QStringLiteral("Gandour gandour x"),
            QStringLiteral("Gandour y") },
    };
    for (const Case &c : cases) {
        InfoFields f { c.name, c.nameEn, {}, {}, QStringLiteral("Gandour") };
        applyBrand(f);
        EXPECT_EQ(f.name, c.wantName);
        EXPECT_EQ(f.nameEn, c.wantNameEn);
        EXPECT_FALSE(f.brand);
    }
}

// ---------------------------------------------------------------------------------------------
// Variants, categories, attributes

TEST(CatalogEditing, VariantBodies)
{
    // A colour or size that is not chosen is sent as null, whereas a blank SKU or price leaves its
    // key out.
    const Body plain = variantBody(std::nullopt, std::nullopt, QStringLiteral("  "), QString(), true);
    ASSERT_TRUE(plain.body);
    EXPECT_EQ(*plain.body,
        (QJsonObject { { "colorId", QJsonValue::Null }, { "sizeId", QJsonValue::Null }, { "isActive", true } }));
    const Body full = variantBody(
        QStringLiteral("c1"), QStringLiteral("s1"), QStringLiteral(" SKU-1 "), QStringLiteral("١٢٫٥"), false);
    ASSERT_TRUE(full.body);
    EXPECT_EQ(*full.body,
        (QJsonObject { { "colorId", "c1" }, { "sizeId", "s1" }, { "sku", "SKU-1" }, { "priceOverride", 12.5 },
            { "isActive", false } }));
    for (const char *bad : { "abc", "nan", "1,5", "-2" }) {
        const Body refused = variantBody(std::nullopt, std::nullopt, {}, QLatin1String(bad), true);
        EXPECT_FALSE(refused.body) << bad;
        EXPECT_FALSE(refused.problem.isEmpty()) << bad;
    }
}

TEST(CatalogEditing, VariantLabelsSwatchesAndStockChips)
{
    // An argument written as {} is a JSON null, so the key is present with null; only an undefined
    // value would leave it out.
    const auto variant = [](QJsonValue color, QJsonValue size) {
        QJsonObject v;
        if (!color.isUndefined())
            v.insert(QStringLiteral("color"), color);
        if (!size.isUndefined())
            v.insert(QStringLiteral("size"), size);
        return v;
    };
    EXPECT_EQ(variantLabel(variant({}, {})), QStringLiteral("متغيّر"));
    EXPECT_EQ(variantLabel(variant({}, QJsonObject { { "name", "XL" } })), QStringLiteral("XL"));
    EXPECT_EQ(variantLabel(variant(QJsonObject { { "name", "أحمر" } }, QJsonObject { { "name", "XL" } })),
        QStringLiteral("أحمر / XL"));

    // The # is optional and the alpha is full. A code that cannot be read gives grey, but a colour
    // without a code and a null colour give no swatch.
    const std::pair<QJsonValue, std::optional<QRgb>> swatches[] = {
        { QJsonObject { { "hex", "#1FAA6B" } }, 0xFF1FAA6B },
        { QJsonObject { { "hex", "1FAA6B" } }, 0xFF1FAA6B },
        { QJsonObject { { "hex", "zz" } }, 0xFFCCCCCC },
        { QJsonObject { { "name", "بلا رمز" } }, std::nullopt },
        { QJsonValue(QJsonValue::Null), std::nullopt },
    };
    for (const auto &[color, expected] : swatches)
        EXPECT_EQ(variantSwatch(variant(color, {})), expected);

    // 0 and -3 are red, 10 is still amber and 10.5 already gold. The tone uses the exact quantity
    // while the text cuts the fraction off: 10.5 shows the same 10 as the row before it, and 7.9
    // shows 7, not 8.
    const std::tuple<double, StockTone, const char *> chips[] = {
        { 0, StockTone::red, "0" },
        { -3, StockTone::red, "-3" },
        { 10, StockTone::amber, "10" },
        { 10.5, StockTone::gold, "10" },
        { 7.9, StockTone::amber, "7" },
    };
    for (const auto &[quantity, tone, text] : chips) {
        EXPECT_EQ(stockTone(quantity), tone) << quantity;
        EXPECT_EQ(stockText(quantity, QStringLiteral("piece")), QLatin1String(text)) << quantity;
    }
    EXPECT_EQ(stockToneColor(StockTone::red), 0xFFE03A4E);
}

TEST(CatalogEditing, CategoryAndAttributeBodies)
{
    // A name of one letter after trimming is refused without a message, while the bad sort order
    // below comes with one. A caller must therefore look at body, not at problem, to know whether
    // there is something to send.
    EXPECT_FALSE(categoryBody(QStringLiteral(" ا "), {}, {}, QStringLiteral("0"), true).body);
    EXPECT_TRUE(categoryBody(QStringLiteral(" ا "), {}, {}, QStringLiteral("0"), true).problem.isEmpty());
    const Body cat
        = categoryBody(QStringLiteral(" خضار "), QStringLiteral("  "), std::nullopt, QStringLiteral(" 4 "), false);
    ASSERT_TRUE(cat.body);
    EXPECT_EQ(*cat.body,
        (QJsonObject {
            { "name", "خضار" }, { "parentId", QJsonValue::Null }, { "sortOrder", 4 }, { "isActive", false } }));
    EXPECT_EQ(categoryBody(QStringLiteral("خضار"), {}, {}, QString(), true).body->value("sortOrder"), 0);
    const Body badSort = categoryBody(QStringLiteral("خضار"), {}, {}, QStringLiteral("2.5"), true);
    EXPECT_FALSE(badSort.body);
    EXPECT_FALSE(badSort.problem.isEmpty());

    // The use of the third argument depends on the kind: a model ignores it, a colour sends it as
    // hexCode unless it is blank, and a size reads it as sortOrder, with 0 for an empty text and a
    // refusal for abc.
    EXPECT_FALSE(attributeBody(AttrKind::model, QStringLiteral("   "), {}).body);
    EXPECT_EQ(*attributeBody(AttrKind::model, QStringLiteral("A"), QStringLiteral("x")).body,
        (QJsonObject { { "name", "A" } }));
    EXPECT_EQ(*attributeBody(AttrKind::color, QStringLiteral("أخضر"), QStringLiteral("   ")).body,
        (QJsonObject { { "name", "أخضر" } }));
    EXPECT_EQ(*attributeBody(AttrKind::color, QStringLiteral("أخضر"), QStringLiteral(" #0f0 ")).body,
        (QJsonObject { { "name", "أخضر" }, { "hexCode", "#0f0" } }));
    EXPECT_EQ(*attributeBody(AttrKind::size, QStringLiteral("XL"), QString()).body,
        (QJsonObject { { "name", "XL" }, { "sortOrder", 0 } }));
    EXPECT_FALSE(attributeBody(AttrKind::size, QStringLiteral("XL"), QStringLiteral("abc")).body);
}

TEST(CatalogEditing, ParseHex)
{
    // Three digits are doubled, so 0f0 is 00FF00. Of eight digits the first two give way to full
    // alpha: 1200ff00 becomes FF00FF00. A # is removed wherever it stands, so ab#c reads as abc.
    // Unreadable and empty codes give black, unlike the grey that variantSwatch falls back to.
    const std::pair<const char *, QRgb> cases[] = {
        { "#0f0", 0xFF00FF00 },
        { "0f0", 0xFF00FF00 },
        { "#00ff00", 0xFF00FF00 },
        { "1200ff00", 0xFF00FF00 },
        { "#1FAA6B", 0xFF1FAA6B },
        { "ab#c", 0xFFAABBCC },
        { "#ggg", 0xFF000000 },
        { "", 0xFF000000 },
    };
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(parseHex(QLatin1String(code)), expected) << code;
}
