#pragma once

// The frame of a page pushed over a section: the navy bar with its back button, the page shown while
// a load runs, and the scrolling body that centres a form.

#include <QMargins>
#include <QString>

#include <functional>

class QFrame;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kit {

// Form pages keep 8 pixels after the bar's last item and a flat back button; the other pushed pages
// keep 12 and the look's own button.
enum class UxBackBarStyle { form, page };

// The bar ("appBar") and its back button ("back", "رجوع"), already in `row`: the page adds its title
// and actions after it.
struct UxBackBar {
    QFrame *bar = nullptr;
    QHBoxLayout *row = nullptr;
    QToolButton *back = nullptr;
};

UxBackBar uxBackBar(QWidget *page, std::function<void()> onBack, UxBackBarStyle style = UxBackBarStyle::form);

// A page with nothing but the gold spinner at its centre.
QWidget *uxWaitingPage(QWidget *parent);

// A scroll area ("form") that never scrolls sideways, and the empty widget centred in it within
// `margins`, at most `maxWidth` wide, for the page to fill.
struct UxCentredScroll {
    QScrollArea *scroll = nullptr;
    QWidget *content = nullptr;
};

UxCentredScroll uxCentredScroll(int maxWidth, const QMargins &margins, QWidget *parent);

// A scroll area that never scrolls sideways over a column laid out within `margins`, `spacing` apart;
// the column is put in `column` for the page to fill.
QScrollArea *uxScrollColumn(QVBoxLayout **column, const QMargins &margins, int spacing);

} // namespace kit
