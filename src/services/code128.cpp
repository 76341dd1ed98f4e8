/*
 * Encodes a code through zint and reduces the vector drawing to dark bars measured in whole
 * modules, which the image function then paints at a chosen pixel size. Input is checked before
 * zint is called, and each refusal is thrown as a StateError, so a returned symbol is always a
 * complete one.
 */
#include "services/code128.h"

#include "data/api_exception.h"

#include <QPainter>

#include <zint.h>

#include <cmath>
#include <memory>

namespace {
// zint allocates the symbol, so it must be freed by zint; the smart pointer does this on the
// throwing paths too.
struct SymbolDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};
} // namespace

Code128Symbol encodeCode128(const QString &code)
{
    if (code.isEmpty())
        throw StateError(QStringLiteral("لا يمكن طباعة باركود فارغ"));
    // The test runs on UTF-16 units. An emoji is a surrogate pair, and both halves lie above 0xFF,
    // so it is refused as well.
    for (const QChar c : code) {
        if (c.unicode() > 0xFF)
            throw StateError(QStringLiteral("لا يمكن طباعة هذا الباركود: فيه محارف لا يكتبها Code 128 "
                                            "(المسموح: الأرقام والحروف اللاتينية والرموز الشائعة)"));
    }

    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        throw StateError(QStringLiteral("تعذّر ترميز الباركود"));
    symbol->symbology = BARCODE_CODE128;
    // zint reads UTF-8 and writes it as ISO/IEC 8859-1, using FNC4 for the upper half.
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const QByteArray utf8 = code.toUtf8();
    const int status
        = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Statuses below ZINT_ERROR are warnings, and the symbol is still used.
    if (status >= ZINT_ERROR)
        throw StateError(QStringLiteral("تعذّر ترميز الباركود (%1)").arg(QString::fromLatin1(symbol->errtxt)));
    if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector || symbol->width <= 0)
        throw StateError(QStringLiteral("تعذّر ترميز الباركود (%1)").arg(QString::fromLatin1(symbol->errtxt)));

    // The vector output is in its own units; the symbol's width in modules turns them back.
    Code128Symbol result;
    result.modules = symbol->width;
    // For example, a drawing 202 units wide for 101 modules gives a unit of 2, so a bar at x 22
    // with width 4 starts at module 11 and is 2 modules wide. Rounding absorbs floating-point
    // error.
    const double unit = symbol->vector->width / symbol->width;
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next) {
        const int start = int(std::lround(rect->x / unit));
        const int width = int(std::lround(rect->width / unit));
        if (width > 0)
            result.bars.append({ start, width });
    }
    return result;
}

QImage code128Image(const QString &code, int moduleWidth, int height, int quietModules)
{
    const Code128Symbol symbol = encodeCode128(code);
    // The quiet zone is counted on both sides: 101 modules with 10 quiet ones and 2 pixels per
    // module give 242 pixels.
    QImage image((symbol.modules + 2 * quietModules) * moduleWidth, height, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const Code128Symbol::Bar &bar : symbol.bars)
        painter.fillRect((quietModules + bar.start) * moduleWidth, 0, bar.width * moduleWidth, height, Qt::black);
    return image;
}
