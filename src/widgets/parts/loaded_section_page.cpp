/*
 * Fills a page edge to edge with one scaffold around its view and binds the refresh key to a
 * callback.
 */
#include "widgets/parts/loaded_section_page.h"

#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>
#include <QShortcut>

namespace parts::detail {

void frameSectionPage(QWidget *page, AppState &state, AppSection section, const QString &title, QWidget *view,
    QWidget *fab, std::function<void()> reload)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, section, title, view, {}, fab));

    // The keyboard's form of pulling the list down.
    auto *f5 = new QShortcut(QKeySequence::Refresh, page);
    // With the page as context object, the callback is disconnected once the page is destroyed.
    QObject::connect(f5, &QShortcut::activated, page, std::move(reload));
}

} // namespace parts::detail
