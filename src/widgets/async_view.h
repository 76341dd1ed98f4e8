#pragma once

#include "state/record_changes.h"
#include "utils/async.h"
#include "widgets/page_task.h"
#include "widgets/records_follower.h"
#include "widgets/ux/ux_icons.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class AppState;
class QLabel;
class QScrollArea;
class QStackedLayout;

namespace kit {
struct KeyboardPlace;
} // namespace kit

// The shared view of an empty list: a muted icon (the inbox when none is given) over a centred message.
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyState(const QString &message, kit::UxIcon icon = kit::UxIcon::Inbox, QWidget *parent = nullptr);
    QString message() const { return m_message; }
    kit::UxIcon icon() const { return m_icon; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_message;
    kit::UxIcon m_icon;
    QLabel *m_iconLabel;
    QLabel *m_text;
};

// The untyped part of AsyncView: the four faces (spinner, error panel, empty view, content), the key and
// the rule that only the newest load counts.
class AsyncViewBase : public QWidget
{
    Q_OBJECT

public:
    enum class Phase { loading, error, empty, content };

    Phase phase() const { return m_phase; }
    QString key() const { return m_key; }
    // A different key loads again at once; a load still running is superseded and its result dropped.
    void setKey(const QString &key);
    // Loads again and shows the spinner until the new result arrives; a load still running is
    // superseded, so what shows is never older than the last call.
    void reload();
    // Loads started so far, in place or not.
    int loadCount() const { return int(m_generation); }
    // Shows the server's state again in place: the content stays on screen while the load runs, and the
    // content made from its result shows as the old one stood (its lists' top rows, the keyboard's row,
    // the selections, how far each part is scrolled); a part of the content that shows its rows again by
    // itself (RowsShownAgain, a list read a page at a time) does so instead. A load that fails keeps
    // what shows. Without content shown, it is reload().
    void refresh();
    // Whether a load started by refresh() or reloadInPlace() is still under way (what shows is the older
    // content).
    bool refreshing() const { return m_inPlaceGeneration != 0 && m_inPlaceGeneration == m_generation; }
    // Follows the program's writes to records of these kinds (see RecordsFollower): after a write its
    // own page's work did not begin, it shows again in place (refresh); a showing again that failed is
    // tried again when the view is next shown and after the next sync.
    void follow(RecordKinds kinds);
    RecordKinds follows() const;

    // The content built for the newest result, or none.
    QWidget *content() const { return m_content; }
    // The error panel's text (plain), when it shows.
    QString errorMessage() const;
    bool showsSessionExpired() const { return m_sessionExpired; }

    // Whether an error of a load means the session is over (an ApiException of status 401 or 403).
    static bool isAuthError(std::exception_ptr error);

    // How many times what it shows was shown again in place (refresh) since it was made.
    int shownAgainCount() const { return m_shownAgain; }

signals:
    void phaseChanged(AsyncViewBase::Phase phase);
    // What shows was shown again in place (refresh), its new rows in their place.
    void shownAgain();

protected:
    AsyncViewBase(AppState &state, QString key, QWidget *parent);
    ~AsyncViewBase() override;
    virtual void startLoad(quint64 generation) = 0;
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    // Whether the load of `generation` shows the server's state again in place (see refresh()).
    bool inPlace(quint64 generation) const { return generation == m_inPlaceGeneration; }
    // A load that keeps the content in view, left to the caller to apply: the number it runs under.
    quint64 beginInPlace();
    // The newest load in place has its answer.
    void endInPlace() { m_inPlaceGeneration = 0; }
    void showError(std::exception_ptr error);
    void showContent(QWidget *content);
    void showEmpty(QWidget *emptyView);
    // A load in place failed: what shows stays.
    void keepAfterFailedRefresh(std::exception_ptr error);

private:
    void setPhase(Phase phase);
    void clearFaces();
    void noteShownAgain();

    AppState &m_state;
    QString m_key;
    quint64 m_generation = 0;
    quint64 m_inPlaceGeneration = 0;
    Phase m_phase = Phase::loading;
    QStackedLayout *m_faces;
    QWidget *m_spinnerFace;
    QWidget *m_errorFace = nullptr;
    QLabel *m_errorText = nullptr;
    QScrollArea *m_emptyFace = nullptr;
    QWidget *m_content = nullptr;
    bool m_sessionExpired = false;
    RecordsFollower *m_follower;
    int m_shownAgain = 0;
    // Where the keyboard was in the content's list when it was last loaded again; the content made from
    // the next result puts it back on that record.
    std::unique_ptr<kit::KeyboardPlace> m_keyboard;
};

// A part of a view's content that shows its rows again by itself, in place, when the view is told that
// they may have changed (AsyncViewBase::refresh): a list read a page at a time reads again the pages it
// shows, and keeps the others. A child of the content, found there.
class RowsShownAgain : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void showAgain() = 0;

signals:
    // The rows read again are in their place.
    void shown();
    // The rows could not be read again: they stay as they were, and the view is told to read them
    // again later.
    void failed();
};

// Wraps one asynchronous load of a page: a spinner while it runs; on a failure an error panel with the
// error's text and "إعادة المحاولة" (or, for an expired session, "تسجيل الدخول من جديد", which signs
// out); when `isEmpty` and `empty` are both given and the result is empty, the empty view 80 pixels below
// the top of a list that reloads when pulled down; otherwise the content made by `builder`.
//
// The loader should hold no pointer to the page: it may still be running when the page is gone (its
// result is then dropped).
template<typename T> class AsyncView : public AsyncViewBase
{
public:
    using Reload = std::function<void()>;
    using Loader = std::function<QCoro::Task<T>()>;
    using Builder = std::function<QWidget *(const T &data, Reload reload)>;
    using EmptyFactory = std::function<QWidget *()>;
    using EmptyTest = std::function<bool(const T &data)>;
    using Apply = std::function<void(const T &data)>;

    struct Options {
        QString key;
        Loader load;
        Builder builder;
        EmptyFactory empty; // optional
        EmptyTest isEmpty; // optional
        // The kinds of record the view shows: it loads again after a write to them (see follow()).
        RecordKinds follows;
    };

    AsyncView(AppState &state, Options options, QWidget *parent = nullptr)
        : AsyncViewBase(state, options.key, parent)
        , m_load(std::move(options.load))
        , m_builder(std::move(options.builder))
        , m_empty(std::move(options.empty))
        , m_isEmpty(std::move(options.isEmpty))
    {
        follow(options.follows);
        reload();
    }

    // Each takes effect at the next load; none of them loads by itself.
    void setLoad(Loader load) { m_load = std::move(load); }
    void setBuilder(Builder builder) { m_builder = std::move(builder); }
    void setEmpty(EmptyFactory empty, EmptyTest isEmpty)
    {
        m_empty = std::move(empty);
        m_isEmpty = std::move(isEmpty);
    }

    // Loads again while the content stays in view, as it is: no spinner, nothing made anew, so what is
    // typed in it and the place it is scrolled to stay. `apply` then updates the content from the new
    // result. A load started after it, of either kind, supersedes it. A result the view shows empty
    // shows the empty view; a failure leaves the content as it was (the next reload says it). Without
    // content to keep, this is reload().
    void reloadInPlace(Apply apply)
    {
        if (phase() != Phase::content) {
            reload();
            return;
        }
        spawn(run(beginInPlace(), m_load, std::move(apply)), QStringLiteral("page load in place"));
    }

    // The newest result, once one has arrived.
    const std::optional<T> &data() const { return m_data; }

protected:
    void startLoad(quint64 generation) override
    {
        // Shown again in place, the content made from the data stays until the new data comes.
        if (!inPlace(generation))
            m_data.reset();
        spawn(run(generation, m_load), QStringLiteral("page load"));
    }

private:
    // What one load gave.
    struct Loaded {
        std::optional<T> value;
        std::exception_ptr error;
    };

    // The load itself, which is not the view's: it runs to its end whatever becomes of the view, and
    // leaves its result in `into`.
    static QCoro::Task<> fetch(Loader load, std::shared_ptr<Loaded> into)
    {
        try {
            if (!load)
                throw std::logic_error("AsyncView without a loader");
            auto task = load();
            T result = co_await std::move(task);
            into->value = std::move(result);
        } catch (...) {
            into->error = std::current_exception();
        }
    }

    // The loader is kept in this frame: the view may be given another while this one runs. With
    // `apply`, a load in place hands its result to it instead of building the content anew.
    PageTask<> run(quint64 generation, Loader load, Apply apply = {})
    {
        auto loaded = std::make_shared<Loaded>();
        auto fetching = fetch(std::move(load), loaded);
        co_await std::move(fetching);
        if (!isCurrent(generation))
            co_return;
        if (loaded->error && inPlace(generation))
            keepAfterFailedRefresh(loaded->error);
        else if (loaded->error)
            showError(loaded->error);
        else if (apply && inPlace(generation))
            applyData(std::move(*loaded->value), apply);
        else
            showData(std::move(*loaded->value));
    }

    void applyData(T data, const Apply &apply)
    {
        m_data = std::move(data);
        if (m_empty && m_isEmpty && m_isEmpty(*m_data)) {
            showEmpty(m_empty());
            return;
        }
        endInPlace();
        apply(*m_data);
    }

    void showData(T data)
    {
        m_data = std::move(data);
        if (m_empty && m_isEmpty && m_isEmpty(*m_data)) {
            showEmpty(m_empty());
            return;
        }
        QPointer<AsyncView> self(this);
        Reload reloadAction = [self] {
            if (self)
                self->reload();
        };
        showContent(m_builder ? m_builder(*m_data, reloadAction) : nullptr);
    }

    Loader m_load;
    Builder m_builder;
    EmptyFactory m_empty;
    EmptyTest m_isEmpty;
    std::optional<T> m_data;
};
