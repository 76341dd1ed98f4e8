/*
 * Builds a record's card in two steps, fills a list page from one bundle of settings and asks
 * before a delete. A caller takes the bare parts from startCard, puts its texts in the column and
 * hands the same parts to finishCard. ListPage starts without a view or a button: fillPage makes
 * both, so it has to run before refresh(), which uses the view unchecked.
 */
#include "screens/whatsapp/whatsapp_list_parts.h"

#include "screens/whatsapp/whatsapp_parts.h"
#include "widgets/navigator.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"

#include <QBoxLayout>

using namespace kit;

namespace whatsapp_list_parts {

CardParts startCard()
{
    auto *content = new QWidget;
    auto *row = bareRow(content, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    return { content, row, texts };
}

QWidget *finishCard(const CardParts &parts, const QString &deleteName, const QString &cardName,
    std::function<void()> remove, std::function<void()> open)
{
    // The column of texts joins the row only here, so until this call no layout or widget owns it.
    // Its stretch of 1 takes the spare width and keeps the bin at the row's end.
    parts.row->addLayout(parts.texts, 1);
    auto *bin = new UxButton(QString(), std::move(remove), UxButtonVariant::danger, UxButtonSize::sm, UxIcon::Delete,
        false, false, parts.content);
    bin->setObjectName(deleteName);
    bin->setToolTip(QStringLiteral("حذف"));
    bin->setAccessibleName(QStringLiteral("حذف"));
    parts.row->addWidget(bin, 0, Qt::AlignVCenter);

    auto *card
        = new UxCard(parts.content, QMargins(16, 12, 16, 12), std::nullopt, std::nullopt, false, std::move(open));
    card->setObjectName(cardName);
    return card;
}

ListPage::ListPage(AppState &state, QString keyPrefix, QWidget *parent)
    : QWidget(parent), m_state(state), m_keyPrefix(std::move(keyPrefix))
{ }

void ListPage::fillPage(Frame frame)
{
    RecordView::Options options;
    options.key = m_keyPrefix;
    options.load = std::move(frame.load);
    options.builder = std::move(frame.builder);
    options.empty = std::move(frame.empty);
    options.isEmpty = [](const QList<QJsonObject> &records) { return records.isEmpty(); };
    options.follows = RecordKind::messages;
    m_view = new RecordView(m_state, std::move(options));
    m_view->setObjectName(frame.viewName);
    m_addButton = new UxButton(
        frame.addLabel, std::move(frame.add), UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Add, false, false);
    m_addButton->setObjectName(frame.addName);
    auto *layout = bareColumn(this, 0);
    // The view and the button have to exist by now, since the frame takes both pointers in its
    // constructor.
    layout->addWidget(new whatsapp_parts::PageFrame(frame.title, m_view, frame.actions, m_addButton));
}

void ListPage::refresh()
{
    m_view->refresh();
}

// The title and the record are taken by value because the coroutine outlives the call that starts
// it. The page is used only before the wait.
QCoro::Task<bool> askDeleteForGood(QWidget *page, QString title, QJsonObject record)
{
    RootNavigator *navigator = RootNavigator::of(page);
    if (!navigator)
        co_return false;
    // A name that is missing or not text leaves the quotation marks empty; the question is still
    // asked.
    const QJsonValue name = record.value(QStringLiteral("name"));
    auto confirm = awaitRoute<bool>(navigator->showDialog(
        new QuestionDialog({ title,
                               QStringLiteral("سيُحذف «") + (name.isString() ? name.toString() : QString())
                                   + QStringLiteral("» نهائياً. متابعة؟"),
                               QStringLiteral("إلغاء"), QStringLiteral("حذف") },
            destructiveLook({ QStringLiteral("confirmDialog"), QStringLiteral("confirmQuestion"),
                QStringLiteral("confirmCancel"), QStringLiteral("confirmAccept") })),
        OverlayOptions { true, 420, 0.9 }));
    const std::optional<bool> yes = co_await std::move(confirm);
    // A dialog closed without an answer gives no value, which counts as a refusal.
    co_return yes.value_or(false);
}

} // namespace whatsapp_list_parts
