#include "screens/whatsapp/whatsapp_list_parts.h"

#include "widgets/kit/pull_to_refresh.h"
#include "widgets/kit/pulled_pages.h"
#include "widgets/kit/column_parts.h"
#include "widgets/kit/question_dialog.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"

#include <QBoxLayout>
#include <QScrollArea>

namespace whatsapp_list_parts {

QWidget *cardColumn(const QList<QJsonObject> &records, const QString &listName, const QString &emptyText,
    UxIcon emptyIcon, const QString &emptyName, const std::function<QWidget *(const QJsonObject &)> &card,
    std::function<void()> reload)
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = pulled_pages::pageColumn(&column, 760, 96);
    scroll->setObjectName(listName);
    column->setSpacing(8);
    if (records.isEmpty()) {
        column->addSpacing(64);
        auto *empty = new EmptyState(emptyText, emptyIcon);
        empty->setObjectName(emptyName);
        column->addWidget(empty);
    }
    for (const QJsonObject &record : records)
        column->addWidget(card(record));
    column->addStretch(1);
    new PullToRefresh(scroll, std::move(reload));
    return scroll;
}

CardParts startCard()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    return { content, row, texts };
}

QWidget *finishCard(const CardParts &parts, const QString &deleteName, const QString &cardName,
    std::function<void()> remove, std::function<void()> open)
{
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

UxButton *addButton(const QString &label, const QString &name, std::function<void()> add)
{
    auto *button
        = new UxButton(label, std::move(add), UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Add, false, false);
    button->setObjectName(name);
    return button;
}

AsyncView<QList<QJsonObject>> *listView(AppState &state, const QString &key, const QString &name,
    AsyncView<QList<QJsonObject>>::Loader load, AsyncView<QList<QJsonObject>>::Builder builder)
{
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = key;
    options.load = std::move(load);
    options.builder = std::move(builder);
    auto *view = new AsyncView<QList<QJsonObject>>(state, std::move(options));
    view->setObjectName(name);
    return view;
}

QCoro::Task<bool> askDeleteForGood(QWidget *page, QString title, QJsonObject record)
{
    RootNavigator *navigator = RootNavigator::of(page);
    if (!navigator)
        co_return false;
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
    co_return yes.value_or(false);
}

} // namespace whatsapp_list_parts
