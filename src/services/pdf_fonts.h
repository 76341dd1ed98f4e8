#pragma once

#include <QFont>
#include <QString>

// The typefaces shipped inside the program (Qt resources of the core library, so documents built
// without widgets have them too). Registered once per process; safe to call again.
void loadBundledFonts();
// Only the screen's typefaces (Cairo and the icons): what the first page needs before it paints.
void loadInterfaceFonts();

// The typefaces the documents are laid out in. Each call makes sure they are registered and throws
// a StateError when one is missing, so a document is never drawn in a fallback face (Qt falls back
// to DejaVu for Arabic).
namespace PdfFonts {
QString naskh(); // Noto Naskh Arabic, regular and bold: receipts
QString cairo(); // Cairo, regular and semi-bold: labels
QString mono(); // Roboto Mono: the code under a label's bars
// A font of `family` at `points` with `weight`, without hinting (documents are scaled, not screens).
QFont font(const QString &family, double points, QFont::Weight weight = QFont::Normal);
} // namespace PdfFonts
