/*
 * Turns one dark-or-light flag into the look of the whole program. colors() picks the surface
 * colours and derives the focus mark from them, and palette() and styleSheet() both build on that
 * set, so natively drawn parts and styled parts agree. apply() installs the style, palette, font
 * and sheet on the application, records the set for current(), and tells listeners through
 * notifier() when the look switched. The desktop's own preference has to be read before the first
 * palette is installed, which apply() sees to itself.
 */
#include "theme/app_theme.h"

#include "services/pdf_fonts.h"

#include <QApplication>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace {

// Fusion, with Qt's own texts laid out as Arabic reads them. A shortcut's letter is not underlined: the
// line cuts through the joined letters of an Arabic word ("تراجع", "قص"), and Alt and the letter still
// work. A menu reads from the right, label, gap, shortcut, whatever the direction of the field whose
// menu it is: a left-to-right field (an amount, a phone number) would otherwise lay its menu out from
// the left, each Arabic label pressed against its shortcut ("Ctrl+Shift+Zأعد").
class ArabicTextStyle final : public QProxyStyle
{
public:
    // The proxy takes ownership of the base style, so the caller hands over a fresh one and does
    // not delete it.
    explicit ArabicTextStyle(QStyle *base) : QProxyStyle(base) { }

    int styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == SH_UnderlineShortcut)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // The direction is set after the base style's own polishing, on menus alone; other widgets
    // keep theirs. Overriding this one overload hides the base's polish() for the application and
    // for palettes, which the using line below brings back.
    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QMenu *>(widget))
            widget->setLayoutDirection(Qt::RightToLeft);
    }
    using QProxyStyle::polish;
};

// Starts as the dark set, so current() has usable colours even before the first apply().
ThemeColors g_current = AppTheme::colors(true);
// Needed beside g_current, which already says dark at the start: without it a first apply(true)
// would look like no change and send no signal.
bool g_applied = false;
// Tells "not read yet" apart from "read, and light", which g_systemDark alone could not.
bool g_systemDarkKnown = false;
bool g_systemDark = false;

// The alpha comes first in this form, as Qt style sheets read it: white at alpha 18 becomes
// "#12ffffff".
QString hex(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

// A focus mark is seen when it stands out at 3:1 from what it covers.
constexpr double kFocusContrast = 3.0;
} // namespace

// The opacity replaces whatever alpha the colour had, it does not multiply it. Values out of range
// are clamped, so 1.2 counts as 1.
QColor Brand::withOpacity(QRgb colour, double opacity)
{
    QColor result = QColor::fromRgba(colour);
    result.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return result;
}

ThemeColors AppTheme::colors(bool dark)
{
    // The values are matched to the members of ThemeColors by position, so a member added or moved
    // there has to be moved in both sets here. The focus mark is left out, because it is worked
    // out from the finished set.
    ThemeColors c = dark ? ThemeColors { true, QColor(0xFF152038), QColor(Qt::white), QColor(0xFF94A0B8),
        QColor(0xFF22304F), QColor(0xFF1B2A47), QColor(0xFF0B1120) }
                         : ThemeColors { false, QColor(Qt::white), QColor(0xFF0B1D3A), QColor(0xFF5C6B85),
                               QColor(0xFFE8EBF2), QColor(0xFFEEF0F6), QColor(0xFFF6F7FB) };
    // The gold in the dark look; on the light surface it stays near 2:1, so the navy there.
    c.focus = focusMarkOver({ c.surface, c.lines, c.surfaceHighest, c.background });
    return c;
}

// The relative luminance of WCAG: each sRGB channel is made linear, then weighted by how bright
// the eye finds it. The weights add up to 1, so black gives 0 and white 1. Alpha is ignored, so a
// translucent colour counts as if it were opaque.
double AppTheme::luminance(const QColor &colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The lighter colour always goes on top, so the order of the arguments does not matter. Equal
// colours give 1, and black with white gives 1.05 / 0.05 = 21.
double AppTheme::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Takes the first of gold, navy and white that reaches the contrast on every ground, so the
// hardest ground decides. On pure white a mark needs a luminance of at most 0.30, as 1.05 / 0.35 =
// 3; on pure black it needs at least 0.10, as 0.15 / 0.05 = 3. The order is a preference: a later
// colour is not tried once an earlier one passes, even if it would stand out more.
QColor AppTheme::focusMarkOver(std::initializer_list<QColor> grounds)
{
    for (const QRgb mark : { Brand::gold, Brand::navy, Brand::white }) {
        const bool standsOut = std::all_of(grounds.begin(), grounds.end(),
            [&](const QColor &ground) { return contrastRatio(QColor::fromRgba(mark), ground) >= kFocusContrast; });
        if (standsOut)
            return QColor::fromRgba(mark);
    }
    // Reached when none of the three stands out on every ground; navy is then given without that
    // contrast.
    return QColor::fromRgba(Brand::navy);
}

QPalette AppTheme::palette(bool dark)
{
    const ThemeColors c = colors(dark);
    // Roles not set below keep the default palette's colours.
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceHighest);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.muted);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::Highlight, QColor::fromRgba(Brand::gold));
    p.setColor(QPalette::HighlightedText, QColor::fromRgba(Brand::navy));
    p.setColor(QPalette::ToolTipBase, QColor::fromRgba(Brand::navy));
    p.setColor(QPalette::ToolTipText, Qt::white);
    // The same pair as the sheet's @textButton, so links and text buttons look alike.
    p.setColor(QPalette::Link, QColor::fromRgba(dark ? Brand::lightGold : Brand::darkGold));
    // The bevel roles take the theme's line and surface colours, so edges the style draws itself
    // match those from the sheet.
    p.setColor(QPalette::Mid, c.lines);
    p.setColor(QPalette::Midlight, c.surfaceHighest);
    p.setColor(QPalette::Dark, c.lines);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 80));
    // Setting a role without a group, as above, writes it for the disabled group too. This loop
    // therefore has to come after those calls, or they would overwrite the muted text.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, c.muted);
    return p;
}

// Fills a template whose colours are @ tokens, replaced as plain text one after another. A token
// that begins with another's name must come before it in the list: were @navy replaced first,
// @navyDisabled would turn into a colour followed by "Disabled". The same holds for @focusOnGold
// and @focus, and for @surfaceHighest and @surface.
QString AppTheme::styleSheet(bool dark)
{
    const ThemeColors c = colors(dark);
    // Kept in a variable because the button's fill and the focus mark chosen to stand out on it
    // must come from the same colour.
    const QColor secondaryFill = QColor::fromRgba(dark ? Brand::liftedNavy : Brand::navy);
    // Fields keep border plus padding constant in each state: sideways 1+14, 2+13 and 3+12 are all
    // 15 pixels, and vertically 1+10, 2+9 and 3+8 are all 11. The outlined button does the same
    // with 1+18 and 2+17, and text and tool buttons reserve a transparent border instead. Change a
    // border and its padding together. Selectors such as [variant="outlined"] read a widget's
    // properties, so a property changed after the widget was polished shows only once it is
    // polished again.
    QString css = QStringLiteral(R"CSS(
QWidget { font-family: "Cairo"; }
QToolTip { background: @navy; color: white; border: none; padding: 6px 10px; border-radius: 8px; }

QPushButton {
  background: @gold; color: @navy; border: none; border-radius: 14px;
  min-height: 48px; padding: 0 18px; font-weight: 700; font-size: 14px;
}
QPushButton:hover { background: @goldHover; }
QPushButton:pressed { background: @darkGold; }
QPushButton:disabled { background: @goldDisabled; color: @navyDisabled; }
QPushButton:focus { outline: none; border: 2px solid @focusOnGold; }

QPushButton[variant="outlined"] {
  background: transparent; color: @onSurface; border: 1px solid @lines; font-weight: 600;
}
QPushButton[variant="outlined"]:hover { background: @hoverTint; }
QPushButton[variant="outlined"]:disabled { color: @muted; }
QPushButton[variant="outlined"]:focus { border: 2px solid @focus; padding: 0 17px; }
QPushButton[variant="text"] {
  background: transparent; color: @textButton; border: 2px solid transparent; min-height: 36px; padding: 0 10px;
}
QPushButton[variant="text"]:hover { background: @hoverTint; }
QPushButton[variant="text"]:focus { border: 2px solid @focus; }
QPushButton[variant="danger"] { background: @red; color: white; }
QPushButton[variant="secondary"] { background: @secondaryFill; color: white; }
QPushButton[variant="danger"]:focus { border: 2px solid @focusOnRed; }
QPushButton[variant="secondary"]:focus { border: 2px solid @focusOnSecondary; }

QToolButton { background: transparent; border: 2px solid transparent; border-radius: 10px; padding: 4px; }
QToolButton:hover { background: @hoverTint; }
QToolButton:pressed { background: @pressTint; }
QToolButton:focus { border: 2px solid @focus; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit {
  background: @surface; color: @onSurface; border: 1px solid @lines; border-radius: 12px;
  padding: 10px 14px; selection-background-color: @gold; selection-color: @navy; font-size: 14px;
}
/* The wider border of a focused or refused field takes its pixel from the padding: the field keeps
   its size, whether it had the focus when its page was laid out or not. */
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QComboBox:focus, QDateEdit:focus { border: 2px solid @focus; padding: 9px 13px; }
QLineEdit[error="true"], QTextEdit[error="true"], QComboBox[error="true"] { border: 2px solid @red; padding: 9px 13px; }
/* A refused field stays red with the focus: its border grows by another pixel instead. */
QLineEdit[error="true"]:focus, QTextEdit[error="true"]:focus, QComboBox[error="true"]:focus {
  border: 3px solid @red; padding: 8px 12px; }
QLineEdit:disabled { color: @muted; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView { background: @surface; color: @onSurface; border: 1px solid @lines;
  selection-background-color: @goldTint; selection-color: @onSurface; }

QCheckBox, QRadioButton { color: @onSurface; spacing: 8px; font-size: 14px; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; }
QCheckBox::indicator { border: 2px solid @muted; border-radius: 4px; background: @surface; }
QCheckBox::indicator:checked { border-color: @gold; background: @gold; }
QRadioButton::indicator { border: 2px solid @muted; border-radius: 9px; background: @surface; }
QRadioButton::indicator:checked { border: 5px solid @gold; }

QLabel[role="muted"] { color: @muted; }
QLabel[role="error"] { color: @red; font-size: 11px; }
QLabel[role="title"] { color: @onSurface; font-weight: 700; font-size: 16px; }
QLabel[role="fieldLabel"] { color: @muted; font-weight: 600; font-size: 12px; }

QFrame[card="true"] { background: @surface; border: 1px solid @lines; border-radius: 20px; }
QFrame[divider="true"] { background: @lines; max-height: 1px; min-height: 1px; border: none; }

#appBar { background: @navy; }
#appBar QLabel { color: white; font-weight: 700; font-size: 16px; }
#appBar QToolButton { color: white; background: transparent; border: 2px solid transparent; padding: 4px;
  border-radius: 10px; }
#appBar QToolButton:hover { background: rgba(255,255,255,0.10); }
#appBar QToolButton:pressed { background: rgba(255,255,255,0.18); }
#appBar QToolButton:focus { border: 2px solid @focusOnBar; }

#snackBar { background: @navy; border-radius: 14px; }
#snackBar QLabel { color: white; font-size: 13px; }

#overlayCard { background: @surface; border: 1px solid @lines; border-radius: 20px; }
#overlaySheet { background: @surface; border-top-left-radius: 28px; border-top-right-radius: 28px; }
#sheetHandle { background: @handle; border-radius: 2px; }

QListView, QListWidget, QTreeView, QTableView {
  background: @surface; color: @onSurface; border: 1px solid @lines; border-radius: 12px; outline: none;
  alternate-background-color: @surfaceHighest;
}
QListView::item:selected, QListWidget::item:selected, QTreeView::item:selected, QTableView::item:selected {
  background: @goldTint; color: @onSurface;
}
QHeaderView::section { background: @surfaceHighest; color: @muted; border: none; padding: 6px 10px; font-weight: 600; }

QTabBar::tab { background: transparent; color: @muted; padding: 8px 16px; font-weight: 600; border: none;
  border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: @onSurface; border-bottom: 2px solid @gold; }

QProgressBar { background: @lines; border: none; border-radius: 3px; max-height: 6px; text-align: center; }
QProgressBar::chunk { background: @gold; border-radius: 3px; }

QMenu { background: @surface; color: @onSurface; border: 1px solid @lines; padding: 6px; border-radius: 12px; }
QMenu::item { padding: 8px 18px; border-radius: 8px; }
QMenu::item:selected { background: @goldTint; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: @lines; border-radius: 4px; min-height: 30px; min-width: 30px; }
QScrollBar::handle:hover { background: @muted; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)CSS");
    // clang-format off
    const QList<std::pair<const char *, QString>> tokens = {
        {"@navyDisabled", hex(Brand::withOpacity(Brand::navy, 0.5))},
        {"@goldDisabled", hex(Brand::withOpacity(Brand::gold, 0.4))},
        {"@goldHover", hex(QColor::fromRgba(Brand::gold).lighter(108))},
        {"@goldTint", hex(Brand::withOpacity(Brand::gold, 0.08 * 2))},
        {"@focusOnGold", hex(focusMarkOver({QColor::fromRgba(Brand::gold)}))},
        {"@focusOnRed", hex(focusMarkOver({QColor::fromRgba(Brand::red)}))},
        {"@focusOnSecondary", hex(focusMarkOver({secondaryFill}))},
        {"@focusOnBar", hex(focusMarkOver({QColor::fromRgba(Brand::navy)}))},
        {"@focus", hex(c.focus)},
        {"@hoverTint", hex(dark ? QColor(255, 255, 255, 18) : QColor(11, 29, 58, 12))},
        {"@pressTint", hex(dark ? QColor(255, 255, 255, 36) : QColor(11, 29, 58, 26))},
        {"@textButton", hex(QColor::fromRgba(dark ? Brand::lightGold : Brand::darkGold))},
 {"@handle", hex(Brand::withOpacity(dark ? 0xFF94A0B8 : 0xFF5C6B85, 0.3))},
        {"@darkGold", hex(QColor::fromRgba(Brand::darkGold))},
        {"@secondaryFill", hex(secondaryFill)},
        {"@navy", hex(QColor::fromRgba(Brand::navy))},
        {"@gold", hex(QColor::fromRgba(Brand::gold))},
        {"@red", hex(QColor::fromRgba(Brand::red))},
        {"@surfaceHighest", hex(c.surfaceHighest)},
        {"@surface", hex(c.surface)},
        {"@onSurface", hex(c.onSurface)},
        {"@muted", hex(c.muted)},
        {"@lines", hex(c.lines)},
    };
    // clang-format on
    for (const auto &[token, value] : tokens)
        css.replace(QLatin1String(token), value);
    // Every token used in the template has an entry in the list. A new one needs its own, or it
    // would stay in the sheet as text Qt cannot read as a colour.
    return css;
}

void AppTheme::apply(QApplication &app, bool dark)
{
    // This has to run before setPalette() below, after which the application's palette is the
    // program's own and says nothing about the desktop.
    if (!g_systemDarkKnown)
        systemPrefersDark();
    // Compared before g_current is overwritten. The first call always counts as a switch.
    const bool switched = !g_applied || g_current.dark != dark;
    g_applied = true;
    // Recorded before the application is touched, because the calls below send change events, and
    // a widget handling one may ask current() for its colours.
    g_current = colors(dark);
    // The application takes ownership of the new style. If Fusion cannot be created, the style in
    // use stays and the rest is still applied.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(new ArabicTextStyle(fusion));
    // Set after the style, since a change of style may bring its own palette with it.
    app.setPalette(palette(dark));
    app.setFont(font(14));
    app.setStyleSheet(styleSheet(dark));
    // Sent last, so listeners find the style, palette, font and sheet already in place. Applying
    // the same look again reinstalls everything but sends nothing.
    if (switched)
        emit notifier().changed(dark);
}

// Made on first use and never deleted, so it can still be reached while static objects are
// destroyed at exit.
ThemeNotifier &AppTheme::notifier()
{
    static ThemeNotifier *instance = new ThemeNotifier;
    return *instance;
}

// The reference stays valid for the whole run, but apply() changes the values behind it. Code that
// copies a colour has to fetch it again when the notifier signals.
const ThemeColors &AppTheme::current()
{
    return g_current;
}

bool AppTheme::systemPrefersDark()
{
    if (!g_systemDarkKnown) {
        // Read once, before the program's own palette replaces the desktop's.
        g_systemDarkKnown = true;
        const QPalette desktop = QGuiApplication::palette();
        // Lightness runs from 0 to 255, so a window darker than the middle means a dark desktop: a
        // grey of 32 counts as dark, one of 240 as light. The answer is kept, so a later change on
        // the desktop goes unnoticed until the next start.
        g_systemDark = desktop.color(QPalette::Window).lightness() < 128;
    }
    return g_systemDark;
}

// Stands outside the unnamed namespace because Q_INIT_RESOURCE does not work inside a namespace.
static void initAssets()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The resources live in a static library: register them before the first use.
    Q_INIT_RESOURCE(assets);
}

void AppTheme::loadFonts()
{
    initAssets();
    // The typefaces are resources of the core library, which the documents use too.
    loadBundledFonts();
}

// The leading :: in the body picks the free function of the same name; without it this method
// would call itself without end.
void AppTheme::loadInterfaceFonts()
{
    initAssets();
    ::loadInterfaceFonts();
}

// The style sheet names this family literally in its QWidget rule, so the two have to change
// together.
QString AppTheme::uiFamily()
{
    return QStringLiteral("Cairo");
}

QString AppTheme::documentFamily()
{
    return QStringLiteral("Noto Naskh Arabic");
}

QString AppTheme::monoFamily()
{
    return QStringLiteral("Roboto Mono");
}

// The size is in pixels, the unit the style sheet uses for its font sizes, not in points. The
// weight is on Qt's numeric scale, where 400 is normal and 700 bold.
QFont AppTheme::font(int pixelSize, int weight)
{
    QFont f(uiFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}
