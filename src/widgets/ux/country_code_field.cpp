/*
 * Shows a country's flag and dial code as a button and lets the user choose another from a
 * searchable sheet. A click runs open(), which spawns pick(); that awaits pickCountry(), whose
 * sheet closes with an index into kCountries. Rows, dividers and the result all rely on the order
 * of that table, so filtering hides rows instead of rebuilding them. The chosen country is stored
 * in the button first and then reported through the callback, while a dismissed sheet changes
 * nothing.
 */
#include "widgets/ux/country_code_field.h"

#include "widgets/ux/country_flag.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace kit {

namespace {

// These measures are shared by CountryCodeField's sizeHint and paintEvent. A part added to one
// must be added to the other, or the content no longer fits the box.
constexpr int kFlagSize = 15;
constexpr int kGap = 4;
constexpr int kArrow = 16;
constexpr int kInsetX = 8;
constexpr int kInsetY = 6;
constexpr int kMarginLeft = 4;
constexpr int kMarginRight = 8;

// Measuring and drawing of the dial code both use this font; a different one in either place would
// make the computed widths wrong.
QFont dialFont()
{
    return uxFont(13, 800);
}

// One country in the sheet: flag, Arabic name, and the dial code at the row's end.
class CountryRow : public QAbstractButton
{
public:
    // The index must be a valid position in kCountries, as painting looks the country up there
    // each time.
    CountryRow(int index, bool current, QWidget *parent)
        : QAbstractButton(parent), m_index(index), m_current(current), m_ink(new UxInk(this))
    {
        const Country &country = kCountries[size_t(index)];
        setObjectName(QStringLiteral("countryRow-") + country.isoCode);
        setAccessibleName(country.name + QLatin1Char(' ') + country.dialCode);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    int index() const { return m_index; }
    QSize sizeHint() const override { return { 240, 48 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Country &country = kCountries[size_t(m_index)];
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // The tint of the current country is laid down first, so the press effect and the focus
        // ring stay visible over it.
        if (m_current)
            painter.fillPath(shape, uxOpacity(UxColors::gold, 0.08));
        m_ink->paint(painter, shape, uxOnSurface());
        if (hasFocus()) {
            painter.setPen(QPen(uxFocusMark(), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int side = 12;
        const qreal flagWidth = CountryFlag::widthFor(country, 20);
        // Positions are worked out by hand for each direction. With a row 300 wide, a flag 30 and
        // a code 40, the flag starts at 12, the name covers 54 to 236 and the code starts at 248.
        // From right to left the code starts at 12, the name covers 64 to 246 and the flag starts
        // at 258.
        const qreal flagX = rtl ? width() - side - flagWidth : side;
        CountryFlag::paint(painter, country, QPointF(flagX, (height() - 20) / 2.0), 20);

        const QFont codeFont = dialFont();
        const int codeWidth = uxTextWidth(codeFont, country.dialCode);
        const QRect codeRect(rtl ? side : width() - side - codeWidth, 0, codeWidth, height());
        painter.setFont(codeFont);
        painter.setPen(m_current ? QColor::fromRgba(UxColors::deepGold) : uxMutedText());
        uxDrawLtr(painter, codeRect, Qt::AlignVCenter | Qt::AlignHCenter, country.dialCode);

        const int nameStart = side + int(flagWidth) + 12;
        const int nameWidth = width() - nameStart - side - codeWidth - 12;
        // In a very narrow row the remaining width can turn negative, so it is held at zero.
        const QRect nameRect(rtl ? side + codeWidth + 12 : nameStart, 0, std::max(0, nameWidth), height());
        painter.setFont(uxFont(13, QFont::Bold));
        painter.setPen(uxOnSurface());
        // AlignLeading without AlignAbsolute is mirrored by the painter, so the name hugs the flag
        // in both directions.
        painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            QFontMetrics(painter.font()).elidedText(country.name, Qt::ElideRight, nameRect.width()));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The press effect needs the point of the press; the base class must still get the event,
        // or clicked would not follow.
        m_ink->press(event->position());
        QAbstractButton::mousePressEvent(event);
    }

private:
    int m_index;
    bool m_current;
    UxInk *m_ink;
};

// The sheet: title, search field, and the rows of the countries that match it.
class CountryPickerSheet : public QWidget
{
public:
    explicit CountryPickerSheet(const Country &current)
    {
        setObjectName(QStringLiteral("countryPickerSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *title = new QLabel(QStringLiteral("اختَر مفتاح الدولة"), this);
        title->setFont(uxFont(14, 800));
        title->setObjectName(QStringLiteral("countrySheetTitle"));
        column->addWidget(title);
        column->addSpacing(12);

        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("countrySearch"));
        m_search->setPlaceholderText(QStringLiteral("ابحث عن دولة أو مفتاح..."));
        // The icon is given as a function, so its muted colour is looked up when the function is
        // called and not fixed here.
        uxFieldIcon(m_search, QLineEdit::LeadingPosition, [] { return uxIcon(UxIcon::Search, uxMutedText(), 18); });
        column->addWidget(m_search);
        column->addSpacing(8);

        m_noResults = new QLabel(QStringLiteral("لا توجد نتائج"), this);
        m_noResults->setObjectName(QStringLiteral("countryNoResults"));
        m_noResults->setAlignment(Qt::AlignCenter);
        m_noResults->setContentsMargins(0, 24, 0, 24);
        m_noResults->setFont(uxFont(13));
        m_noResults->setProperty("role", "muted");
        m_noResults->hide();
        column->addWidget(m_noResults);

        m_list = new QScrollArea(this);
        m_list->setWidgetResizable(true);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setFrameShape(QFrame::NoFrame);
        auto *rows = new QWidget(m_list);
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        for (int i = 0; i < int(kCountries.size()); ++i) {
            // Each row but the first has a divider above it, so the divider of row i is
            // m_dividers[i - 1]. onSearch depends on this offset.
            if (i > 0) {
                auto *divider = new QFrame(rows);
                divider->setProperty("divider", true);
                rowsLayout->addWidget(divider);
                m_dividers.append(divider);
            }
            auto *row = new CountryRow(i, kCountries[size_t(i)].isoCode == current.isoCode, rows);
            // The index is captured by value and becomes the sheet's result; its type has to stay
            // the int that pickCountry asks uxShowSheet for.
            connect(row, &QAbstractButton::clicked, this, [this, i] { OverlayHost::close(this, i); });
            rowsLayout->addWidget(row);
            m_rows.append(row);
        }
        // The stretch takes up the spare height, so the few rows left by a search stay together at
        // the top.
        rowsLayout->addStretch();
        m_list->setWidget(rows);
        column->addWidget(m_list, 1);

        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { onSearch(text); });
        // Focus given to the sheet goes to the search field, so typing can start at once.
        setFocusProxy(m_search);
    }

private:
    // Shows the matching rows with a divider only between two visible ones. If the second and
    // fourth of four rows match, the second is the first one shown and loses its divider, the
    // third is hidden with its own, and the fourth keeps the single line between them. With no
    // match the message takes the place of the list.
    void onSearch(const QString &text)
    {
        const QList<Country> shown = filterCountries(text);
        bool first = true;
        for (int i = 0; i < m_rows.size(); ++i) {
            const bool visible = shown.contains(kCountries[size_t(i)]);
            m_rows[i]->setVisible(visible);
            if (i > 0)
                m_dividers[i - 1]->setVisible(visible && !first);
            if (visible)
                first = false;
        }
        m_noResults->setVisible(shown.isEmpty());
        m_list->setVisible(!shown.isEmpty());
    }

    QLineEdit *m_search;
    QLabel *m_noResults;
    QScrollArea *m_list;
    QList<CountryRow *> m_rows;
    QList<QFrame *> m_dividers;
};

} // namespace

// Keeps the order of kCountries. The query is trimmed, and a blank one returns every country.
// Otherwise it may occur anywhere in the name or the dial code, so "63" finds "+963"; letter case
// counts.
QList<Country> filterCountries(const QString &query)
{
    const QString text = query.trimmed();
    QList<Country> result;
    for (const Country &country : kCountries) {
        if (text.isEmpty() || country.name.contains(text) || country.dialCode.contains(text))
            result.append(country);
    }
    return result;
}

// The current country is taken by value so that it lives in the coroutine's frame: the lambda
// below refers to it, and a reference to the caller's object could dangle once the coroutine is
// suspended.
QCoro::Task<std::optional<Country>> pickCountry(QWidget *context, Country current)
{
    auto sheet
        = uxShowSheet<int>(context, { .maxHeightFraction = 0.75 }, [&] { return new CountryPickerSheet(current); });
    const std::optional<int> index = co_await std::move(sheet);
    // An empty result means that no country was chosen. The range check guards the table lookup
    // that follows.
    if (!index || *index < 0 || *index >= int(kCountries.size()))
        co_return std::nullopt;
    co_return kCountries[size_t(*index)];
}

CountryCodeField::CountryCodeField(
    const Country &country, std::function<void(const Country &)> onChanged, QWidget *parent)
    : QAbstractButton(parent), m_country(country), m_onChanged(std::move(onChanged)), m_ink(new UxInk(this))
{
    setObjectName(QStringLiteral("countryCodeField"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(country.dialCode);
    // Using clicked rather than the mouse press lets the keyboard open the sheet as well.
    connect(this, &QAbstractButton::clicked, this, &CountryCodeField::open);
}

// Does not run the callback, so code that sets the country itself gets no report back. The width
// depends on flag and code, hence updateGeometry; the explicit update covers a new country that
// happens to need the same size.
void CountryCodeField::setCountry(const Country &country)
{
    m_country = country;
    setAccessibleName(country.dialCode);
    updateGeometry();
    update();
}

QSize CountryCodeField::sizeHint() const
{
    // The flag's width can be fractional and is rounded up. A flag of 22.5 and a code of 36 give
    // 23 + 4 + 36 + 16 = 79, and with margins and insets a button 79 + 12 + 16 = 107 wide.
    const int content = int(std::ceil(CountryFlag::widthFor(m_country, kFlagSize))) + kGap
        + uxTextWidth(dialFont(), m_country.dialCode) + kArrow;
    const int boxHeight = std::max(QFontMetrics(dialFont()).height(), kArrow) + 2 * kInsetY;
    return { kMarginLeft + kMarginRight + 2 * kInsetX + content, boxHeight };
}

void CountryCodeField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outer margin is physical: 4 on the left and 8 on the right, whatever the direction.
    const QRectF box = QRectF(rect()).adjusted(kMarginLeft, 0, -kMarginRight, 0);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, uxOpacity(UxColors::gold, 0.10));
    m_ink->paint(painter, shape, QColor::fromRgba(UxColors::deepGold));
    if (hasFocus()) {
        painter.setPen(QPen(uxFocusMark(), 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
    }

    // In reading order: flag, dial code, arrow.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor gold = QColor::fromRgba(UxColors::deepGold);
    const qreal flagWidth = CountryFlag::widthFor(m_country, kFlagSize);
    const int codeWidth = uxTextWidth(dialFont(), m_country.dialCode);
    const qreal midY = box.center().y();
    // Each part is placed from the one before it. In the 107 wide button the box runs from 4 to
    // 99; from left to right the flag is at 12, the code at 38.5 and the arrow from 74.5 to 90.5,
    // just inside the inset at 91. From right to left they start at 68.5, 28.5 and 12.5.
    const qreal flagX = rtl ? box.right() - kInsetX - flagWidth : box.left() + kInsetX;
    CountryFlag::paint(painter, m_country, QPointF(flagX, midY - kFlagSize / 2.0), kFlagSize);
    const qreal codeX = rtl ? flagX - kGap - codeWidth : flagX + flagWidth + kGap;
    painter.setFont(dialFont());
    painter.setPen(gold);
    // The side is left in both directions because codeX is already the physical left edge. The
    // extra pixel gives the text some slack beyond its measured width.
    uxDrawLtr(painter, QRectF(codeX, box.top(), codeWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
        m_country.dialCode);
    const qreal arrowX = rtl ? codeX - kArrow : codeX + codeWidth;
    paintUxIcon(painter, UxIcon::ArrowDropDown, QRectF(arrowX, midY - kArrow / 2.0, kArrow, kArrow), gold);
}

void CountryCodeField::mousePressEvent(QMouseEvent *event)
{
    m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

// The click handler is an ordinary function and cannot await, so the coroutine is handed to spawn
// with a name for the task.
void CountryCodeField::open()
{
    spawn(pick(), QStringLiteral("country picker"));
}

PageTask<> CountryCodeField::pick()
{
    auto task = pickCountry(this, m_country);
    const std::optional<Country> picked = co_await std::move(task);
    if (!picked)
        co_return;
    // The button is updated before the callback runs, so a callback that looks at it finds the new
    // country. Choosing the country already shown is reported too, as the two are not compared.
    setCountry(*picked);
    if (m_onChanged)
        m_onChanged(*picked);
}

} // namespace kit
