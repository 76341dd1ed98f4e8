/*
 * Runs the server actions of a record page and builds the common pieces of its layout. An action
 * sets the busy flag, awaits its request and goes through endAction, which tells the outcome,
 * refreshes the view where needed, drops the flag and emits actionEnded. The write buttons share
 * that flag: their actions stay in a list, and are handed out or withheld by it. The derived page
 * has to set m_view before refresh() can run.
 */
#include "widgets/parts/detail_page_parts.h"

#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>

using namespace kit;

namespace {

constexpr int kContentWidth = 760;

} // namespace

// The page is the view's parent and is also watched through a QPointer: a load that ends once the
// page is gone gets no content, instead of calling a `build` that may use the page.
DetailRecordView::DetailRecordView(
    AppState &state, const QString &keyPrefix, Loader load, Build build, RecordKinds follows, QWidget *page)
    : AsyncView<QJsonObject>(state,
        Options { keyPrefix + QStringLiteral("-0"), std::move(load),
            [alive = QPointer<QWidget>(page), build = std::move(build)](
                const QJsonObject &record, Reload) -> QWidget * { return alive ? build(record) : nullptr; },
            {}, {}, follows },
        page)
    , m_keyPrefix(keyPrefix)
{ }

std::optional<QJsonObject> DetailRecordView::shown() const
{
    if (phase() != Phase::content)
        return std::nullopt;
    return data();
}

void DetailRecordView::loadAgain()
{
    // The constructor took "-0", so the first call here asks for "-1" and the next for "-2".
    ++m_loads;
    setKey(m_keyPrefix + QLatin1Char('-') + QString::number(m_loads));
}

DetailPage::DetailPage(QWidget *parent) : QWidget(parent)
{ }

AsyncViewBase *DetailPage::view() const
{
    return m_view;
}

void DetailPage::refresh()
{
    m_view->refresh();
}

// A coroutine: its parameters are taken by value because they must live on in its frame after the
// caller has returned.
PageTask<> DetailPage::runAction(std::function<QCoro::Task<QJsonObject>()> action, QString success, FailureWords words)
{
    setBusy(true);
    std::exception_ptr failure;
    try {
        // Called inside the try, so that what `action` throws before its first suspension ends the
        // same way as a failed request.
        auto request = action();
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // endAction reads an empty text as success, so a failure has to come with words.
    endAction(failure ? failureText(failure, words) : QString(), success, reloadAfter(failure));
}

void DetailPage::endAction(const QString &failure, const QString &success, bool unsure)
{
    if (failure.isEmpty()) {
        snack(success);
        refresh();
    } else {
        snack(failure);
        if (unsure)
            refresh();
    }
    // The flag drops before the signal, so a listener that starts the next action finds the page
    // free.
    setBusy(false);
    emit actionEnded();
}

PageTask<std::optional<QJsonObject>> DetailPage::askInSheet(std::function<QWidget *()> make, OverlayOptions options)
{
    auto sheet = uxShowSheet<QJsonObject>(this, options, std::move(make));
    std::optional<QJsonObject> body = co_await std::move(sheet);
    // With a body the signal waits: the caller still has the action to run, and its own end emits
    // it.
    if (!body)
        emit actionEnded();
    co_return body;
}

void DetailPage::snack(const QString &text)
{
    // Outside a navigator the text is dropped without a word.
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

void DetailPage::start(PageTask<> task, const QString &what)
{
    spawn(std::move(task), what);
}

void DetailPage::addWriteControl(UxButton *button, std::function<void()> action)
{
    m_writeControls.append({ button, std::move(action) });
    // Read back from the list, since `action` was moved into it. A button added while the page is
    // busy starts without its action and gets it at the next refreshWriteControls().
    button->setOnPressed(m_busy ? UxButton::Action() : m_writeControls.last().action);
}

void DetailPage::refreshWriteControls()
{
    for (const WriteControl &control : std::as_const(m_writeControls)) {
        // A button deleted with its content leaves a null pointer here, which is passed over until
        // dropWriteControls() clears the list.
        if (control.button)
            control.button->setOnPressed(m_busy ? UxButton::Action() : control.action);
    }
}

void DetailPage::dropWriteControls()
{
    m_writeControls.clear();
}

HeaderStretch::HeaderStretch(int fullHeight, QWidget *parent)
    : QWidget(parent), m_content(new QWidget(this)), m_fade(new QGraphicsOpacityEffect(this)), m_full(fullHeight)
{
    m_fade->setEnabled(false);
    // The widget takes ownership of the effect, which is deleted with it.
    m_content->setGraphicsEffect(m_fade);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content);
    setFixedHeight(fullHeight);
}

void HeaderStretch::setStretch(int height)
{
    height = std::clamp(height, 0, m_full);
    setFixedHeight(height);
    // What the content needs whole: its layout's least height, below which its lines get cut.
    const int need = m_content->minimumSizeHint().height();
    m_content->setVisible(height > 0 && height >= need);
    // With a full height of 200 and a need of 120, a height of 160 gives 0.5 and 120 gives 0.
    // Content that needs the full height or more doesn't fade, which also keeps the divisor above
    // zero.
    const double opacity = need >= m_full ? 1.0 : std::clamp(double(height - need) / (m_full - need), 0.0, 1.0);
    // The effect draws the content through a pixmap of its own: only while it fades.
    m_fade->setEnabled(opacity < 1.0);
    m_fade->setOpacity(opacity);
}

namespace detail_page {

QScrollArea *scrollColumn(QWidget *content, const QString &objectName, QWidget *page, QMargins margins)
{
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scrolled = new QWidget(scroll);
    auto *centre = new QHBoxLayout(scrolled);
    centre->setContentsMargins(margins);
    content->setParent(scrolled);
    // In a viewport 1000 wide with side margins of 16, 968 remain: the content takes 760 and
    // stands 104 from each margin.
    content->setMaximumWidth(kContentWidth);
    centre->addWidget(content, 1);
    scroll->setWidget(scrolled);
    return scroll;
}

QWidget *actionBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("actionBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background and the line off the widgets placed inside
    // the bar.
    bar->setStyleSheet(QStringLiteral("#actionBar { background: %1; border-top: 1px solid %2; }")
                           .arg(uxSurface().name(), uxLine().name()));
    markBottomBar(bar);
    return bar;
}

UxCard *card(QWidget *child, QWidget *parent, std::optional<QColor> fill, std::optional<QColor> border)
{
    return new UxCard(child, QMargins(16, 14, 16, 14), fill, border, false, {}, parent);
}

} // namespace detail_page

#include "moc_detail_page_parts.cpp"
