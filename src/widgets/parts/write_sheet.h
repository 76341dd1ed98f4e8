#pragma once

// The pharmacy pages' (batches, drug information, prescriptions) parts beside the stock-side ones: a
// column that scrolls, the product choice that narrows as one types, a text-only button, and the bottom
// sheet that sends one write and closes once it went through; and the one send of a sheet's write.

#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/sheet_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kit {
class UxButton;
} // namespace kit

namespace parts {

// Makes `box` a choice of `products` by name that narrows, as one types, to the names holding the typed
// text (a shop has thousands); each item's data is the product's id. Nothing is chosen at first.
void fillProductSearch(QComboBox *box, const QList<QJsonObject> &products, const QString &placeholder);

// A flat button of text alone, named `name`.
QPushButton *textButton(const QString &text, const QString &name);

// A bottom sheet that sends one write itself: the red message and the main button at its foot, the
// button busy ("جارٍ الحفظ…") while the write runs.
class WriteSheet : public QWidget
{
protected:
    explicit WriteSheet(QString actionLabel, QWidget *parent = nullptr);

    // Puts the message and the button ("submit", with a tick) at the frame's foot; the button runs
    // `submit`.
    void addFooter(const kit::SheetFrame &frame, std::function<void()> submit);
    // A write is running.
    bool busy() const { return m_busy; }
    // A message under the fields; empty hides it.
    void showError(const QString &text);

    // Sends the sheet's write `request` through sendAndCloseSheet, the message cleared and the button
    // busy until the reply: once it went through the sheet closes with true; a failure's text goes
    // under the fields.
    PageTask<> write(QCoro::Task<QJsonObject> request);

private:
    void setBusy(bool busy);

    QString m_actionLabel;
    bool m_busy = false;
    QLabel *m_error = nullptr;
    kit::UxButton *m_submit = nullptr;
};

// Opens the write sheet `make` builds over `page`, at most `maxHeightFraction` of the window high, until
// it closes. What it wrote reaches the page's lists as the news of every write does. It stops with the
// page (a sign-out, a window closed).
PageTask<> showWriteSheet(QWidget *page, double maxHeightFraction, std::function<QWidget *()> make);

// Waits for the write `request` of `sheet`: its reply once it went through; when it failed, `failed`
// gets the error's words. When the server holds the write without its answer read (cut, or a replay of
// an earlier one), the sheet closes without an answer and the window's bar says so. It stops with the
// sheet: once the sheet is gone, none of these (the write itself goes on).
PageTask<std::optional<QJsonObject>> sendFromSheet(
    QWidget *sheet, QCoro::Task<QJsonObject> request, std::function<void(const QString &failure)> failed);
// The same; once it went through the sheet closes with the answer `answer` makes of the reply.
PageTask<> sendAndCloseSheet(QWidget *sheet, QCoro::Task<QJsonObject> request,
    std::function<QVariant(const QJsonObject &reply)> answer, std::function<void(const QString &failure)> failed);

} // namespace parts
