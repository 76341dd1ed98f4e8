#include "widgets/parts/write_sheet.h"

#include "data/api_client.h"
#include "services/customer_view.h"
#include "utils/app_error.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>

using namespace kit;

namespace parts {

void fillProductSearch(QComboBox *box, const QList<QJsonObject> &products, const QString &placeholder)
{
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Measuring every name of a large catalog for the box's width costs a second of text shaping;
    // the box takes the width of its column instead.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    // Every name is one line of one font: the list measures one row, not ten thousand, each time the
    // box is re-styled (as it is when it joins the page).
    if (auto *list = qobject_cast<QListView *>(box->view()))
        list->setUniformItemSizes(true);
    if (auto *popup = qobject_cast<QListView *>(box->completer()->popup()))
        popup->setUniformItemSizes(true);
    box->lineEdit()->setPlaceholderText(placeholder);
    box->completer()->setFilterMode(Qt::MatchContains);
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    QStringList names;
    names.reserve(products.size());
    for (const QJsonObject &product : products)
        names << customer_view::nameOrDash(product);
    box->addItems(names);
    for (int i = 0; i < products.size(); ++i)
        box->setItemData(i, customer_view::textOf(products[i].value(QStringLiteral("id"))));
    box->setCurrentIndex(-1);
    box->lineEdit()->clear();
}

QPushButton *textButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setProperty("variant", "text");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

WriteSheet::WriteSheet(QString actionLabel, QWidget *parent) : QWidget(parent), m_actionLabel(std::move(actionLabel))
{ }

void WriteSheet::addFooter(const SheetFrame &frame, std::function<void()> submit)
{
    QWidget *foot = frame.footer()->parentWidget();
    m_error = kit::errorLabel(foot);
    frame.footer()->addWidget(m_error);
    m_submit = UxButton::cta(m_actionLabel, std::move(submit), UxIcon::Check, true, false, foot);
    m_submit->setObjectName(QStringLiteral("submit"));
    frame.footer()->addWidget(m_submit);
}

void WriteSheet::showError(const QString &text)
{
    kit::showError(m_error, text);
}

PageTask<> WriteSheet::write(QCoro::Task<QJsonObject> request)
{
    setBusy(true);
    showError({});
    auto sending = sendAndCloseSheet(
        this, std::move(request),
        [this](const QJsonObject &) {
            setBusy(false);
            return QVariant(true);
        },
        [this](const QString &failure) {
            setBusy(false);
            showError(failure);
        });
    co_await std::move(sending);
}

void WriteSheet::setBusy(bool busy)
{
    m_busy = busy;
    setProperty("busy", busy);
    m_submit->setBusy(busy);
    m_submit->setLabel(busy ? QStringLiteral("جارٍ الحفظ…") : m_actionLabel);
}

PageTask<> showWriteSheet(QWidget *page, double maxHeightFraction, std::function<QWidget *()> make)
{
    auto sheet = kit::uxShowSheet<bool>(page, { .maxHeightFraction = maxHeightFraction }, std::move(make));
    co_await std::move(sheet);
}

PageTask<std::optional<QJsonObject>> sendFromSheet(
    QWidget *sheet, QCoro::Task<QJsonObject> request, std::function<void(const QString &failure)> failed)
{
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (reply)
        co_return reply;
    if (serverHolds(failure)) {
        // The server holds the write (its answer was lost after it took it, or it had made it before):
        // nothing is left for the sheet to send. It closes without an answer, the page under it shows
        // what the server holds, and the window's bar says what became of the write.
        if (kit::OverlayHost *host = kit::OverlayHost::of(sheet))
            host->showSnackBar(failureText(failure));
        RootNavigator::close(sheet);
        co_return std::nullopt;
    }
    failed(failureText(failure, causeAlone()));
    co_return std::nullopt;
}

PageTask<> sendAndCloseSheet(QWidget *sheet, QCoro::Task<QJsonObject> request,
    std::function<QVariant(const QJsonObject &reply)> answer, std::function<void(const QString &failure)> failed)
{
    auto sending = sendFromSheet(sheet, std::move(request), std::move(failed));
    const std::optional<QJsonObject> reply = co_await std::move(sending);
    if (reply) {
        const QVariant result = answer(*reply);
        RootNavigator::close(sheet, result);
    }
}

} // namespace parts
