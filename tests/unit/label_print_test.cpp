// Printing a label: the code is checked before any dialog opens, the dialog gets the label's PDF
// and document, the printer draws it at its own size, and the desktop's dialogs are awaited without
// a nested event loop (cancel and choose).
#include "data/api_exception.h"
#include "label_pdf_tools.h"
#include "services/barcode_label_pdf.h"
#include "services/printer_service.h"
#include "support/test_support.h"
#include "utils/async.h"
#include "widgets/printing_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

// Takes the place of the system dialog: it opens no window, keeps each job it is given and answers
// that it was printed. The tests read the list to see whether printing got this far and with what.
class FakePrintDialog final : public PrintDialog
{
public:
    QList<PrintJob> jobs;
    QCoro::Task<bool> print(PrintJob job) override
    {
        jobs.append(std::move(job));
        // Nothing is awaited before this, so the caller gets its answer without waiting for a
        // user.
        co_return true;
    }
};

// Sets the print dialog and leaves the other members at their defaults. The pointer is shared so
// that the test can still read the jobs after handing the output over.
DocumentOutput withDialog(std::shared_ptr<FakePrintDialog> dialog)
{
    DocumentOutput output;
    output.printDialog = std::move(dialog);
    return output;
}

// Keeps looking through the top-level widgets until a visible dialog of the wanted type turns up.
// The result of spinUntil is dropped because a null pointer says the same, so callers must check
// for null before using the dialog.
template<typename Dialog> Dialog *waitForDialog()
{
    Dialog *found = nullptr;
    (void)testing_support::spinUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // The list of top-level widgets includes hidden ones, so a dialog that was closed but
            // not yet deleted must not be taken for the new one.
            if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

TEST(LabelPrinting, DialogGetsTheEightyMillimetreLabelOfTheCode)
{
    auto dialog = std::make_shared<FakePrintDialog>();
    await(PrinterService::instance().printBarcodeLabel(
        QStringLiteral("6291041500213"), QStringLiteral("  زيت زيتون "), withDialog(dialog)));
    // Has to stop the test when it fails, since first() on an empty list is not allowed.
    ASSERT_EQ(dialog->jobs.size(), 1);
    const PrintJob &job = dialog->jobs.first();
    EXPECT_EQ(job.title, "6291041500213");
    testing_support::TempFolder folder;
    const QString path = pdf_tools::writeFile(folder, QStringLiteral("job.pdf"), job.pdf);
    EXPECT_NEAR(pdf_tools::pageSize(path).width(), 80 * 72 / 25.4, 0.5);
    // Decoding the job's own PDF shows that the dialog was given the bars of this code, beyond a
    // page of the right width.
    EXPECT_EQ(pdf_tools::decode(pdf_tools::rasterise(path, 203)), QStringList { "6291041500213" });
    ASSERT_NE(job.document, nullptr);
}

TEST(LabelPrinting, CodeOutsideLatin1FailsBeforeAnyDialog)
{
    auto dialog = std::make_shared<FakePrintDialog>();
    try {
        await(PrinterService::instance().printBarcodeLabel(
            QStringLiteral("٦٢٩١٠٤١"), QStringLiteral("زيت"), withDialog(dialog)));
        ADD_FAILURE() << "an Arabic-digit code was printed";
    } catch (const StateError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("Code 128")));
    }
    // The error alone does not tell when it came; the empty list shows that the dialog had not
    // been asked by then.
    EXPECT_TRUE(dialog->jobs.isEmpty());
}

TEST(LabelPrinting, WithoutAPrintDialogItFailsWithAMessage)
{
    // The code 123 is one that labels accept, so the error comes from the output having no print
    // dialog.
    EXPECT_THROW(await(PrinterService::instance().printBarcodeLabel(
                     QStringLiteral("123"), QStringLiteral("x"), DocumentOutput())),
        StateError);
}

TEST(LabelPrinting, ReceiptHookPrintsNothing)
{
    auto dialog = std::make_shared<FakePrintDialog>();
    // The dialog is installed so that an attempt to print would leave a job behind; without it an
    // empty list would prove nothing.
    DocumentOutput::install(withDialog(dialog));
    await(maybePrintNewOrderReceipt(QJsonObject { { "orderNumber", "ORD-1" } }));
    EXPECT_TRUE(dialog->jobs.isEmpty());
    // The installed output outlives the test, so it is put back to an empty one for the tests that
    // follow.
    DocumentOutput::install({});
}

TEST(LabelPrinting, PrinterDrawsTheLabelAtItsOwnSize)
{
    testing_support::TempFolder folder;
    const QString path = folder.file(QStringLiteral("printed.pdf"));
    // Writing to a PDF file lets the printed page be measured and decoded without a real printer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4)); // what a dialog may have chosen
    const BarcodeLabel label(QStringLiteral("SKU-00042"), QStringLiteral("قميص قطني"), 80);
    // Must replace the A4 page set above: A4 is about 595 by 842 points, while the checks below
    // want a width near 226.8 and a height under about 170.
    QtPrintDialog::printOn(printer, label);
    EXPECT_NEAR(pdf_tools::pageSize(path).width(), 80 * 72 / 25.4, 0.5);
    EXPECT_LT(pdf_tools::pageSize(path).height(), 60 * 72 / 25.4);
    const QImage page = pdf_tools::rasterise(path, 150);
    EXPECT_EQ(pdf_tools::decode(page), QStringList { "SKU-00042" });
    page.save(
        testing_support::outputDir(QStringLiteral("documents")).filePath(QStringLiteral("label-printed-150dpi.png")));
}

TEST(LabelPrinting, CancelledSystemPrintDialogPrintsNothing)
{
    auto label = std::make_shared<const BarcodeLabel>(QStringLiteral("123"), QStringLiteral("x"), 80);
    QtPrintDialog real;
    bool done = false;
    // Starts as true so that the final check passes only if the cancelled dialog really answered
    // false.
    bool printed = true;
    // The coroutine reaches these variables through the lambda object, so the lambda and the
    // variables must live until done is set.
    auto run = [&]() -> QCoro::Task<> {
        auto printing = real.print(PrintJob { label->title(), label->toPdf(), label });
        printed = co_await std::move(printing);
        done = true;
    };
    // Starts the printing without waiting for it, which leaves the test free to find the dialog
    // and answer it.
    spawn(run(), QStringLiteral("print"));
    QPrintDialog *dialog = waitForDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    // The printer the dialog shows is already set to the label's page.
    EXPECT_NEAR(dialog->printer()->pageLayout().fullRectPoints().width(), 227, 1);
    // The dialog was set to the label's width of 226.8 points, rounded to 227, before this cancel.
    dialog->reject();
    // The event loop has to turn for the coroutine to resume after the dialog closes.
    ASSERT_TRUE(testing_support::spinUntil([&] { return done; }));
    EXPECT_FALSE(printed);
}

TEST(LabelPrinting, WithoutTheDevicesLibraryPrintingSaysSoAndOpensNoDialog)
{
    testing_support::TempFolder empty;
    // Points the program at an empty folder, so the library cannot be found there. The variable
    // holds for the whole process.
    qputenv("VELMAR_DEVICES_DIR", empty.path().toUtf8());
    auto label = std::make_shared<const BarcodeLabel>(QStringLiteral("123"), QStringLiteral("x"), 80);
    QtPrintDialog real;
    QString failure;
    try {
        await(real.print(PrintJob { label->title(), label->toPdf(), label }));
    } catch (const StateError &error) {
        failure = error.text();
    }
    // Cleared before the checks and after the catch, so a StateError does not leave it set for
    // later tests. If nothing was thrown, failure is still empty and the comparison below fails.
    qunsetenv("VELMAR_DEVICES_DIR");
    EXPECT_EQ(failure, QStringLiteral("تعذّرت الطباعة: مكتبة الكاميرا والطباعة غير مثبّتة مع البرنامج"));
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QPrintDialog *>(widget), nullptr);
}

TEST(LabelPrinting, SystemFileDialogGivesTheChosenPathOrNone)
{
    testing_support::TempFolder folder;
    QtSaveFileChooser chooser;
    // One chooser serves both rounds, so it must also work again after a first answer.
    for (const bool accept : { true, false }) {
        // The outer optional tells whether the coroutine has answered yet, the inner one whether a
        // path was chosen. A cancelled dialog therefore gives an outer value that holds an empty
        // inner one.
        std::optional<std::optional<QString>> answer;
        auto run = [&]() -> QCoro::Task<> {
            auto choosing = chooser.chooseSavePath(QStringLiteral("receipt-ORD-7.pdf"), QStringLiteral("PDF (*.pdf)"));
            answer = co_await std::move(choosing);
        };
        spawn(run(), QStringLiteral("choose"));
        QFileDialog *dialog = waitForDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        if (accept) {
            dialog->setDirectory(folder.path());
            dialog->selectFile(folder.file(QStringLiteral("receipt-ORD-7.pdf")));
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // QFileDialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        // The answer and the lambda belong to this round of the loop, so the coroutine has to
        // finish before the round ends.
        ASSERT_TRUE(testing_support::spinUntil([&] { return answer.has_value(); }));
        if (accept)
            EXPECT_EQ(answer->value_or(QString()), folder.file(QStringLiteral("receipt-ORD-7.pdf")));
        else
            EXPECT_FALSE(answer->has_value());
    }
}

} // namespace
