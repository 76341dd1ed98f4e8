#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class UxButton;
class QPushButton;
template<typename T> class AsyncView;

// The company's message templates with {{name}} placeholders: a card each, a dialog that previews the
// text with sample values as it is typed, and the server's built-in templates on request.
class WhatsappTemplatesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WhatsappTemplatesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("قوالب واتساب"); }
    AsyncView<QList<QJsonObject>> *view() const { return m_view; }
    UxButton *addButton() const { return m_addButton; }
    QPushButton *seedButton() const { return m_seedButton; }
    int reloadKey() const { return m_reloadKey; }
    void refresh();

    QCoro::Task<> addOrEdit(std::optional<QJsonObject> existing);
    QCoro::Task<> remove(QJsonObject tpl);
    QCoro::Task<> seed();

private:
    QWidget *buildContent(const QList<QJsonObject> &templates, std::function<void()> reload);
    QWidget *templateCard(const QJsonObject &tpl);

    AppState &m_state;
    AsyncView<QList<QJsonObject>> *m_view = nullptr;
    UxButton *m_addButton = nullptr;
    QPushButton *m_seedButton = nullptr;
    int m_reloadKey = 0;
    bool m_seeding = false;
};
