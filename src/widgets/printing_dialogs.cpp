#include "widgets/printing_dialogs.h"

#include "data/api_exception.h"
#include "services/pdf_document.h"
#include "utils/async.h"
#include "widgets/devices/device_library.h"
#include "widgets/file_dialog_looks.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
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
// Qt's own save dialog (where the desktop has none of its own) as a person expects it to save. Qt adds
// the suffix to whatever the name field holds, weighed against the process's folder rather than the
// dialog's: a folder's name with its closing "/" became the hidden file ".pdf" in that folder, and one
// without it a file beside the folder. Here a folder's name opens the folder, and a name that leaves no
// file name (nothing, or only an extension such as ".pdf") is refused with a line that says why.
class SaveDialog final : public QFileDialog
{
public:
    SaveDialog(QWidget *parent, const QString &folder, const QString &suggestedName, const QString &filter)
        : QFileDialog(parent, QStringLiteral("حفظ الملف"), QDir(folder).filePath(suggestedName), filter)
        , m_suggestedName(suggestedName)
    {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        const QString suffix = QFileInfo(suggestedName).suffix();
        setDefaultSuffix(suffix.isEmpty() ? QStringLiteral("pdf") : suffix);
    }

    void accept() override
    {
        auto *nameField = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *files = findChild<QListView *>(QStringLiteral("listView"));
        // A desktop's own dialog has none of Qt's widgets, and keeps its own rules.
        if (!nameField || !files || !nameField->isVisible()) {
            QFileDialog::accept();
            return;
        }
        // A folder chosen in the list opens, as Qt does.
        for (const QModelIndex &row : files->selectionModel()->selectedRows()) {
            if (QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).isDir()) {
                QFileDialog::accept();
                return;
            }
        }
        const QString typed = nameField->text().trimmed();
        if (typed.isEmpty()) {
            if (files->selectionModel()->selectedRows().isEmpty())
                refuse(QStringLiteral("اكتب اسماً للملف."));
            else
                QFileDialog::accept();
            return;
        }
        QString path = typed;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        if (QDir::isRelativePath(path))
            path = directory().absoluteFilePath(path);
        const QFileInfo target(path);
        if (target.isDir()) {
            // Into the folder, the document's own name offered again.
            setDirectory(QDir::cleanPath(target.absoluteFilePath()));
            nameField->setText(m_suggestedName);
            nameField->selectAll();
            refuse(QString());
            return;
        }
        const QString name = target.fileName();
        if (typed.endsWith(QLatin1Char('/')) || !target.dir().exists()) {
            refuse(QStringLiteral("لا يوجد مجلّد بهذا الاسم."));
            return;
        }
        if (QFileInfo(name).completeBaseName().isEmpty()) {
            refuse(QStringLiteral("اكتب اسماً للملف قبل الامتداد."));
            return;
        }
        refuse(QString());
        if (!name.contains(QLatin1Char('.')) && !defaultSuffix().isEmpty())
            nameField->setText(typed + QLatin1Char('.') + defaultSuffix());
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QFileDialog::showEvent(event);
        // Return in the name field is this dialog's, whatever Qt's Save button says: Qt disables the
        // button for an empty name, and Return then did nothing at all.
        if (auto *nameField = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); nameField && !m_keysTaken) {
            nameField->installEventFilter(this);
            m_keysTaken = true;
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->objectName() == QLatin1String("fileNameEdit")) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                accept();
                return true;
            }
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // Shows why the name was refused under the fields; an empty text takes the line away.
    void refuse(const QString &why)
    {
        if (!m_refusal) {
            if (why.isEmpty())
                return;
            auto *grid = qobject_cast<QGridLayout *>(layout());
            if (!grid)
                return;
            m_refusal = new QLabel(this);
            m_refusal->setObjectName(QStringLiteral("saveRefusal"));
            m_refusal->setTextFormat(Qt::PlainText);
            m_refusal->setWordWrap(true);
            m_refusal->setStyleSheet(
                QStringLiteral("color: %1; font-weight: bold;").arg(QColor::fromRgba(kit::UxColors::red).name()));
            grid->addWidget(m_refusal, grid->rowCount(), 0, 1, grid->columnCount());
            if (auto *nameField = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                connect(nameField, &QLineEdit::textEdited, m_refusal, [this] { refuse(QString()); });
            connect(this, &QFileDialog::directoryEntered, m_refusal, [this] { refuse(QString()); });
        }
        m_refusal->setText(why);
        m_refusal->setVisible(!why.isEmpty());
    }

    QString m_suggestedName;
    QLabel *m_refusal = nullptr;
    bool m_keysTaken = false;
};

} // namespace

QCoro::Task<std::optional<QString>> QtSaveFileChooser::chooseSavePath(QString suggestedName, QString filter)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto *dialog = new SaveDialog(dialogParent(), folder, suggestedName, filter);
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
