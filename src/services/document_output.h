#pragma once

// What the documents need of the desktop: a place to save a file, the system's viewer to open it,
// and the print dialog. Behind small interfaces so the core builds documents without widgets and
// tests run without dialogs; the window's library installs the real ones at start-up.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class PagedDocument;

// Asks the user where to save a new file.
class SaveFileChooser
{
public:
    virtual ~SaveFileChooser() = default;
    // The chosen path for a file suggested as `suggestedName`, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString filter) = 0;
};

// Opens a file with the program the system associates with it.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual bool openFile(const QString &path) = 0;
};

class SystemFileOpener final : public FileOpener
{
public:
    bool openFile(const QString &path) override;
};

// One document for the print dialog: its PDF, made once before the dialog opens, and the document
// itself to draw on the printer the user picks.
struct PrintJob {
    QString title;
    QByteArray pdf;
    std::shared_ptr<const PagedDocument> document;
};

class PrintDialog
{
public:
    virtual ~PrintDialog() = default;
    // Shows the system's print dialog for `job`; true when it was printed, false when cancelled.
    virtual QCoro::Task<bool> print(PrintJob job) = 0;
};

struct DocumentOutput {
    std::shared_ptr<SaveFileChooser> saveChooser;
    std::shared_ptr<FileOpener> opener;
    std::shared_ptr<PrintDialog> printDialog;

    // What was installed last; without an opener, the system's.
    static DocumentOutput current();
    static void install(DocumentOutput output);
};
