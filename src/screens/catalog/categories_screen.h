#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;
class ImagePicker;

// The company's product categories: a card per category with its picture (or a placeholder that
// cycles by position), its parent or inactive badge; create and edit in one dialog with a picture
// from the library, delete after a question. Everything goes straight to the server.
class CategoriesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CategoriesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الفئات"); }

    // Tests pick pictures through a fake; unset: the system's picker.
    void setImagePicker(ImagePicker *picker) { m_picker = picker; }
    ImagePicker *imagePicker() const { return m_picker; }

    AsyncViewBase *view() const { return m_view; }

    // The actions of the page: a new category (none) or a change; a delete after the question.
    PageTask<> addOrEdit(std::optional<QJsonObject> category);
    PageTask<> remove(QJsonObject category);

signals:
    // An action ended, whatever its outcome.
    void actionEnded();

private:
    QWidget *buildList(const QList<QJsonObject> &categories, std::function<void()> reload);
    void snack(const QString &text);

    AppState &m_state;
    ImagePicker *m_picker = nullptr;
    AsyncViewBase *m_view = nullptr;
};
