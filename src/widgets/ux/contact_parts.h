#pragma once

// The parts of a list of people (customers, suppliers): the list of contacts drawn by one view, the
// phone field with its country and the add button that floats over the list.

#include "utils/app_error.h"
#include "utils/country_codes.h"
#include "widgets/ux/extended_fab.h"
#include "widgets/ux/screen_requests.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;

namespace kit {

class ContactListModel;
class CountryCodeField;

// What one row of a contacts list shows, from the reading start: the round avatar (letters, or a
// Material icon when there are none), the name (muted for an inactive record) over the phone when there
// is one, a column of one or two lines at the end, and the menu button.
struct ContactRow {
    enum class Avatar { navy, gold };
    enum class EndTone { debt, muted, plain };

    QString name;
    bool inactive = false;
    QString phone;
    QString initials;
    QString icon;
    Avatar avatar = Avatar::navy;
    QString endTop;
    QString endBottom;
    EndTone endTone = EndTone::plain;
};

// A loaded list of records as cards in one view (thousands of rows cost one widget), worked out row by
// row when first drawn. A tap on a card or on its menu button is reported with the row, and so is
// Enter on the card the keyboard is on (the view rings it while it has the focus); pulling the list
// down from its top reloads it. 80 pixels of free space follow the last card, so the floating button
// never covers it.
class ContactListView : public QWidget
{
    Q_OBJECT

public:
    using Look = std::function<ContactRow(const QJsonObject &record, int row)>;

    ContactListView(QList<QJsonObject> records, Look look, std::function<void()> reload, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    const QList<QJsonObject> &records() const;
    // What the row shows.
    const ContactRow &row(int row) const;

signals:
    void tapped(int row);
    void menuRequested(int row, QPoint globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ContactListModel *m_model;
    QListView *m_list;
};

// The phone of a dialog: the country's dial-code button, then the number, read left to right inside
// the right-to-left form. A whole international number typed or pasted into it ("+..." or "00...")
// shows its own country once the field is left.
class PhoneField : public QWidget
{
    Q_OBJECT

public:
    PhoneField(const Country &country, const QString &local, const QString &iconName, QWidget *parent = nullptr);

    const Country &country() const { return m_country; }
    QString local() const;
    QLineEdit *edit() const { return m_edit; }
    CountryCodeField *countryField() const { return m_countryField; }

private:
    void showOwnCountry();

    Country m_country;
    CountryCodeField *m_countryField;
    QLineEdit *m_edit;
};

// The record of a shown contacts list's row, if the list shows and has that row.
std::optional<QJsonObject> contactAt(const ContactListView *list, int row);

} // namespace kit
