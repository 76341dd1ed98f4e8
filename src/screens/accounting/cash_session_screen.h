#pragma once

#include "services/cash_sessions.h"
#include "widgets/page_task.h"
#include "widgets/parts/loaded_section_page.h"

#include <QCoroTask>
#include <QPointer>

#include <exception>

class AppState;

namespace kit {
class UxButton;
} // namespace kit

// The shop's cash drawer: the open session with its opening float, or the button that opens one;
// the close with the counted cash, after the outbox has been pushed so the server counts every sale
// made on this device; and the history of closed sessions with their variances. Which session is
// open is the server's business: the page shows what its last load returned.
class CashSessionScreen : public parts::LoadedSectionPage<cash_sessions::CashData>
{
    Q_OBJECT

public:
    explicit CashSessionScreen(AppState &state, QWidget *parent = nullptr);
    ~CashSessionScreen() override;

    static QString title() { return QStringLiteral("صندوق النقدية"); }

    // An opening or a close is running (its button shows it, and neither can start again).
    bool busy() const { return m_busy; }
    // The opening and the close of a session, as the card's button runs them: the amount asked first.
    // Once the counted cash is confirmed, the close goes on to its end whatever becomes of the page
    // (cash_sessions::closeSession), and the window's bar says how it ended if the page has gone.
    PageTask<> open();
    PageTask<> close(QString id);

private:
    QWidget *buildContent(const cash_sessions::CashData &data) override;
    QWidget *currentCard(const std::optional<QJsonObject> &current);
    QWidget *closedTile(const QJsonObject &session);
    QWidget *kv(const QString &label, const QString &value);
    void setBusy(bool busy);
    void showBar(const QString &text);
    // A refused or lost opening: the page says why, and reloads when the server may have done it.
    void writeFailed(std::exception_ptr error);

    bool m_busy = false;
    QPointer<kit::UxButton> m_action;
};
