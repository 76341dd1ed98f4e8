#pragma once

// A section's page that shows one set of data loaded from the server, in the section's frame.

#include "widgets/app_sections.h"
#include "widgets/async_view.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class AppState;

namespace parts {

namespace detail {
// Puts `view` in the section's frame filling `page`, with `fab` (if any) floating over it, and lets F5
// run `reload`.
void frameSectionPage(QWidget *page, AppState &state, AppSection section, const QString &title, QWidget *view,
    QWidget *fab, std::function<void()> reload);
} // namespace detail

// The page's data loads into view() under the key `keyPrefix` and the number of reloads so far; each
// load's content is made by buildContent(). The page fills itself in setUp(), from its constructor.
template<typename Data> class LoadedSectionPage : public QWidget
{
public:
    AsyncView<Data> *view() const { return m_view; }
    int reloadCounter() const { return m_reloadCounter; }
    // Loads the page again under a new key, behind the spinner: what the user asks for (a pull, F5).
    void reload()
    {
        ++m_reloadCounter;
        m_view->setKey(m_keyPrefix + QString::number(m_reloadCounter));
    }
    // Shows the server's state again in place (AsyncViewBase::refresh): after the page's own write.
    void refresh() { m_view->refresh(); }

protected:
    struct Setup {
        QString objectName;
        QString viewName;
        QString keyPrefix;
        AppSection section;
        QString title;
        typename AsyncView<Data>::Loader load;
        // The button floating over the page; none for none.
        QWidget *fab = nullptr;
        // What F5 runs; none for reload().
        std::function<void()> pressedF5;
        // The kinds of record the page shows: it loads again after a write to them.
        RecordKinds follows;
    };

    explicit LoadedSectionPage(AppState &state, QWidget *parent) : QWidget(parent), m_state(state) { }

    void setUp(Setup setup)
    {
        setObjectName(setup.objectName);
        m_keyPrefix = setup.keyPrefix;
        typename AsyncView<Data>::Options options;
        options.key = m_keyPrefix + QStringLiteral("0");
        options.load = std::move(setup.load);
        options.builder = [this](const Data &data, typename AsyncView<Data>::Reload) { return buildContent(data); };
        options.follows = setup.follows;
        m_view = new AsyncView<Data>(m_state, options);
        m_view->setObjectName(setup.viewName);
        std::function<void()> pressedF5 = setup.pressedF5;
        if (!pressedF5)
            pressedF5 = [this] { reload(); };
        detail::frameSectionPage(this, m_state, setup.section, setup.title, m_view, setup.fab, std::move(pressedF5));
    }

    virtual QWidget *buildContent(const Data &data) = 0;

    AppState &m_state;

private:
    AsyncView<Data> *m_view = nullptr;
    int m_reloadCounter = 0;
    QString m_keyPrefix;
};

} // namespace parts
