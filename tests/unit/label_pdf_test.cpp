// The product label: Code 128 bars that a scanner reads back from the printed page, the page's
// size, the code refused when Code 128 cannot carry it, the name's trimming and two-line limit.
#define ZX_USE_UTF8
#include "data/api_exception.h"
#include "label_pdf_tools.h"
#include "services/barcode_label_pdf.h"
#include "support/test_support.h"

#include <QPdfWriter>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

// PDF lengths are in points, 72 to the inch of 25.4 mm, so one millimetre is about 2.835 points
// and an 80 mm page about 226.8 points wide.
constexpr double kMm = 72.0 / 25.4;

// The columns of the picture's first dark and last dark pixel along row `y`.
std::pair<int, int> darkSpan(const QImage &picture, int y)
{
    // -1 stands for "nothing dark yet", so a blank row gives { -1, -1 }. The caller then works out
    // a width of one pixel, and its 72 mm check fails.
    int first = -1;
    int last = -1;
    for (int x = 0; x < picture.width(); ++x) {
        // The cut lies at middle grey, so a smoothed edge pixel counts as dark when it is darker
        // than half.
        if (qGray(picture.pixel(x, y)) < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    // Both columns are inclusive, so the width of the span is last + 1 - first.
    return { first, last };
}

// Both strings are UTF-8 literals and must be converted with fromUtf8. An empty name is a valid
// label, while an empty code is refused (see the last test).
struct LabelCase {
    const char *code;
    const char *name;
};

class LabelReadBack : public ::testing::TestWithParam<std::tuple<LabelCase, int>>
{
};

TEST_P(LabelReadBack, PrintedBarsDecodeToTheCode)
{
    const auto [label, dpi] = GetParam();
    const QString code = QString::fromUtf8(label.code);
    testing_support::TempFolder folder;
    const QByteArray pdf = await(BarcodeLabelPdf::buildLabel(code, QString::fromUtf8(label.name), 80));
    const QString path = pdf_tools::writeFile(folder, QStringLiteral("label.pdf"), pdf);
    const QImage page = pdf_tools::rasterise(path, dpi);
    ASSERT_FALSE(page.isNull());
    // Comparing with a one-entry list fails both when the bars cannot be read and when a second
    // barcode is found on the page.
    EXPECT_EQ(pdf_tools::decode(page), QStringList { code });
}

// Combine crosses the four labels with the two resolutions, which makes eight tests. The codes are
// digits alone, ASCII with lower case, a slash and a space, Latin-1 letters beyond ASCII, and a
// very short code without a name.
INSTANTIATE_TEST_SUITE_P(Codes, LabelReadBack,
    ::testing::Combine(
        ::testing::Values(LabelCase { "6291041500213", "زيت زيتون بكر" }, LabelCase { "SKU-00042/b x", "قميص قطني" },
            LabelCase { "Café-Größe 7", "منتج أوروبي" }, LabelCase { "A1", "" }),
        ::testing::Values(150, 203)));

TEST(Label, PageIsEightyMillimetresWideWithBarsSeventyTwoByEighteen)
{
    testing_support::TempFolder folder;
    const BarcodeLabel label(QStringLiteral("6291041500213"), QStringLiteral("زيت زيتون"), 80);
    // The bars' left margin of 4 mm, taken off both sides of the 80 mm page, leaves the 72 mm
    // checked for their width.
    EXPECT_NEAR(label.widthPoints(), 80 * kMm, 1e-9);
    EXPECT_NEAR(label.barsRect().width(), 72 * kMm, 1e-9);
    EXPECT_NEAR(label.barsRect().height(), 18 * kMm, 1e-9);
    EXPECT_NEAR(label.barsRect().left(), 4 * kMm, 1e-9);
    EXPECT_NEAR(label.barsRect().top(), 3 * kMm, 1e-9);

    const QString path = pdf_tools::writeFile(folder, QStringLiteral("label.pdf"), label.toPdf());
    EXPECT_EQ(pdf_tools::pageCount(path), 1);
    const QSizeF size = pdf_tools::pageSize(path);
    // A PDF writer of Qt writes the page box in whole points.
    EXPECT_NEAR(size.width(), 80 * kMm, 0.5);
    // As tall as its content: margins, bars, two gaps, one line of code and one of name.
    EXPECT_GT(size.height(), (6 + 18) * kMm + 8 + 2 * 11);
    // With 24 mm being about 68.0 points, the page must be between about 98.0 and 117.8 points
    // tall. The range lets a line take from 1 to 1.9 times 11 points, because line spacing depends
    // on the font.
    EXPECT_LT(size.height(), (6 + 18) * kMm + 8 + 2 * 11 * 1.9);

    // Measured on the printed page: the bars start 4 mm in and span 72 mm.
    const int dpi = 203;
    const QImage page = pdf_tools::rasterise(path, dpi);
    // The bars reach from 3 mm to 21 mm below the top edge, so a row at 12 mm crosses them and
    // misses the text. At 203 dpi that is row 95.
    const auto [first, last] = darkSpan(page, int(12 * kMm * dpi / 72));
    // About 8 pixels to the millimetre, so the tolerance of 0.3 mm below is a little over two
    // pixels.
    const double pixelsPerMm = dpi / 25.4;
    EXPECT_NEAR(first / pixelsPerMm, 4, 0.3);
    EXPECT_NEAR((last + 1 - first) / pixelsPerMm, 72, 0.3);
    page.save(testing_support::outputDir(QStringLiteral("documents")).filePath(QStringLiteral("label-203dpi.png")));
}

TEST(Label, FontsAreEmbeddedAndTheCodeIsWrittenUnderTheBars)
{
    testing_support::TempFolder folder;
    const QByteArray pdf
        = await(BarcodeLabelPdf::buildLabel(QStringLiteral("SKU-7788"), QStringLiteral("كريم يدين"), 80));
    const QString path = pdf_tools::writeFile(folder, QStringLiteral("label.pdf"), pdf);
    const QStringList fonts = pdf_tools::embeddedFonts(path);
    // The match is on a part of the name, because an embedded subset of a font carries a prefix
    // before its name.
    EXPECT_TRUE(fonts.filter(QStringLiteral("RobotoMono")).size() == 1) << fonts.join(' ').toStdString();
    EXPECT_TRUE(fonts.filter(QStringLiteral("Cairo")).size() == 1) << fonts.join(' ').toStdString();
    // Exactly two fonts also rules out a third one stepping in for a glyph that the other two
    // lack.
    EXPECT_EQ(fonts.size(), 2) << fonts.join(' ').toStdString();
    const QString text = pdf_tools::extractText(path);
    EXPECT_TRUE(pdf_tools::holds(text, QStringLiteral("SKU-7788"))) << text.toStdString();
    EXPECT_TRUE(pdf_tools::holds(text, QStringLiteral("كريم يدين"))) << text.toStdString();
}

TEST(Label, NameIsTrimmedAndCutAfterTwoLines)
{
    // The name's wrapping and the page's height are asked for with a paint device. At 72 dpi one
    // unit of this one is one point, and writing to /dev/null leaves no file behind.
    QPdfWriter device(QStringLiteral("/dev/null"));
    device.setResolution(72);
    const BarcodeLabel trimmed(QStringLiteral("123"), QStringLiteral("   كريم يدين  \n"), 80);
    EXPECT_EQ(trimmed.printedName(device), QStringLiteral("كريم يدين"));

    // Thirty different words, far more than two lines hold. The last one serves as the marker that
    // must be cut off.
    const QStringList words = QStringLiteral("قمح شعير ذرة أرز عدس حمص فول سكر ملح زيت تمر تين عنب رمان خوخ مشمش "
                                             "كرز توت موز بطيخ جزر بصل ثوم فجل خيار كوسا باذنجان بامية سبانخ نعناع")
                                  .split(QLatin1Char(' '));
    const BarcodeLabel longName(QStringLiteral("123"), words.join(QLatin1Char(' ')), 80);
    const QString shown = longName.printedName(device);
    // What is shown must be an unchanged beginning of the name, with nothing such as an ellipsis
    // added.
    EXPECT_TRUE(words.join(QLatin1Char(' ')).startsWith(shown.trimmed()));
    // An empty string would pass the prefix check too, so a minimum length is asked for as well.
    EXPECT_GT(shown.size(), 20);
    EXPECT_FALSE(shown.contains(QStringLiteral("نعناع")));
    const BarcodeLabel oneLine(QStringLiteral("123"), QStringLiteral("قصير"), 80);
    // Two lines of name make the page taller than one, three no taller than two.
    const BarcodeLabel twoLines(QStringLiteral("123"), QStringList(words.mid(0, 14)).join(QLatin1Char(' ')), 80);
    EXPECT_GT(twoLines.heightPoints(device), oneLine.heightPoints(device) + 8);
    // This also relies on the first fourteen words being enough to reach the second line.
    EXPECT_NEAR(longName.heightPoints(device), twoLines.heightPoints(device), 0.5);

    testing_support::TempFolder folder;
    // The checks above asked the label for its text and height; these look at the drawn page,
    // which must be cut in the same way.
    const QString path = pdf_tools::writeFile(folder, QStringLiteral("label.pdf"), longName.toPdf());
    const QString text = pdf_tools::extractText(path);
    EXPECT_TRUE(pdf_tools::holds(text, QStringLiteral("قمح شعير"))) << text.toStdString();
    EXPECT_FALSE(pdf_tools::holds(text, QStringLiteral("نعناع"))) << text.toStdString();
    pdf_tools::rasterise(path, 203).save(
        testing_support::outputDir(QStringLiteral("documents")).filePath(QStringLiteral("label-long-name.png")));
}

TEST(Label, CodeOutsideLatin1IsRefusedWithAnArabicMessage)
{
    // Arabic-Indic digits alone and mixed with ASCII, Arabic letters, the euro sign, which Latin-1
    // does not have, and an emoji that takes two UTF-16 units.
    const char *refused[] = { "١٢٣٤٥", "ABC-٧", "رمز", "PRICE€5", "🙂1234" };
    for (const char *code : refused) {
        try {
            await(BarcodeLabelPdf::buildLabel(QString::fromUtf8(code), QStringLiteral("اسم"), 80));
            // Without this line an accepted code would pass unnoticed. It does not end the test,
            // so the remaining codes are still tried.
            ADD_FAILURE() << "accepted " << code;
        } catch (const StateError &error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("Code 128"))) << error.text().toStdString();
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("لا يمكن طباعة"))) << error.text().toStdString();
        }
    }
    // An empty code is refused with the same error type; its wording is not checked here.
    EXPECT_THROW(await(BarcodeLabelPdf::buildLabel(QString(), QStringLiteral("اسم"), 80)), StateError);
}

} // namespace
