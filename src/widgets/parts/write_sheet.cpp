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
#include <QPointer>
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

QCoro::Task<> WriteSheet::write(QCoro::Task<QJsonObject> request)
{
    QPointer<WriteSheet> self(this);
    setBusy(true);
    showError({});
    return sendAndCloseSheet(
        this, std::move(request),
        [self](const QJsonObject &) {
            self->setBusy(false);
            return QVariant(true);
        },
        [self](const QString &failure) {
            self->setBusy(false);
            self->showError(failure);
        });
}

void WriteSheet::setBusy(bool busy)
{
    m_busy = busy;
    setProperty("busy", busy);
    m_submit->setBusy(busy);
    m_submit->setLabel(busy ? QStringLiteral("جارٍ الحفظ…") : m_actionLabel);
}

QCoro::Task<bool> showWriteSheet(
    QWidget *page, const ApiClient &api, double maxHeightFraction, std::function<QWidget *()> make)
{
    const QPointer<QWidget> alive(page);
    const UnsureSince unsure(api);
    auto sheet = kit::uxShowSheet<bool>(page, { .maxHeightFraction = maxHeightFraction }, std::move(make));
    const bool wrote = (co_await std::move(sheet)).value_or(false);
    // A sheet can close after its page went (a sign-out, a window closed); the client the page read
    // may have gone with it, and there is nothing left to load again.
    if (!alive)
        co_return false;
    co_return wrote || unsure.seen();
}

QCoro::Task<std::optional<QJsonObject>> sendFromSheet(
    QWidget *sheet, QCoro::Task<QJsonObject> request, std::function<void(const QString &failure)> failed)
{
    QPointer<QWidget> alive(sheet);
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || reply)
        co_return reply;
    const WriteOutcome outcome = writeOutcomeOf(failure);
    if (outcome == WriteOutcome::unread || outcome == WriteOutcome::replayed) {
        // The server holds the write (its answer was lost after it took it, or it had made it before):
        // nothing is left for the sheet to send. It closes without an answer, the page under it shows
        // what the server holds, and the window's bar says what became of the write.
        if (kit::OverlayHost *host = kit::OverlayHost::of(alive))
            host->showSnackBar(errorText(failure));
        RootNavigator::close(alive);
        co_return std::nullopt;
    }
    failed(errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<> sendAndCloseSheet(QWidget *sheet, QCoro::Task<QJsonObject> request,
    std::function<QVariant(const QJsonObject &reply)> answer, std::function<void(const QString &failure)> failed)
{
    QPointer<QWidget> alive(sheet);
    auto sending = sendFromSheet(sheet, std::move(request), std::move(failed));
    if (const std::optional<QJsonObject> reply = co_await std::move(sending))
        RootNavigator::close(alive, answer(*reply));
}

} // namespace parts
