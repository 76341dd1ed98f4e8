/*
 * Builds the pieces of category cards and dialogs as plain functions that keep no state: each
 * makes its widgets and returns the one its caller works with. categoryCard() joins the others'
 * delete button and chevron to the caller's leading widget and texts in one row, where the texts
 * take the spare width. What deleting and opening do comes in as callbacks.
 */
#include "widgets/ux/category_parts.h"

#include "theme/icons.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

namespace kit {

QToolButton *deleteButton(const char *name, QWidget *parent)
{
    auto *remove = new QToolButton(parent);
    remove->setObjectName(QLatin1String(name));
    remove->setAccessibleName(QStringLiteral("حذف"));
    remove->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), 22));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    return remove;
}

QLabel *chevron(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The icon font mirrors it under right to left: it points to the reading end either way.
    uxFollowTheme(
        label, [label] { label->setPixmap(Icons::pixmap(QStringLiteral("chevron_right"), uxMutedText(), 20, 2.0)); });
    label->setFixedSize(20, 20);
    // The pixmap is made at ratio 2.0 and scaled into the fixed 20 px square.
    label->setScaledContents(true);
    return label;
}

UxCard *categoryCard(QWidget *leading, const QString &name, QWidget *under, Qt::Alignment underAlignment,
    std::function<void()> onDelete, std::function<void()> onOpen, QWidget *parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(leading);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *shownName = kit::plainLabel(name, 15, QFont::Bold, content);
    shownName->setObjectName(QStringLiteral("categoryName"));
    texts->addWidget(shownName);
    if (under)
        texts->addWidget(under, 0, underAlignment);
    row->addLayout(texts, 1);
    QToolButton *remove = deleteButton("deleteCategory", content);
    // The button is also the context of the connection, which therefore ends with it. The callback
    // must not be empty: calling an empty std::function throws.
    QObject::connect(remove, &QToolButton::clicked, remove, std::move(onDelete));
    row->addWidget(remove);
    row->addWidget(chevron(content));
    auto *card
        = new UxCard(content, QMargins(12, 10, 12, 10), std::nullopt, std::nullopt, false, std::move(onOpen), parent);
    card->setObjectName(QStringLiteral("categoryCard"));
    return card;
}

QComboBox *parentChoice(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("parent"));
    box->setAccessibleName(QStringLiteral("الفئة الأم (اختياري)"));
    box->setFocusPolicy(Qt::StrongFocus);
    // The first item put in an empty box becomes the current one, so the choice starts at no
    // parent until the caller selects another.
    box->addItem(QStringLiteral("(بلا أم)"), QString());
    return box;
}

// Hands back two widgets: `line` receives the whole row for the dialog's layout, and the switch is
// returned for reading its state.
ToggleSwitch *activeLine(bool on, QWidget *&line, QWidget *parent)
{
    line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(kit::plainLabel(QStringLiteral("فعّالة"), 14, QFont::Bold, line), 1);
    auto *toggle = new ToggleSwitch(line);
    toggle->setObjectName(QStringLiteral("isActive"));
    toggle->setAccessibleName(QStringLiteral("فعّالة"));
    // Set before the caller can connect to the switch, so the starting value is not heard as a
    // change.
    toggle->setChecked(on);
    layout->addWidget(toggle);
    return toggle;
}

} // namespace kit
