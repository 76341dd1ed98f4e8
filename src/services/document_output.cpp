/*
 * Keeps the installed desktop services in one program-wide static and hands out copies of them,
 * with the system's file opener filled in when none was installed.
 */
#include "services/document_output.h"

#include <QDesktopServices>
#include <QUrl>

bool SystemFileOpener::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {
DocumentOutput &installed()
{
    static DocumentOutput output;
    return output;
}
} // namespace

DocumentOutput DocumentOutput::current()
{
    // The fallback goes into this copy only; the installed set stays without an opener.
    DocumentOutput output = installed();
    if (!output.opener)
        output.opener = std::make_shared<SystemFileOpener>();
    return output;
}

void DocumentOutput::install(DocumentOutput output)
{
    installed() = std::move(output);
}
