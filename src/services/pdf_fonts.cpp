/*
 * Registers the bundled typefaces with Qt and builds fonts from them. The interface set loads
 * alone or as the first step of the full set, each guarded by its own flag. The PdfFonts family
 * functions go through requireFamily(), which loads the full set and then checks that Qt knows the
 * family, so a caller gets a usable name or a StateError.
 */
#include "services/pdf_fonts.h"

#include "data/api_exception.h"

#include <QFontDatabase>

#include <initializer_list>

// Kept outside any namespace, because Q_INIT_RESOURCE does not work inside one.
static void initFontResources()
{
    // The resources live in a static library: register them before the first use.
    Q_INIT_RESOURCE(fonts);
}

namespace {
void addFonts(std::initializer_list<const char *> files)
{
    for (const char *file : files) {
        // A negative id means the file was not loaded; the rest are still tried, and a missing
        // family shows up later in requireFamily().
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
            qWarning("Could not load the typeface %s", file);
    }
}
} // namespace

void loadInterfaceFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    // Set before loading, so a typeface that fails is warned about once and not tried again.
    loaded = true;
    initFontResources();
    addFonts({
        ":/fonts/Cairo_400Regular.ttf",
        ":/fonts/Cairo_600SemiBold.ttf",
        ":/fonts/Cairo_700Bold.ttf",
        ":/fonts/Cairo_800ExtraBold.ttf",
        ":/fonts/MaterialIcons-Regular.ttf",
    });
}

void loadBundledFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // Also registers the resources, which the files below need.
    loadInterfaceFonts();
    addFonts({
        ":/fonts/NotoNaskhArabic-Regular.ttf",
        ":/fonts/NotoNaskhArabic-Bold.ttf",
        ":/fonts/RobotoMono_400Regular.ttf",
        ":/fonts/RobotoMono_700Bold.ttf",
    });
}

namespace {
QString requireFamily(const QString &family)
{
    loadBundledFonts();
    if (!QFontDatabase::hasFamily(family))
        throw StateError(QStringLiteral("الخط غير متوفّر: ") + family);
    return family;
}
} // namespace

namespace PdfFonts {

QString naskh()
{
    return requireFamily(QStringLiteral("Noto Naskh Arabic"));
}

QString cairo()
{
    return requireFamily(QStringLiteral("Cairo"));
}

QString mono()
{
    return requireFamily(QStringLiteral("Roboto Mono"));
}

QFont font(const QString &family, double points, QFont::Weight weight)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace PdfFonts
