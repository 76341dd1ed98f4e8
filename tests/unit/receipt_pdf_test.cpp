// The receipt: every line of the order, the totals and the shop's name in the extracted text, the
// pair lines that come and go with the order's keys, a long order over several pages, and the
// typefaces embedded. Poppler's text is compared without white space (see label_pdf_tools.h);
// words with lam-alef are not checked, since Noto Naskh loses that ligature in extraction.
#include "data/api_exception.h"
#include "format.h"
#include "label_pdf_tools.h"
#include "services/receipt_pdf.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPdfWriter>
#include <QTimeZone>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

// A literal that fails to parse gives an empty object rather than an error, so a typo in a test's
// JSON shows up as missing keys and fallback texts.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Keeps the folder that holds the PDF together with what was read from it, because tests go back
// to path after render returns, for the page size, the fonts or the last page.
struct Rendered {
    testing_support::TempFolder folder;
    QString path;
    QString text;
    int pages = 0;
};

// Builds the receipt, writes it to a file and reads text and page count back from that file, so
// the tests judge the finished PDF and not the builder's inner state. The result sits behind a
// unique_ptr, so handing it to the test neither copies nor moves the folder. With keepAs set, each
// page is also saved as an image for people to look at; no test compares those images.
std::unique_ptr<Rendered> render(
    const std::optional<QJsonObject> &company, const QJsonObject &order, const QString &keepAs = {})
{
    auto rendered = std::make_unique<Rendered>();
    const QByteArray pdf = await(ReceiptPdf::build(company, order));
    rendered->path = pdf_tools::writeFile(rendered->folder, QStringLiteral("receipt.pdf"), pdf);
    rendered->text = pdf_tools::extractText(rendered->path);
    rendered->pages = pdf_tools::pageCount(rendered->path);
    if (!keepAs.isEmpty()) {
        // Pages count from 1 here, which also gives names such as receipt-page1.png.
        for (int page = 1; page <= rendered->pages; ++page) {
            pdf_tools::rasterise(rendered->path, 150, page)
                .save(testing_support::outputDir(QStringLiteral("documents"))
                          .filePath(QStringLiteral("%1-page%2.png").arg(keepAs).arg(page)));
        }
    }
    return rendered;
}

const QJsonObject kShop = json(R"({"name": "متجر النور", "address": "دمشق - شارع بغداد"})");

// The figures agree with each other: 45000 + 3000 + 24000 + 3751.5 = 75751.5, less the discount of
// 751.5 gives 75000, and the payments of 30000 and 10000 make up the 40000 paid. The items vary on
// purpose: with, without and with a null variant, a quantity given as a string with a unit, and a
// price with a fraction. Later tests copy this order and change single keys, so a new value here
// affects them too.
const QJsonObject kOrder = json(R"({
  "orderNumber": "ORD-1042",
  "createdAt": "2025-03-07T09:05:00",
  "status": "confirmed",
  "paymentStatus": "partial",
  "customerName": "سمير حداد",
  "customerPhone": "+963 944 123 456",
  "items": [
    {"productName": "زيت زيتون", "variantLabel": "2 لتر", "quantity": 1, "unitPrice": 45000, "lineTotal": 45000},
    {"productName": "سكر أبيض", "quantity": 2, "unitPrice": 1500, "lineTotal": 3000},
    {"productName": "جبنة بيضاء", "quantity": "0.75", "unit": "kg", "unitPrice": 32000, "lineTotal": 24000},
    {"productName": "خبز", "variantLabel": null, "quantity": 3, "unitPrice": 1250.5, "lineTotal": 3751.5}
  ],
  "subtotal": 75751.5,
  "discountTotal": 751.5,
  "taxTotal": 0,
  "grandTotal": 75000,
  "paidTotal": 40000,
  "payments": [{"method": "cash", "amount": 30000}, {"method": "wallet", "amount": 10000}]
})");

// A macro and not a function, so that a failure points at the line in the test. The words must be
// a string literal, since QStringLiteral needs one.
#define EXPECT_HOLDS(text, words)                                                                                      \
    EXPECT_TRUE(pdf_tools::holds(text, QStringLiteral(words))) << "missing " << words << " in:\n"                      \
                                                               << (text).toStdString()
// The search covers the whole receipt, so the words must not occur inside some other text that is
// rightly printed.
#define EXPECT_LACKS(text, words)                                                                                      \
    EXPECT_FALSE(pdf_tools::holds(text, QStringLiteral(words))) << "unexpected " << words << " in:\n"                  \
                                                                << (text).toStdString()

TEST(Receipt, HoldsTheShopEveryLineAndTheTotals)
{
    const auto receipt = render(kShop, kOrder, QStringLiteral("receipt"));
    const QString &text = receipt->text;
    EXPECT_HOLDS(text, "متجر النور");
    EXPECT_HOLDS(text, "دمشق - شارع بغداد");
    EXPECT_HOLDS(text, "رقم الطلب");
    EXPECT_HOLDS(text, "ORD-1042");
    EXPECT_HOLDS(text, "2025/03/07 09:05");
    // The status keys are printed as Arabic labels: "confirmed" here and "partial" on the next
    // line.
    EXPECT_HOLDS(text, "مؤكَّد");
    EXPECT_HOLDS(text, "دفع جزئي");
    EXPECT_HOLDS(text, "سمير حداد");
    EXPECT_HOLDS(text, "+963 944 123 456");
    // The lines: names (with their variant), quantities and line totals.
    EXPECT_HOLDS(text, "زيت زيتون");
    EXPECT_HOLDS(text, "45,000");
    EXPECT_HOLDS(text, "سكر أبيض");
    EXPECT_HOLDS(text, "3,000");
    // The unit price appears beside the quantity because two were bought; for a quantity of 1 it
    // is left out (see QuantityColumn).
    EXPECT_HOLDS(text, "1,500");
    EXPECT_HOLDS(text, "جبنة بيضاء");
    // Less than one kilogram is shown in grams: 0.75 kg becomes 750.
    EXPECT_HOLDS(text, "750 غ");
    EXPECT_HOLDS(text, "24,000");
    EXPECT_HOLDS(text, "خبز");
    EXPECT_HOLDS(text, "3,751.5");
    EXPECT_HOLDS(text, "1,250.5");
    // The totals.
    EXPECT_HOLDS(text, "المجموع الفرعي");
    EXPECT_HOLDS(text, "75,751.5");
    EXPECT_HOLDS(text, "الخصم");
    EXPECT_HOLDS(text, "751.5");
    // taxTotal is present but 0, and a zero tax prints no line.
    EXPECT_LACKS(text, "الضريبة");
    EXPECT_HOLDS(text, "75,000");
    EXPECT_HOLDS(text, "المدفوع");
    EXPECT_HOLDS(text, "40,000");
    EXPECT_HOLDS(text, "المتبقّي");
    // The order has no key for the remainder; the receipt works it out as 75000 - 40000.
    EXPECT_HOLDS(text, "35,000");
    EXPECT_HOLDS(text, "المدفوعات");
    EXPECT_HOLDS(text, "نقداً");
    EXPECT_HOLDS(text, "30,000");
    EXPECT_HOLDS(text, "محفظة");
    EXPECT_HOLDS(text, "10,000");
    EXPECT_HOLDS(text, "شكراً لتعاملكم معنا");
}

TEST(Receipt, IsAnA6PageInTheNaskhTypefaceOnly)
{
    const auto receipt = render(kShop, kOrder);
    // Sizes are in points, 72 to the inch: 105 / 25.4 × 72 = 297.64 and 148 / 25.4 × 72 = 419.53.
    // The tolerance of one point covers the rounding.
    const QSizeF size = pdf_tools::pageSize(receipt->path);
    // 105 by 148 mm; a PDF writer of Qt writes the page box in whole points.
    EXPECT_NEAR(size.width(), 297.64, 1);
    EXPECT_NEAR(size.height(), 419.53, 1);
    // The program's own faces only: Naskh for the Arabic, Cairo for the Latin letters and signs
    // Naskh lacks; nothing from the system (DejaVu, Noto Sans).
    const QStringList fonts = pdf_tools::embeddedFonts(receipt->path);
    // Both weights are required by name before the loop, which by itself would pass on an empty
    // list.
    EXPECT_TRUE(fonts.contains("NotoNaskhArabic-Regular")) << fonts.join(' ').toStdString();
    EXPECT_TRUE(fonts.contains("NotoNaskhArabic-Bold")) << fonts.join(' ').toStdString();
    for (const QString &font : fonts)
        EXPECT_TRUE(font.startsWith("NotoNaskhArabic-") || font.startsWith("Cairo-")) << font.toStdString();
}

TEST(Receipt, MissingKeysFallBack)
{
    // No shop at all, and an item with neither name nor price: the receipt must still be built.
    const auto receipt = render(std::nullopt, json(R"({"status": "pending", "items": [{"quantity": 1}]})"));
    const QString &text = receipt->text;
    EXPECT_HOLDS(text, "VELMAR");
    EXPECT_HOLDS(text, "—"); // the order number and the product name
    EXPECT_HOLDS(text, "pending"); // an unknown status is shown as it is
    EXPECT_LACKS(text, "العميل");
    EXPECT_LACKS(text, "الهاتف");
    EXPECT_LACKS(text, "الخصم");
    EXPECT_LACKS(text, "المتبقّي");
    EXPECT_LACKS(text, "المدفوعات");
    // Paid and total are both absent, so both 0: no paid line.
    EXPECT_LACKS(text, "المدفوع");
    EXPECT_EQ(ReceiptPdf::fileName(QJsonObject()), "receipt-order.pdf");

    // The fallback works key by key: a shop without a name still has its own address printed.
    const auto shopWithoutName = render(json(R"({"address": "حلب"})"), QJsonObject());
    EXPECT_HOLDS(shopWithoutName->text, "VELMAR");
    EXPECT_HOLDS(shopWithoutName->text, "حلب");
}

// A numeric order number is written without decimals, null counts the same as an absent key, and
// each slash becomes a dash, so 2025/03/7 gives 2025-03-7.
TEST(Receipt, FileNameFollowsTheOrderNumber)
{
    // clang-format off
    const std::pair<const char *, QString> cases[] = {
        { R"({"orderNumber": "ORD-7"})", "receipt-ORD-7.pdf" },
        { R"({"orderNumber": 1042})", "receipt-1042.pdf" },
        { R"({"orderNumber": null})", "receipt-order.pdf" },
        { R"({})", "receipt-order.pdf" },
        // A server text never names a folder.
        { R"({"orderNumber": "2025/03/7"})", "receipt-2025-03-7.pdf" },
    };
    // clang-format on
    for (const auto &[order, expected] : cases)
        EXPECT_EQ(ReceiptPdf::fileName(json(order)), expected) << order;
}

// The price is shown only when the quantity is not exactly 1, and a kilogram item keeps its unit
// even then. Below 1 kg the amount turns into grams (0.25 kg is 250) while the price stays per
// kilogram. Numbers may arrive as strings; an unreadable or absent one counts as 0, which still
// prints the price part. The unit "piece" adds no word.
TEST(Receipt, QuantityColumn)
{
    // clang-format off
    const std::pair<const char *, QString> cases[] = {
        { R"({"quantity": 1, "unitPrice": 1500})", "1" },
        { R"({"quantity": 2, "unitPrice": 1500})", "2 × 1,500" },
        { R"({"quantity": "2", "unitPrice": "1500"})", "2 × 1,500" },
        { R"({"quantity": 0.5, "unitPrice": 1000})", "0.5 × 1,000" },
        { R"({"quantity": 1.125, "unitPrice": 8})", "1.125 × 8" },
        { R"({"quantity": 1.5, "unit": "kg", "unitPrice": 2000})", "1.5 كغ × 2,000" },
        { R"({"quantity": 0.25, "unit": "kg", "unitPrice": 2000})", "250 غ × 2,000" },
        { R"({"quantity": 1, "unit": "kg", "unitPrice": 2000})", "1 كغ" },
        { R"({"quantity": 3, "unit": "piece", "unitPrice": 10})", "3 × 10" },
        { R"({"quantity": "abc", "unitPrice": 10})", "0 × 10" },
        { R"({})", "0 × 0" },
    };
    // clang-format on
    for (const auto &[item, expected] : cases)
        EXPECT_EQ(ReceiptPdf::quantityText(json(item)), expected) << item;
}

TEST(Receipt, PaidAndTaxLinesFollowTheNumbers)
{
    // A copy, so the changes below leave kOrder as it is for the other tests.
    QJsonObject order = kOrder;
    order["paymentStatus"] = "paid";
    // Equal to grandTotal, so nothing remains and both the paid and the remaining line must go.
    order["paidTotal"] = 75000;
    order["taxTotal"] = 1200;
    // A default QJsonValue is null, so the key stays in the order with a null value, unlike the
    // absent key in MissingKeysFallBack.
    order["discountTotal"] = QJsonValue();
    order["payments"] = QJsonArray();
    const auto receipt = render(kShop, order);
    EXPECT_LACKS(receipt->text, "المدفوع ");
    EXPECT_LACKS(receipt->text, "المتبقّي");
    EXPECT_LACKS(receipt->text, "الخصم");
    EXPECT_LACKS(receipt->text, "المدفوعات");
    // The tax is added without changing grandTotal, so the totals no longer add up; the test
    // expects the tax to be printed as given.
    EXPECT_HOLDS(receipt->text, "الضريبة");
    EXPECT_HOLDS(receipt->text, "1,200");
    EXPECT_HOLDS(receipt->text, "مدفوع بالكامل");
    // The paid label is also the beginning of the payments heading, so this one check rules out
    // both. The status text for a fully paid order does not trip it, because it lacks the article.
    EXPECT_FALSE(pdf_tools::compact(receipt->text).contains(QStringLiteral("المدفوع")));
}

TEST(Receipt, FortyLinesContinueOverFurtherPages)
{
    const QStringList goods = QStringLiteral("قمح شعير ذرة أرز عدس حمص فول سكر").split(QLatin1Char(' '));
    const QStringList kinds = QStringLiteral("بلدي مستورد ناعم خشن ممتاز").split(QLatin1Char(' '));
    QJsonArray items;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // Eight goods times five kinds give exactly 40 different names: i = 10 takes goods[2] and
        // kinds[1]. More than 40 lines would index past the end of kinds.
        const QString name = goods[i % goods.size()] + QLatin1Char(' ') + kinds[i / goods.size()];
        names.append(name);
        // Prices run from 1,000 to 1,975 in steps of 25, so each line can be told from the others
        // by its price as well.
        const int price = 1000 + 25 * i;
        items.append(
            QJsonObject { { "productName", name }, { "quantity", 1 }, { "unitPrice", price }, { "lineTotal", price } });
    }
    // Only the items are replaced; the totals stay those of kOrder and do not match the new lines.
    QJsonObject order = kOrder;
    order["items"] = items;
    const auto receipt = render(kShop, order, QStringLiteral("receipt-40-lines"));
    // The exact number of pages depends on the layout, so only the break itself is required.
    EXPECT_GE(receipt->pages, 2);
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(pdf_tools::holds(receipt->text, names[i])) << names[i].toStdString();
        EXPECT_TRUE(pdf_tools::holds(receipt->text, formatMoney(1000 + 25 * i))) << i;
    }
    // The end of the receipt reaches the last page whole.
    const QString lastPage
        = QString::fromUtf8(pdf_tools::run(QStringLiteral("pdftotext"),
                                { QStringLiteral("-f"), QString::number(receipt->pages), QStringLiteral("-enc"),
                                    QStringLiteral("UTF-8"), receipt->path, QStringLiteral("-") }))
              .normalized(QString::NormalizationForm_KC);
    // With -f set to the last page and no end page, lastPage holds that page alone. The 35,000
    // checked next is above every line price, so it can only come from the totals.
    EXPECT_HOLDS(lastPage, "شكراً لتعاملكم معنا");
    EXPECT_HOLDS(lastPage, "35,000");
    // The totals must not stand alone on a page: at least the last item goes with them.
    EXPECT_TRUE(pdf_tools::holds(lastPage, names.last())) << lastPage.toStdString();
}

// Plays the user in the save dialog: it returns the prepared answer at once and records the name
// it was offered.
class FakeChooser final : public SaveFileChooser
{
public:
    // Empty means the user cancelled, which is also the state of a new chooser.
    std::optional<QString> answer;
    QStringList suggested;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString) override
    {
        suggested.append(suggestedName);
        co_return answer;
    }
};

class FakeOpener final : public FileOpener
{
public:
    QStringList opened;
    bool viewer = true; // the machine has a program for PDF files
    bool openFile(const QString &path) override
    {
        // Recorded before the result is known, so a failed attempt to open counts as well.
        opened.append(path);
        return viewer;
    }
};

// One chooser and one opener serve all four cases, so their lists grow from case to case and the
// counts below are running totals.
TEST(Receipt, ShareSavesWhereTheUserChoosesAndOpensIt)
{
    testing_support::TempFolder folder;
    auto chooser = std::make_shared<FakeChooser>();
    auto opener = std::make_shared<FakeOpener>();
    chooser->answer = folder.file(QStringLiteral("my receipt.pdf"));
    const std::optional<SharedReceipt> shared
        = await(ReceiptPdf::share(kShop, kOrder, DocumentOutput { chooser, opener, nullptr }));
    // Stops the test here if nothing was shared, since the lines below dereference the result.
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->path, folder.file(QStringLiteral("my receipt.pdf")));
    EXPECT_TRUE(shared->opened);
    EXPECT_EQ(chooser->suggested, QStringList { "receipt-ORD-1042.pdf" });
    EXPECT_EQ(opener->opened, QStringList { folder.file(QStringLiteral("my receipt.pdf")) });
    EXPECT_TRUE(pdf_tools::holds(
        pdf_tools::extractText(folder.file(QStringLiteral("my receipt.pdf"))), QStringLiteral("متجر النور")));

    // Cancelled: nothing saved, nothing opened.
    chooser->answer.reset();
    // The order is empty as well, which shows that the user is asked, with the fallback name, even
    // then.
    EXPECT_FALSE(await(ReceiptPdf::share(std::nullopt, QJsonObject(), DocumentOutput { chooser, opener, nullptr })));
    EXPECT_EQ(chooser->suggested.last(), "receipt-order.pdf");
    EXPECT_EQ(opener->opened.size(), 1);

    // No viewer on the machine: the receipt is saved all the same, and says it was not opened.
    opener->viewer = false;
    chooser->answer = folder.file(QStringLiteral("unviewed.pdf"));
    const std::optional<SharedReceipt> unviewed
        = await(ReceiptPdf::share(kShop, kOrder, DocumentOutput { chooser, opener, nullptr }));
    ASSERT_TRUE(unviewed);
    EXPECT_EQ(unviewed->path, folder.file(QStringLiteral("unviewed.pdf")));
    EXPECT_FALSE(unviewed->opened);
    EXPECT_TRUE(pdf_tools::holds(
        pdf_tools::extractText(folder.file(QStringLiteral("unviewed.pdf"))), QStringLiteral("متجر النور")));
    opener->viewer = true;

    // A folder that cannot be written is an error for the caller, never a silent success.
    chooser->answer = folder.file(QStringLiteral("missing/deeper/receipt.pdf"));
    // Neither of the two folders in this path exists, so the file cannot be created there.
    EXPECT_THROW(await(ReceiptPdf::share(kShop, kOrder, DocumentOutput { chooser, opener, nullptr })), StateError);
    // One call from the first share and one from the share without a viewer; the cancelled and the
    // failed share add none.
    EXPECT_EQ(opener->opened.size(), 2);
}

} // namespace
