#include "widgets/printing_dialogs.h"

#include "data/api_exception.h"
#include "services/pdf_document.h"
#include "utils/async.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace {
QWidget *dialogParent()
{
    if (RootNavigator *navigator = RootNavigator::instance())
        return navigator->window();
    return QApplication::activeWindow();
}
} // namespace

QCoro::Task<std::optional<QString>> QtSaveFileChooser::chooseSavePath(QString suggestedName, QString filter)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto *dialog
        = new QFileDialog(dialogParent(), QStringLiteral("حفظ الملف"), QDir(folder).filePath(suggestedName), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The first of these to arrive decides; a dialog that goes away without an answer is a cancel.
    Completer<std::optional<QString>> chosen;
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) mutable { chosen.complete(path); });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen](int) mutable { chosen.complete(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
    dialog->open();
    const auto future = chosen.future();
    co_return co_await future;
}

QCoro::Task<bool> QtPrintDialog::print(PrintJob job)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(job.title);
    printer->setFullPage(true);
    printer->setPageLayout(job.document->pageLayout(*printer));
    auto *dialog = new QPrintDialog(printer.get(), dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Completer<bool> accepted;
    QObject::connect(dialog, &QDialog::finished, dialog,
        [accepted](int result) mutable { accepted.complete(result == QDialog::Accepted); });
    QObject::connect(dialog, &QObject::destroyed, [accepted]() mutable { accepted.complete(false); });
    dialog->open();
    const auto future = accepted.future();
    if (!co_await future)
        co_return false;
    printOn(*printer, *job.document);
    co_return true;
}

void QtPrintDialog::printOn(QPrinter &printer, const PagedDocument &document)
{
    // A roll label keeps its own size: the page format the dialog asked for does not resize it.
    printer.setFullPage(true);
    printer.setPageLayout(document.pageLayout(printer));
    QPainter painter;
    if (!painter.begin(&printer))
        throw StateError(QStringLiteral("تعذّر بدء الطباعة على الطابعة المختارة"));
    document.paint(painter, printer);
    painter.end();
}

void installDesktopDocumentOutput()
{
    DocumentOutput::install({ std::make_shared<QtSaveFileChooser>(), std::make_shared<SystemFileOpener>(),
        std::make_shared<QtPrintDialog>() });
}
