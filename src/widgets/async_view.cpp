/*
 * Shows one face at a time for a load and decides what stays on screen while the next one runs.
 * Each load started here takes the next number from m_generation, and the result comes back
 * through one of the show functions or, for a failed refresh, through keepAfterFailedRefresh.
 * Those functions do not check the number themselves, so the caller must first drop a result that
 * is no longer current. m_inPlaceGeneration marks the load that leaves the content in view; 0
 * means there is none. A plain reload clears the faces first, while a load in place swaps or
 * updates the content only when its answer is there.
 */
#include "widgets/async_view.h"

#include "data/api_exception.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QStackedLayout>

using namespace kit;

namespace {
constexpr int kEmptyTopGap = 80;
} // namespace

// UxIcon::None is replaced before it is stored, so icon() reports Inbox in that case too. The
// stretches above and below keep icon and text together in the middle of whatever height the
// widget gets.
EmptyState::EmptyState(const QString &message, UxIcon icon, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
    , m_icon(icon == UxIcon::None ? UxIcon::Inbox : icon)
    , m_iconLabel(new QLabel(this))
    , m_text(new QLabel(message, this))
{
    setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(12);
    column->addStretch();
    m_iconLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_iconLabel);
    // QLabel would otherwise guess the format and could render a message that looks like markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(uxFont(14));
    m_text->setObjectName(QStringLiteral("emptyStateText"));
    column->addWidget(m_text);
    column->addStretch();
    restyle();
}

// The colours are fixed in the pixmap and the style sheet, so a theme change reaches them only by
// making both again.
void EmptyState::restyle()
{
    const QColor iconColour = uxOpacity(UxColors::darkMuted, AppTheme::isDark() ? 0.5 : 1.0);
    m_iconLabel->setPixmap(uxIconPixmap(m_icon, iconColour, 48));
    // HexArgb keeps the alpha part of the colour, which the default name() leaves out.
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name(QColor::HexArgb)));
}

void EmptyState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        restyle();
}

// No load starts here: startLoad is pure virtual at this point, so the derived constructor calls
// reload once its loader and builder are set. The follower calls refresh, not reload, so content
// in view stays there after a followed write.
AsyncViewBase::AsyncViewBase(AppState &state, QString key, QWidget *parent)
    : QWidget(parent), m_state(state), m_key(std::move(key)), m_faces(new QStackedLayout(this))
{
    m_spinnerFace = new QWidget(this);
    m_spinnerFace->setObjectName(QStringLiteral("asyncLoading"));
    auto *spinnerLayout = new QVBoxLayout(m_spinnerFace);
    spinnerLayout->addWidget(new Spinner(28, 3, QColor::fromRgba(UxColors::gold), m_spinnerFace), 0, Qt::AlignCenter);
    m_faces->addWidget(m_spinnerFace);
    m_follower = new RecordsFollower(state, this, [this] { refresh(); });
}

// Defined here because the header only declares KeyboardPlace, and the unique_ptr needs the full
// type to delete it.
AsyncViewBase::~AsyncViewBase() = default;

void AsyncViewBase::follow(RecordKinds kinds)
{
    m_follower->setKinds(kinds);
}

RecordKinds AsyncViewBase::follows() const
{
    return m_follower->kinds();
}

// The key is only compared, not passed to the loader. A loader meant for the new key has to be set
// before this call, since the load starts at once.
void AsyncViewBase::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    reload();
}

void AsyncViewBase::reload()
{
    m_follower->loading();
    // Read before clearFaces drops the content. A second reload during the load finds no content
    // and so keeps the place saved by the first.
    if (m_content) {
        if (std::optional<kit::KeyboardPlace> place = kit::uxKeyboardPlace(m_content))
            m_keyboard = std::make_unique<kit::KeyboardPlace>(*place);
    }
    // Outdates every earlier load. If a refresh ran as 5, this one is 6: result 5 is no longer
    // current, and 6 does not match the in-place mark, so the spinner shows.
    const quint64 generation = ++m_generation;
    clearFaces();
    setPhase(Phase::loading);
    startLoad(generation);
}

void AsyncViewBase::refresh()
{
    if (m_phase != Phase::content || !m_content) {
        reload();
        return;
    }
    m_follower->loading();
    if (auto *rows = m_content->findChild<RowsShownAgain *>()) {
        // Each refresh comes through here with the same child, so without UniqueConnection the
        // second one would be counted twice. This path takes no load number; the rows report their
        // own outcome.
        connect(rows, &RowsShownAgain::shown, this, &AsyncViewBase::noteShownAgain, Qt::UniqueConnection);
        connect(rows, &RowsShownAgain::failed, m_follower, &RecordsFollower::loadFailed, Qt::UniqueConnection);
        rows->showAgain();
        return;
    }
    const quint64 generation = ++m_generation;
    // Set before startLoad, which asks inPlace to decide whether the present data is kept.
    m_inPlaceGeneration = generation;
    startLoad(generation);
}

void AsyncViewBase::noteShownAgain()
{
    ++m_shownAgain;
    emit shownAgain();
}

void AsyncViewBase::keepAfterFailedRefresh(std::exception_ptr error)
{
    // Ends refreshing() without touching the phase or the content; the follower is told so that it
    // can try again later.
    m_inPlaceGeneration = 0;
    m_follower->loadFailed();
    qDebug().noquote() << "showing again failed, what shows stays:" << errorText(error);
}

// Starts nothing itself: the caller must run a load under the returned number, and should have
// content in view first.
quint64 AsyncViewBase::beginInPlace()
{
    m_follower->loading();
    m_inPlaceGeneration = ++m_generation;
    return m_inPlaceGeneration;
}

void AsyncViewBase::clearFaces()
{
    // The spinner face is never removed, so it can stand in while the others go. They are deleted
    // later rather than at once because the call can come from inside one of them: the retry
    // button's click ends up here while the button is still handling it.
    m_faces->setCurrentWidget(m_spinnerFace);
    if (m_errorFace) {
        m_faces->removeWidget(m_errorFace);
        m_errorFace->deleteLater();
        m_errorFace = nullptr;
    }
    if (m_emptyFace) {
        m_faces->removeWidget(m_emptyFace);
        m_emptyFace->deleteLater();
        m_emptyFace = nullptr;
    }
    if (m_content) {
        m_faces->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // The label belongs to the error face and goes with it; errorMessage() is empty from here on.
    m_errorText = nullptr;
    m_sessionExpired = false;
}

void AsyncViewBase::setPhase(Phase phase)
{
    m_phase = phase;
    emit phaseChanged(phase);
}

// The pointer must hold an exception, as rethrowing a null one is undefined. A status of 500 or an
// error of another type gives false and leads to the retry button.
bool AsyncViewBase::isAuthError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.statusCode == 401 || e.statusCode == 403;
    } catch (...) {
        return false;
    }
}

QString AsyncViewBase::errorMessage() const
{
    return m_errorText ? m_errorText->text() : QString();
}

void AsyncViewBase::showError(std::exception_ptr error)
{
    clearFaces();
    // Has to follow clearFaces, which resets this flag.
    m_sessionExpired = isAuthError(error);
    m_errorFace = new QWidget(this);
    m_errorFace->setObjectName(QStringLiteral("asyncError"));
    auto *outer = new QVBoxLayout(m_errorFace);
    outer->addStretch();
    auto *column = new QVBoxLayout;
    column->setSpacing(12);

    auto *icon = new QLabel(m_errorFace);
    icon->setPixmap(uxIconPixmap(m_sessionExpired ? UxIcon::Lock : UxIcon::Error, QColor::fromRgba(UxColors::red), 40));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    // Server and network texts are shown as they are, never as markup.
    m_errorText = new QLabel(
        m_sessionExpired ? QStringLiteral("انتهت الجَلسة. سَجِّل الدخول من جديد.") : errorText(error), m_errorFace);
    m_errorText->setObjectName(QStringLiteral("asyncErrorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorText);

    UxButton *action = nullptr;
    if (m_sessionExpired) {
        AppState *state = &m_state;
        action = new UxButton(
            QStringLiteral("تسجيل الدخول من جديد"), [state] { spawn(state->logout(), QStringLiteral("sign out")); },
            UxButtonVariant::cta, UxButtonSize::md, UxIcon::Login, false, false, m_errorFace);
        action->setObjectName(QStringLiteral("asyncSignIn"));
    } else {
        action = new UxButton(
            QStringLiteral("إعادة المحاولة"), [this] { reload(); }, UxButtonVariant::cta, UxButtonSize::md,
            UxIcon::Refresh, false, false, m_errorFace);
        action->setObjectName(QStringLiteral("asyncRetry"));
    }
    column->addWidget(action, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *box = new QWidget(m_errorFace);
    box->setLayout(column);
    // The side stretches centre the box in a wide window, while in a narrow one the text wraps to
    // fit.
    box->setMaximumWidth(420);
    row->addWidget(box);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();

    m_faces->addWidget(m_errorFace);
    m_faces->setCurrentWidget(m_errorFace);
    setPhase(Phase::error);
}

void AsyncViewBase::showContent(QWidget *content)
{
    if (!content)
        content = new QWidget(this);
    if (inPlace(m_generation) && m_content) {
        // The new content takes the old one's room and place before anything is painted.
        const kit::ContentPlace place = kit::uxContentPlace(m_content);
        // Read before the swap, because hiding the old content can move the focus. The new content
        // is then added and made current before the old one is removed, so no other face shows in
        // between.
        const QWidget *focus = window()->focusWidget();
        const bool focused = focus && m_content->isAncestorOf(focus);
        QWidget *old = m_content;
        m_content = content;
        m_faces->addWidget(content);
        m_faces->setCurrentWidget(content);
        m_faces->removeWidget(old);
        old->hide();
        old->deleteLater();
        kit::uxRestoreContentPlace(content, place, focused);
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->handOverFocus(old, content);
        // Cleared before the signals, so a slot already finds refreshing() false.
        m_inPlaceGeneration = 0;
        setPhase(Phase::content);
        noteShownAgain();
        return;
    }
    clearFaces();
    m_content = content;
    m_faces->addWidget(content);
    m_faces->setCurrentWidget(content);
    if (m_keyboard) {
        // The list takes the focus back unless it went elsewhere while the load ran: hidden with the old
        // list, the focus stayed in this view.
        const QWidget *focus = window()->focusWidget();
        kit::uxRestoreKeyboardPlace(content, *m_keyboard, m_keyboard->focused && (!focus || isAncestorOf(focus)));
        m_keyboard.reset();
    }
    setPhase(Phase::content);
}

void AsyncViewBase::showEmpty(QWidget *emptyView)
{
    // Shown again, the rows are gone: the view says it has shown again all the same.
    const bool again = inPlace(m_generation);
    clearFaces();
    m_emptyFace = new QScrollArea(this);
    m_emptyFace->setObjectName(QStringLiteral("asyncEmpty"));
    m_emptyFace->setWidgetResizable(true);
    m_emptyFace->setFrameShape(QFrame::NoFrame);
    m_emptyFace->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Pulling the list down reloads; the list is watched, not what is in it.
    auto *pull = new PullToRefresh(m_emptyFace, [this] { reload(); });
    auto *list = new QWidget(m_emptyFace);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, kEmptyTopGap, 0, 0);
    // Without a view the list stays blank but can still be pulled to reload.
    if (emptyView)
        column->addWidget(emptyView, 0, Qt::AlignTop);
    column->addStretch();
    m_emptyFace->setWidget(list);
    pull->watchOnly(list);
    m_faces->addWidget(m_emptyFace);
    m_faces->setCurrentWidget(m_emptyFace);
    m_inPlaceGeneration = 0;
    setPhase(Phase::empty);
    if (again)
        noteShownAgain();
}
