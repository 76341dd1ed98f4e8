#pragma once

#include "services/document_output.h"

class QPagedPaintDevice;
class QWidget;

// The desktop's own dialogs behind the document interfaces: the system file dialog to choose where a
// document is saved, and the system print dialog (from the devices library, loaded on the first
// print). Both open without a nested event loop and are awaited until the user is done.
class QtSaveFileChooser final : public SaveFileChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString filter) override;
};

class QtPrintDialog final : public PrintDialog
{
public:
    QCoro::Task<bool> print(PrintJob job) override;

    // Draws `document` on `printer` at the document's own page size, whatever page the dialog
    // chose. Throws when the printer cannot be started.
    static void printOn(QPagedPaintDevice &printer, const PagedDocument &document);
};

// Installs the desktop's dialogs for every document of the program (called once at start-up).
void installDesktopDocumentOutput();
