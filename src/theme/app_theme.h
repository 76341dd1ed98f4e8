#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include <initializer_list>

class QApplication;

// The brand palette, the same in both looks (alpha first).
namespace Brand {
constexpr QRgb navy = 0xFF0B1D3A;
constexpr QRgb gold = 0xFFC9A24B;
constexpr QRgb lightGold = 0xFFE8C77A;
constexpr QRgb darkGold = 0xFFA6852F;
constexpr QRgb red = 0xFFE03A4E;
constexpr QRgb green = 0xFF1FAA6B;
constexpr QRgb amber = 0xFFF5A623;
constexpr QRgb blue = 0xFF3B82F6;
constexpr QRgb white = 0xFFFFFFFF;
// Navy lifted for the dark look, where navy fills vanish into the dark surface.
constexpr QRgb liftedNavy = 0xFF5575B0;

// The colour with its alpha channel replaced by `opacity` (0..1).
QColor withOpacity(QRgb colour, double opacity);
} // namespace Brand

enum class ThemeMode { System, Light, Dark };

// The colours that depend on the brightness.
struct ThemeColors {
    bool dark = false;
    QColor surface; // cards, fields, sheets, drawer
    QColor onSurface; // text on surface
    QColor muted; // secondary text, icons, labels
    QColor lines; // borders, dividers, outlines
    QColor surfaceHighest; // highest surface container
    QColor background; // page background
    QColor focus; // the focus mark over the surface, its lines and the page
};

// Announces a switch of the look, once the application's palette and style sheet are the new ones.
class ThemeNotifier : public QObject
{
    Q_OBJECT

signals:
    void changed(bool dark);
};

// The two looks of the program, both made by one builder from the brand palette.
class AppTheme
{
public:
    static ThemeColors colors(bool dark);
    static QPalette palette(bool dark);
    static QString styleSheet(bool dark);
    // The colour of a focus mark drawn over each of `grounds`: the brand's gold where it stands out from
    // all of them at 3:1, otherwise the navy, otherwise white.
    static QColor focusMarkOver(std::initializer_list<QColor> grounds);
    // Relative luminance (0 black .. 1 white) of the colour's RGB, alpha ignored.
    static double luminance(const QColor &colour);
    // How two colours stand apart, from 1 (the same luminance) to 21 (black on white).
    static double contrastRatio(const QColor &a, const QColor &b);

    // Applies a look to the whole application (palette, style sheet, typeface), with the kit's input
    // rules that hold in either look (ux_input_rules.h).
    static void apply(QApplication &app, bool dark);
    // The look applied last; widgets that paint themselves read it.
    static const ThemeColors &current();
    static bool isDark() { return current().dark; }
    // Fires after `apply` put on a look other than the one before.
    static ThemeNotifier &notifier();

    // Whether the desktop itself is dark, read before the first look is applied.
    static bool systemPrefersDark();

    // Registers the typefaces shipped inside the program; call once after the application exists.
    static void loadFonts();
    // Registers only the screen's typefaces (Cairo and the icons), for the start: the documents' and
    // the code typefaces wait for loadFonts() once the first page has painted.
    static void loadInterfaceFonts();
    static QString uiFamily(); // Cairo
    static QString documentFamily(); // Noto Naskh Arabic
    static QString monoFamily(); // Roboto Mono
    static QFont font(int pixelSize, int weight = QFont::Normal);
};
