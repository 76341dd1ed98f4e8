#include "widgets/printing_dialogs.h"

#include "data/api_exception.h"
#include "services/pdf_document.h"
#include "utils/async.h"
#include "widgets/devices/device_library.h"
#include "widgets/file_dialog_looks.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPagedPaintDevice>
#include <QPainter>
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
    adaptFileDialog(dialog);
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
    QString why;
    devices::Library *library = devices::library(&why);
    if (!library) {
        qWarning().noquote() << "devices library not loaded:" << why;
        throw StateError(QStringLiteral("تعذّرت الطباعة: ") + devices::missingText());
    }
    std::shared_ptr<QPagedPaintDevice> printer = library->printer(job.title);
    printer->setPageLayout(job.document->pageLayout(*printer));
    Completer<bool> accepted;
    library->openPrintDialog(printer, dialogParent(), [accepted](bool chosen) mutable { accepted.complete(chosen); });
    const auto future = accepted.future();
    if (!co_await future)
        co_return false;
    printOn(*printer, *job.document);
    co_return true;
}

void QtPrintDialog::printOn(QPagedPaintDevice &printer, const PagedDocument &document)
{
    // A roll label keeps its own size: the page format the dialog asked for does not resize it, and
    // the printer's own margins do not move it.
    QPageLayout layout = document.pageLayout(printer);
    layout.setMode(QPageLayout::FullPageMode);
    printer.setPageLayout(layout);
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
