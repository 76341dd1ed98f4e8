#pragma once

// What the WhatsApp pages share: the frame of a pushed page (the app bar with its back button, the
// title and actions, the body and an optional floating button), and small field helpers.

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace whatsapp_parts {

// A full page pushed on the page stack: navy app bar, the body under it, and a floating button at
// the reading direction's far corner when one is given.
class PageFrame : public QWidget
{
    Q_OBJECT

public:
    PageFrame(const QString &title, QWidget *body, QList<QWidget *> actions = {}, QWidget *floatingButton = nullptr,
        QWidget *parent = nullptr);
    QWidget *body() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeFloatingButton();
    QWidget *m_body;
    QWidget *m_fab;
};

// A one-line field with its label above it in `column`; `leftToRight` for numbers and addresses.
QLineEdit *addField(QVBoxLayout *column, const QString &objectName, const QString &label,
    const QString &placeholder = {}, bool leftToRight = false);
// A field whose text is hidden behind "•" and never offered to the clipboard.
void maskField(QLineEdit *field);
// A red line of plain text that keeps its room while empty.
QLabel *errorLine(const QString &objectName, QWidget *parent);

} // namespace whatsapp_parts
