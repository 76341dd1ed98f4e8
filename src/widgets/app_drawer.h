#pragma once

#include "widgets/app_sections.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppState;
class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The side drawer of a section page in a phone-sized window: who is signed in and whether the
// device is online, the work-shift switch, the sections the user may open (grouped under small
// headings), the outbox with its number of unsent entries, the theme selector and the sign-out.
// It follows the application state (user, online flag, role, shift, platform-store switch) and the
// outbox count as long as it exists.
class AppDrawer : public QWidget
{
    Q_OBJECT

public:
    AppDrawer(AppState &state, AppSection section, QWidget *parent = nullptr);

    AppSection section() const { return m_section; }

    // One line of the list: a heading, a divider, a section's entry or the outbox entry.
    struct Line {
        enum class Kind { heading, divider, entry, outbox };
        Kind kind = Kind::entry;
        QString label;
        QString icon;
        AppSection section = AppSection::outbox;
        bool operator==(const Line &) const = default;
    };
    // The list as the state makes it now, in order.
    static QList<Line> linesFor(const AppState &state);

    // The outbox count shown now (0 until the first reading).
    qint64 pendingCount() const { return m_pendingCount; }

signals:
    // A tap on an entry: the host closes the drawer (before the section changes).
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void rebuildList();
    void tapSection(AppSection section);
    void setPendingCount(qint64 count);

    AppState &m_state;
    AppSection m_section;
    QWidget *m_header;
    QLabel *m_userName;
    QLabel *m_connectionIcon;
    QLabel *m_connectionText;
    QScrollArea *m_scroll;
    QWidget *m_list = nullptr;
    QList<Line> m_lines;
    QPointer<QWidget> m_outboxLine;
    qint64 m_pendingCount = 0;
};
