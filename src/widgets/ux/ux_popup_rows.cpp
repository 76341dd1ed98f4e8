#include "widgets/ux/ux_popup_rows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace kit {

namespace {

// The height of the first of `wanted` rows of `list` that fit in `room`, as laid out; one row at least.
int wholeRows(const QAbstractItemView *list, const QModelIndex &root, int column, int wanted, int room)
{
    const QAbstractItemModel *model = list->model();
    int height = 0;
    for (int row = 0; row < wanted; ++row) {
        const int rowHeight = list->visualRect(model->index(row, column, root)).height();
        if (height + rowHeight > room && row > 0)
            break;
        height += rowHeight;
    }
    return height;
}

bool opensAsMenu(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    return box->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, box) != 0;
}

// Gives `box` a list below it rather than a menu, keeping a style sheet of its own.
void openBelow(QComboBox *box)
{
    const QString own = box->styleSheet();
    if (own.contains(QLatin1String("combobox-popup")))
        return;
    // A sheet of bare declarations takes another declaration, not a rule.
    if (own.trimmed().isEmpty())
        box->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    else if (own.contains(u'{'))
        box->setStyleSheet(own + QStringLiteral(" QComboBox { combobox-popup: 0; }"));
    else
        box->setStyleSheet(own + (own.trimmed().endsWith(u';') ? QString() : QStringLiteral(";"))
            + QStringLiteral(" combobox-popup: 0;"));
}

// The completer whose popup `list` is, through the field it completes (Qt makes the field the popup's
// focus proxy).
QCompleter *completerOf(const QAbstractItemView *list)
{
    QCompleter *completer = nullptr;
    if (const auto *box = qobject_cast<const QComboBox *>(list->focusProxy()))
        completer = box->completer();
    else if (const auto *edit = qobject_cast<const QLineEdit *>(list->focusProxy()))
        completer = edit->completer();
    return completer && completer->popup() == list ? completer : nullptr;
}

void fitCompleterRows(QAbstractItemView *list)
{
    QCompleter *completer = completerOf(list);
    QWidget *field = completer ? completer->widget() : nullptr;
    QScreen *screen = list->screen();
    if (!field || !screen || !list->model())
        return;
    // Measured from the list's size rather than its viewport's, which a list being resized has not laid
    // out yet.
    int frame = list->height() - list->maximumViewportSize().height();
    if (list->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOn && list->horizontalScrollBar()->isVisible())
        frame += list->horizontalScrollBar()->height();
    const QRect area = screen->availableGeometry();
    const QRect fieldAt(field->mapToGlobal(QPoint(0, 0)), field->size());
    QRect geometry = list->geometry();
    const bool above = geometry.center().y() < fieldAt.center().y();
    const int room = above ? geometry.bottom() - area.top() + 1 : area.bottom() - geometry.top() + 1;
    const QModelIndex root = list->rootIndex();
    const int wanted = std::min(list->model()->rowCount(root), std::max(1, completer->maxVisibleItems()));
    if (wanted <= 0)
        return;
    const int height = frame + wholeRows(list, root, completer->completionColumn(), wanted, room - frame);
    if (above)
        geometry.setTop(geometry.bottom() - height + 1);
    else
        geometry.setHeight(height);
    if (geometry != list->geometry())
        list->setGeometry(geometry);
}

// Fits the open list of `box` to its whole rows; a list that is not open, or that opens as a menu, is
// left as it is.
void fitComboRows(QComboBox *box)
{
    QAbstractItemView *list = box->view();
    QWidget *popup = list->window();
    if (!popup->isVisible() || popup == box->window() || opensAsMenu(box))
        return;
    const int frame = popup->height() - list->viewport()->height();
    QScreen *screen = popup->screen();
    const int room = screen ? screen->availableGeometry().height() : popup->height();
    const int wanted = std::min(box->count(), std::max(1, box->maxVisibleItems()));
    const int height = frame + wholeRows(list, box->rootModelIndex(), box->modelColumn(), wanted, room - frame);
    QRect geometry = popup->geometry();
    geometry.setHeight(height);
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (geometry.bottom() > area.bottom())
            geometry.moveBottom(area.bottom());
        if (geometry.top() < area.top())
            geometry.moveTop(area.top());
    }
    if (geometry != popup->geometry())
        popup->setGeometry(geometry);
    list->scrollTo(list->currentIndex());
}

class WholePopupRows final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *box = qobject_cast<QComboBox *>(watched))
                openBelow(box);
            break;
        case QEvent::Show:
            // The list's window is shown last, after the list: laid out by then.
            if (auto *popup = qobject_cast<QWidget *>(watched); popup && popup->isWindow()) {
                if (auto *box = qobject_cast<QComboBox *>(popup->parentWidget()); box && box->view()->window() == popup)
                    fitComboRows(box);
                else if (auto *list = qobject_cast<QAbstractItemView *>(popup))
                    fitCompleterRows(list);
            }
            break;
        case QEvent::Resize:
            // A completer sizes its open list again at each key.
            if (auto *list = qobject_cast<QAbstractItemView *>(watched); list && list->isWindow() && list->isVisible())
                fitCompleterRows(list);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installWholePopupRows(QApplication &app)
{
    static QPointer<WholePopupRows> installed;
    if (installed)
        return;
    installed = new WholePopupRows(&app);
    app.installEventFilter(installed);
}

} // namespace kit
