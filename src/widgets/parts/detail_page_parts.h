#pragma once

// What the pages of one record (a sales order, a delivery, a wholesale order) share: the view that
// loads the record, the busy flag of their actions with the signal that one has ended, one server
// action run under that flag, and the pieces of their layout (the centred scrolling column, the bar of
// actions at the foot, the cards).

#include "utils/app_error.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_button.h"

#include <QColor>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QGraphicsOpacityEffect;
class QScrollArea;

namespace kit {
class UxCard;
} // namespace kit

// The view of one server record: loaded by `load` under the keys "<keyPrefix>-0", "<keyPrefix>-1"…,
// its content made by `build` while `page` stands; it shows again after writes to the kinds it
// `follows` (see AsyncViewBase::follow).
class DetailRecordView final : public AsyncView<QJsonObject>
{
public:
    using Build = std::function<QWidget *(const QJsonObject &record)>;

    DetailRecordView(
        AppState &state, const QString &keyPrefix, Loader load, Build build, RecordKinds follows, QWidget *page);

    // The record while its content shows; none while it loads or after a failure.
    std::optional<QJsonObject> shown() const;
    // Loads the record again under the next key.
    void loadAgain();

private:
    QString m_keyPrefix;
    int m_loads = 0;
};

// A page of one record. The page makes its view in its constructor and places it in its own layout.
class DetailPage : public QWidget
{
    Q_OBJECT

public:
    AsyncViewBase *view() const;
    bool busy() const { return m_busy; }
    // Loads the record again behind the spinner.
    virtual void reload() = 0;
    // Shows the record again in place (AsyncViewBase::refresh): after the page's own write.
    void refresh();

signals:
    // An action of the page has ended, whatever its outcome (also when it was dismissed).
    void actionEnded();

protected:
    explicit DetailPage(QWidget *parent);

    // Sets the busy flag and shows it in the page's controls.
    virtual void setBusy(bool busy) = 0;
    // Runs one server action with the busy flag: on success `success` in the window's bar and the
    // record shown again; otherwise its failureText in `failure`'s words, and the record shown again
    // too when the server may have done it.
    PageTask<> runAction(std::function<QCoro::Task<QJsonObject>()> action, QString success, FailureWords failure = {});
    // Ends an action that ran with the busy flag: with no `failure`, `success` in the window's bar and
    // the record shown again in place; otherwise the failure as it is said, and the record shown again
    // when `unsure`. Then the flag drops and actionEnded follows.
    void endAction(const QString &failure, const QString &success, bool unsure = false);
    // Shows the bottom sheet `make` builds and awaits the body it closes with. None when the page has
    // no window, or when the sheet closed with nothing: the action has then ended, and actionEnded
    // follows.
    PageTask<std::optional<QJsonObject>> askInSheet(std::function<QWidget *()> make, kit::OverlayOptions options = {});
    void snack(const QString &text);
    void start(PageTask<> task, const QString &what);

    // A button that writes: it runs `action` only while the page is not busy.
    void addWriteControl(kit::UxButton *button, std::function<void()> action);
    // Gives each write button its action back, or takes it away, as the busy flag says.
    void refreshWriteControls();
    // Forgets the write buttons of a content that is going away.
    void dropWriteControls();

    DetailRecordView *m_view = nullptr;
    bool m_busy = false;

private:
    struct WriteControl {
        QPointer<kit::UxButton> button;
        std::function<void()> action;
    };
    QList<WriteControl> m_writeControls;
};

// A question before an action of the page, as the kit's question: a title, a text, an optional widget
// under them, "no" (ghost) and "yes" (in `yesVariant`), its own room inside the card.
class DetailQuestion final : public kit::QuestionDialog
{
public:
    struct Texts {
        QString title;
        QString text;
        QString no;
        QString yes;
    };

    DetailQuestion(const QString &objectName, const Texts &texts, kit::UxButtonVariant yesVariant, bool wrapText,
        QWidget *middle = nullptr)
        : kit::QuestionDialog(
            { texts.title, texts.text, texts.no, texts.yes }, look(objectName, yesVariant, wrapText), middle)
    { }

private:
    static kit::QuestionLook look(const QString &objectName, kit::UxButtonVariant yesVariant, bool wrapText)
    {
        kit::QuestionLook look;
        look.name = objectName;
        look.textName.clear();
        look.yes = yesVariant;
        look.margins = kit::kQuestionInset;
        look.wrapText = wrapText;
        return look;
    }
};

// The part of a record page's collapsing header that stretches under its pinned bar: as the page
// scrolls it gets shorter, down to nothing. Its content keeps its own height and shows whole or not at
// all, fading out as the part closes in on it: squeezed into the shrinking part, its lines were cut to
// slivers under the bar.
class HeaderStretch final : public QWidget
{
    Q_OBJECT

public:
    HeaderStretch(int fullHeight, QWidget *parent);

    // Where the page puts what the open header shows.
    QWidget *content() const { return m_content; }
    int fullHeight() const { return m_full; }
    // The part's height now, between 0 and its full height.
    void setStretch(int height);

private:
    QWidget *m_content;
    QGraphicsOpacityEffect *m_fade;
    int m_full;
};

namespace detail_page {

// The scrolling column of a page: `content`, at most 760 wide, centred, with `margins` around it (16 px,
// none below, unless the page says otherwise) and no sideways scrolling.
QScrollArea *scrollColumn(
    QWidget *content, const QString &objectName, QWidget *page, QMargins margins = QMargins(16, 16, 16, 0));
// The bar at the foot of a page that holds its actions ("actionBar"): the surface colour with a line
// above it; the window's messages show above it. The caller gives it its layout.
QWidget *actionBar(QWidget *parent);
// A flat card with the pages' padding.
kit::UxCard *card(QWidget *child, QWidget *parent, std::optional<QColor> fill = std::nullopt,
    std::optional<QColor> border = std::nullopt);

} // namespace detail_page
