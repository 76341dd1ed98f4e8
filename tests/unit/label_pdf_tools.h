#pragma once

// Looking at a PDF the way a reader or a printer does: poppler's own tools (poppler-utils) for the
// pixels, the text and the fonts, ZXing for the bars.

#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

namespace pdf_tools {

// Runs a poppler tool and gives its standard output; a failure fails the test.
inline QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

inline QString writeFile(const testing_support::TempFolder &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.file(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Page `page` (from 1) rendered at `dpi` into a picture.
inline QImage rasterise(const QString &pdfPath, int dpi, int page = 1)
{
    const QString prefix = pdfPath + QStringLiteral("-%1-%2").arg(dpi).arg(page);
    run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
            QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdfPath, prefix });
    return QImage(prefix + QStringLiteral(".png"));
}

// The text poppler extracts, in Unicode normal form KC (Arabic presentation forms become letters).
inline QString extractText(const QString &pdfPath)
{
    const QByteArray text = run(
        QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-") });
    return QString::fromUtf8(text).normalized(QString::NormalizationForm_KC);
}

// Text with the white space, the direction marks and the Arabic vowel marks taken out. Poppler
// splits Arabic words after the letters that do not join the next one, and gives stacked marks
// (shadda with a vowel, tanween) in its own order, so checks compare compacted texts.
inline QString compact(QString text)
{
    text.remove(QRegularExpression(
        QStringLiteral("[\\s\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}\\x{064B}-\\x{0652}\\x{0670}]")));
    return text;
}

// Whether `text` holds `words` (compared compacted, see above).
inline bool holds(const QString &text, const QString &words)
{
    return compact(text).contains(compact(words));
}

inline int pageCount(const QString &pdfPath)
{
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), { pdfPath }));
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return 0;
}

// The page size pdfinfo reports, in points.
inline QSizeF pageSize(const QString &pdfPath)
{
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), { pdfPath }));
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Page size:"))) {
            const QStringList parts = line.mid(10).simplified().split(QLatin1Char(' '));
            if (parts.size() >= 3)
                return QSizeF(parts[0].toDouble(), parts[2].toDouble());
        }
    }
    return {};
}

// The names of the fonts pdffonts lists with "emb" set to yes.
inline QStringList embeddedFonts(const QString &pdfPath)
{
    const QString listing = QString::fromUtf8(run(QStringLiteral("pdffonts"), { pdfPath }));
    QStringList names;
    const QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList columns = lines[i].simplified().split(QLatin1Char(' '));
        // name type [encoding...] emb sub uni object ID: "emb" is the fifth field from the end.
        if (columns.size() >= 6 && columns[columns.size() - 5] == QStringLiteral("yes"))
            names.append(columns[0]);
    }
    return names;
}

// The barcodes ZXing reads in a picture, as text.
inline QStringList decode(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view))
        texts.append(QString::fromStdString(result.text()));
    return texts;
}

} // namespace pdf_tools
