#pragma once

// The three cards with which owners and managers change the company's settings on the server. Each
// sends one PATCH of the company record with only its own keys and, once saved, runs the action the
// settings page gave it (which loads the record again and builds fresh cards from it).

#include "screens/settings_screen.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QCheckBox;
class QComboBox;
class QLineEdit;
class UxButton;

namespace settings_parts {
class IconGlyph;
class IconButton;
class ToggleSwitch;
} // namespace settings_parts

// The request bodies, built from what the cards hold.
struct LocationFields {
    QString name;
    QString email;
    QString phone;
    QString address;
    std::optional<double> latitude;
    std::optional<double> longitude;
};
QJsonObject locationBody(const LocationFields &fields);

// A number typed by the user: blank is none; text that is not wholly a finite number is refused.
struct NumberReading {
    bool ok = true;
    std::optional<double> value;
};
NumberReading readOptionalNumber(const QString &text);

struct ReorderFields {
    bool enabled = false;
    std::optional<double> threshold;
    std::optional<double> orderQty;
    QString channel;
};
QJsonObject reorderBody(const ReorderFields &fields);

// A whole number within [low, high] (Arabic-Indic digits accepted), or none.
std::optional<int> readWholeInRange(const QString &text, int low, int high);
QJsonObject expiryBody(bool enabled, int thresholdPercent, int fallbackDays);

namespace company_cards {

using OnSaved = std::function<void()>;

// What the three cards share: the saving and saved flags, the save button with its check mark.
class CardBase : public QWidget
{
    Q_OBJECT

public:
    bool saving() const { return m_saving; }
    bool saved() const { return m_saved; }
    UxButton *saveButton() const { return m_save; }

protected:
    CardBase(AppState &state, OnSaved onSaved, QWidget *parent);
    // The card's frame around `body`, with the title, the save button (labelled `saveLabel`, full width
    // when `wide`) and its check mark.
    void finish(const QString &title, QWidget *body, const QString &saveLabel, bool wide);
    void setSaving(bool saving);
    void setSaved(bool saved);
    virtual void save() = 0;

    AppState &m_state;
    OnSaved m_onSaved;

private:
    bool m_saving = false;
    bool m_saved = false;
    QString m_saveLabel;
    UxButton *m_save = nullptr;
    settings_parts::IconGlyph *m_check = nullptr;
};

// "تعديل بيانات المتجر": the shop's name, contact data, address and place on the map.
class EditableLocationCard : public CardBase
{
    Q_OBJECT

public:
    EditableLocationCard(AppState &state, const QJsonObject &company, SettingsHooks hooks, OnSaved onSaved,
                         QWidget *parent = nullptr);
    std::optional<double> latitude() const { return m_latitude; }
    std::optional<double> longitude() const { return m_longitude; }

private:
    void save() override;
    QCoro::Task<> saveTask();
    QCoro::Task<> pickOnMap();
    void syncMapButton();

    SettingsHooks m_hooks;
    QLineEdit *m_name;
    QLineEdit *m_email;
    QLineEdit *m_phone;
    QLineEdit *m_address;
    settings_parts::IconButton *m_mapButton;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    bool m_picking = false;
};

// "الطلب التلقائي من المورد".
class AutoReorderCard : public CardBase
{
    Q_OBJECT

public:
    AutoReorderCard(AppState &state, const QJsonObject &company, OnSaved onSaved, QWidget *parent = nullptr);
    QString channel() const { return m_channel; }

private:
    void save() override;
    QCoro::Task<> saveTask(QJsonObject body);

    settings_parts::ToggleSwitch *m_enabled;
    QLineEdit *m_threshold;
    QLineEdit *m_orderQty;
    QComboBox *m_channelBox;
    QString m_channel;
};

// "تنبيهات انتهاء الصلاحية".
class ExpiryAlertCard : public CardBase
{
    Q_OBJECT

public:
    ExpiryAlertCard(AppState &state, const QJsonObject &company, SettingsHooks hooks, OnSaved onSaved,
                    QWidget *parent = nullptr);

private:
    void save() override;
    QCoro::Task<> saveTask(QJsonObject body);

    SettingsHooks m_hooks;
    settings_parts::ToggleSwitch *m_enabled;
    QLineEdit *m_thresholdPct;
    QLineEdit *m_fallbackDays;
};

} // namespace company_cards
