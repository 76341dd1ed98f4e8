// The runner's shared parts, built into each area's test of the page writes.
#include "page_writes_support.h"

#include <QLabel>

namespace section_screen_test {

QJsonArray PageWritesTest::listOf(const QString &path) const
{
    return standin.call("GET", path, std::nullopt, token()).array();
}

QWidget *PageWritesTest::shown(QWidget *page)
{
    navigator->push(page);
    settle();
    return page;
}

bool PageWritesTest::answerYes()
{
    // The question may open only after the press returns, so this waits for it; if none comes, the
    // result is false with no failure recorded here.
    if (!spinUntil([this] { return navigator->topOverlay() != nullptr; }))
        return false;
    QWidget *question = navigator->topOverlay();
    // Tried in this order, and the first name found is clicked.
    for (const char *name : { "yes", "confirmAccept", "confirm", "deleteConfirm" }) {
        if (auto *button = question->findChild<QAbstractButton *>(QLatin1String(name))) {
            click(button);
            return true;
        }
    }
    ADD_FAILURE() << "no answer to " << question->objectName().toStdString();
    return false;
}

int PageWritesTest::cardsShown(const AsyncViewBase *view, const QString &cardName)
{
    // Tested before the content check, which would otherwise turn an empty list into -1.
    if (view->phase() == AsyncViewBase::Phase::empty)
        return 0;
    if (view->phase() != AsyncViewBase::Phase::content || !view->content())
        return -1;
    int shown = 0;
    for (QWidget *card : view->content()->findChildren<QWidget *>(cardName)) {
        // Leaves out only cards hidden themselves, not those under a hidden parent: three cards
        // with one hidden give 2.
        if (!card->isHidden())
            ++shown;
    }
    return shown;
}

QWidget *PageWritesTest::cardWith(const AsyncViewBase *view, const QString &cardName, const QString &text)
{
    if (view->phase() != AsyncViewBase::Phase::content || !view->content())
        return nullptr;
    for (QWidget *card : view->content()->findChildren<QWidget *>(cardName)) {
        // Both matches are exact, and unlike in cardsShown a hidden card can be returned.
        if (card->accessibleName() == text)
            return card;
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (label->text() == text)
                return card;
        }
    }
    return nullptr;
}

} // namespace section_screen_test
