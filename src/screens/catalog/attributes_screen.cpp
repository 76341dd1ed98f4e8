/*
 * Lists the values of one attribute kind per tab and lets the user add, edit or delete them on the
 * server. The tab index is the thread through the code: it picks a row of kKinds, a page of the
 * stack and the request to send. Showing a tab builds its list view once, and the view's builder
 * turns the loaded records into cards. A click on a card, its delete button or the round button
 * starts a coroutine of the screen, which awaits a dialog, then the write, then refreshes that
 * tab's view. The dialog passes its JSON body back through a shared optional that stays empty on
 * cancel.
 */
#include "screens/catalog/attributes_screen.h"

#include "data/api_client.h"
#include "services/catalog_editing.h"
#include "services/catalog_writes.h"
#include "services/product_form.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

using namespace kit;

using catalog_editing::AttrKind;

namespace {

// What differs between the kinds, as plain literals. key goes through QLatin1String into object
// names and the view's key, so it has to stay plain ASCII; tab, word and empty hold Arabic and are
// read with fromUtf8.
struct KindInfo {
    AttrKind kind;
    const char *key;
    const char *tab;
    const char *word;
    const char *empty;
};

// The position here is the tab index used across the screen: 0 colours, 1 sizes, 2 models. The
// constructor's loop and the bound in addOrEdit both count to 3, so a new row needs those changed
// too.
const KindInfo kKinds[] = {
    { AttrKind::color, "color", "الألوان", "لون", "لا توجد ألوان. اضغط + لإضافة لون." },
    { AttrKind::size, "size", "المقاسات", "مقاس", "لا توجد مقاسات. اضغط + لإضافة مقاس." },
    { AttrKind::model, "model", "الموديلات", "موديل", "لا توجد موديلات. اضغط + لإضافة موديل." },
};

// Gives a field as text whatever JSON type it has, so a numeric sortOrder can fill a line edit.
// Callers treat an empty result as a value that is not there.
QString textOf(const QJsonObject &record, const char *key)
{
    return product_form::textForm(record.value(QLatin1String(key)));
}

// Maps a kind to its list request. The model case leaves the switch and shares the tail with a
// kind the switch does not name, so a new kind needs its own case or it would list models.
QCoro::Task<QList<QJsonObject>> listOf(ApiClient *api, AttrKind kind)
{
    switch (kind) {
    case AttrKind::color: {
        auto task = api->listColors();
        co_return co_await std::move(task);
    }
    case AttrKind::size: {
        auto task = api->listSizes();
        co_return co_await std::move(task);
    }
    case AttrKind::model:
        break;
    }
    auto task = api->listModels();
    co_return co_await std::move(task);
}

// The deleting twin of listOf, with the same fall to models at the end. id is taken by value so
// that the coroutine frame holds its own copy while the request is awaited; api is a reference and
// has to outlive the task.
QCoro::Task<> del(ApiClient &api, AttrKind kind, QString id)
{
    switch (kind) {
    case AttrKind::color: {
        auto task = api.deleteColor(id);
        co_await std::move(task);
        co_return;
    }
    case AttrKind::size: {
        auto task = api.deleteSize(id);
        co_await std::move(task);
        co_return;
    }
    case AttrKind::model:
        break;
    }
    auto task = api.deleteModel(id);
    co_await std::move(task);
}

// A filled circle (colours) or a rounded square with up to two letters (sizes, models).
class Swatch final : public QWidget
{
public:
    // The presence of fill decides both shape and size: a 40 px circle with a colour, a 36 px
    // square with letters without one. Letters given together with a fill are not drawn.
    Swatch(std::optional<QColor> fill, QString letters, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_letters(std::move(letters))
    {
        setFixedSize(m_fill ? 40 : 36, m_fill ? 40 : 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_fill) {
            painter.setPen(QPen(uxLine(), 1));
            painter.setBrush(*m_fill);
            // The inset of one pixel keeps the outline inside the widget; on the full rectangle
            // the edge of the stroke would be cut off.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(UxColors::gold, 0.16));
        painter.drawRoundedRect(rect(), 10, 10);
        painter.setPen(uxOnSurface());
        painter.setFont(uxFont(13, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_letters);
    }

private:
    std::optional<QColor> m_fill;
    QString m_letters;
};

// The floating add button of a tab. It shows just an icon, so the accessible name is what a screen
// reader has to go by.
class RoundAdd final : public QToolButton
{
public:
    explicit RoundAdd(QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("addValue"));
        setAccessibleName(QStringLiteral("إضافة"));
        setFixedSize(56, 56);
        setCursor(Qt::PointingHandCursor);
        setIcon(Icons::icon(QStringLiteral("add"), QColor::fromRgba(UxColors::navy), 28));
        setIconSize(QSize(28, 28));
        // The radius is half of the fixed 56 px side, which makes the button a circle; change one
        // and the other must follow.
        setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 28px; }")
                          .arg(QColor::fromRgba(UxColors::gold).name()));
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(11, 29, 58, 70));
        setGraphicsEffect(shadow);
    }
};

// Asks for one attribute value. An empty value opens it for a new record, a filled one for
// editing, which changes the title and the starting texts. It sends nothing itself: save() leaves
// the checked body in out and the screen does the writing.
class AttrDialog final : public FieldsDialog
{
public:
    AttrDialog(const KindInfo &kind, std::optional<QJsonObject> value, std::shared_ptr<std::optional<QJsonObject>> out)
        : FieldsDialog(value ? QStringLiteral("تعديل ") + QString::fromUtf8(kind.word)
                             : QString::fromUtf8(kind.word) + QStringLiteral(" جديد"),
            Look::filling)
        , m_kind(kind.kind)
        , m_out(std::move(out))
    {
        setObjectName(QStringLiteral("attributeDialog"));
        const QJsonObject record = value.value_or(QJsonObject());
        m_form.text(&Fields::name,
            textField(
                QStringLiteral("name"), QStringLiteral("الاسم"), textOf(record, "name"), QStringLiteral("label")));
        // The second field depends on the kind: a colour code, a sort order, or none for a model.
        // Both variants bind to the same member, extra, and attributeBody is told the kind so that
        // it can read the text accordingly.
        if (m_kind == AttrKind::color) {
            m_form
                .text(&Fields::extra,
                    textField(QStringLiteral("hexCode"), QStringLiteral("رمز اللون (#RRGGBB)"),
                        textOf(record, "hexCode"), QStringLiteral("palette")))
                ->setLayoutDirection(Qt::LeftToRight);
        } else if (m_kind == AttrKind::size) {
            // An empty sort order is shown as 0, for a new size as well as for a stored one
            // without a number, so the field does not start blank.
            const QString sort = textOf(record, "sortOrder");
            QLineEdit *extra = m_form.text(&Fields::extra,
                textField(QStringLiteral("sortOrder"), QStringLiteral("ترتيب الفرز"),
                    sort.isEmpty() ? QStringLiteral("0") : sort, QStringLiteral("sort")));
            // The hint just asks an on-screen keyboard for digits. A hardware keyboard can still
            // enter other characters, so the text goes to attributeBody as typed.
            extra->setInputMethodHints(Qt::ImhDigitsOnly);
            extra->setLayoutDirection(Qt::LeftToRight);
        }
    }

protected:
    // Builds the body from the fields and closes when that works. Without a body the dialog stays
    // open with the problem shown, and *m_out is left untouched, so cancelling afterwards still
    // counts as no result.
    void save() override
    {
        const Fields fields = m_form.read();
        const catalog_editing::Body built = catalog_editing::attributeBody(m_kind, fields.name, fields.extra);
        // Set before the test, on success too, so the message belongs to the latest attempt and
        // not to an earlier one.
        setError(built.problem);
        if (!built.body)
            return;
        *m_out = *built.body;
        // Closes after *m_out is filled, because the coroutine awaiting the dialog reads it as
        // soon as it resumes.
        RootNavigator::close(this, true);
    }

private:
    // The name, and the colour's code or the size's sort order (none for a model).
    struct Fields {
        QString name;
        QString extra;
    };

    AttrKind m_kind;
    std::shared_ptr<std::optional<QJsonObject>> m_out;
    // Declared before m_form, which is built on a reference to it; members are initialised in
    // declaration order, so the two must not be swapped.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

} // namespace

// One tab: its list, loaded when first shown, and its add button over it.
class AttributesScreen::Tab final : public QWidget
{
public:
    // Creates the add button but no list yet. The button is a child outside the layout, so it can
    // float over the list and is positioned by hand in placeAdd().
    Tab(AttributesScreen *screen, int index) : QWidget(nullptr), m_screen(screen), m_index(index)
    {
        setObjectName(QStringLiteral("tab-") + QLatin1String(kKinds[index].key));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_add = new RoundAdd(this);
        connect(m_add, &QToolButton::clicked, this,
            [this] { spawn(m_screen->addOrEdit(m_index, std::nullopt), QStringLiteral("attributes: add")); });
    }

    // Builds the list view on the first call and returns at once on later ones, which lets
    // showTab() call it on each switch without loading again.
    void ensureLoaded()
    {
        if (m_view)
            return;
        // The builder runs later, when values arrive, so it holds a guarded pointer and returns no
        // widget if the tab is gone. The load function captures just the API pointer and the kind
        // and needs no tab.
        QPointer<Tab> self(this);
        ApiClient *api = &m_screen->m_state.api();
        const AttrKind kind = kKinds[m_index].kind;
        AsyncView<QList<QJsonObject>>::Options options;
        options.key = QStringLiteral("attr-") + QLatin1String(kKinds[m_index].key);
        options.load = [api, kind]() { return listOf(api, kind); };
        options.builder = [self](const QList<QJsonObject> &values, std::function<void()>) -> QWidget * {
            return self ? self->buildList(values) : nullptr;
        };
        const QString empty = QString::fromUtf8(kKinds[m_index].empty);
        options.empty = [empty] { return new EmptyState(empty); };
        options.isEmpty = [](const QList<QJsonObject> &values) { return values.isEmpty(); };
        options.follows = RecordKind::attributes;
        m_view = new AsyncView<QList<QJsonObject>>(m_screen->m_state, std::move(options), this);
        m_layout->addWidget(m_view);
        // The view was created after the button and would be stacked above it, hiding it and
        // taking its clicks.
        m_add->raise();
        placeAdd();
    }

    // Shows the tab's values again in place, after the page's own write.
    void showAgain()
    {
        // A tab that was not shown yet has nothing to refresh; its first load will fetch the
        // current values anyway.
        if (m_view)
            m_view->refresh();
    }

    AsyncViewBase *view() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent *) override { placeAdd(); }

private:
    void placeAdd()
    {
        // The button floats at the reading end's lower corner.
        const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - m_add->width() - 16;
        // Worked example, left to right in a 400 by 600 tab: x is 400 - 56 - 16 = 328 and y is 600
        // - 56 - 16 = 528. Right to left, x is simply 16. The button keeps no position of its own,
        // so this has to run again on each resize.
        m_add->move(x, height() - m_add->height() - 16);
        m_add->raise();
    }

    // Builds a new scroll area with a card per value, in the order received. The view calls it
    // through its builder, so changes reach the cards by building them again, not by updating
    // them.
    QWidget *buildList(const QList<QJsonObject> &values)
    {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("valuesList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget(scroll);
        auto *column = new QVBoxLayout(inner);
        // The bottom margin clears the floating button: 56 px of button plus its 16 px distance is
        // 72, so with 80 the last card can scroll free of it with 8 px to spare.
        column->setContentsMargins(16, 12, 16, 80);
        column->setSpacing(8);
        const AttrKind kind = kKinds[m_index].kind;
        for (const QJsonObject &value : values) {
            auto *content = new QWidget;
            auto *row = bareRow(content, 12);
            const QString name = textOf(value, "name");
            if (kind == AttrKind::color) {
                const QString code = textOf(value, "hexCode");
                // A colour without a code gets a light grey circle and no code line below its
                // name. The rgb property then holds 0, which sets it apart from a grey that was
                // really stored.
                auto *swatch = new Swatch(
                    code.isEmpty() ? QColor(0xDD, 0xDD, 0xDD) : QColor::fromRgba(catalog_editing::parseHex(code)),
                    QString(), content);
                swatch->setObjectName(QStringLiteral("swatch"));
                swatch->setProperty(
                    "rgb", QVariant::fromValue<uint>(code.isEmpty() ? 0u : catalog_editing::parseHex(code)));
                row->addWidget(swatch);
                auto *texts = new QVBoxLayout;
                texts->setSpacing(0);
                texts->addWidget(plainLabel(name.isEmpty() ? QStringLiteral("—") : name, 15, QFont::Bold, content));
                if (!code.isEmpty()) {
                    QLabel *shown = plainLabel(code.toUpper(), 11, QFont::Normal, content, { .colour = uxMutedText() });
                    shown->setFont(QFont(QStringLiteral("Roboto Mono"), 11));
                    shown->setObjectName(QStringLiteral("hexCode"));
                    texts->addWidget(shown, 0, Qt::AlignLeading);
                }
                row->addLayout(texts, 1);
            } else {
                // Takes at most two characters: XL stays XL and XXL becomes XX. An empty name
                // leaves the square blank while the label beside it shows a dash.
                row->addWidget(new Swatch(std::nullopt, name.left(2), content));
                row->addWidget(
                    plainLabel(name.isEmpty() ? QStringLiteral("—") : name, 15, QFont::DemiBold, content), 1);
            }
            auto *remove = new QToolButton(content);
            remove->setObjectName(QStringLiteral("deleteValue"));
            remove->setAccessibleName(QStringLiteral("حذف"));
            remove->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), 22));
            remove->setAutoRaise(true);
            remove->setCursor(Qt::PointingHandCursor);
            // The lambda copies the record, since values is a reference that need not outlive this
            // call while the click comes later. The card's edit action below does the same.
            connect(remove, &QToolButton::clicked, this,
                [this, value] { spawn(m_screen->remove(m_index, value), QStringLiteral("attributes: delete")); });
            row->addWidget(remove);
            auto *card = new UxCard(
                content, QMargins(12, 10, 12, 10), std::nullopt, std::nullopt, false,
                [this, value] { spawn(m_screen->addOrEdit(m_index, value), QStringLiteral("attributes: edit")); },
                inner);
            card->setObjectName(QStringLiteral("valueCard"));
            column->addWidget(card);
        }
        column->addStretch(1);
        scroll->setWidget(inner);
        return scroll;
    }

    AttributesScreen *m_screen;
    int m_index;
    QVBoxLayout *m_layout = nullptr;
    RoundAdd *m_add = nullptr;
    AsyncViewBase *m_view = nullptr;
};

// Builds the bar and the pages in kKinds order, so bar index, page index and m_tabPages index
// agree. showTab() relies on that.
AttributesScreen::AttributesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("attributesScreen"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    m_tabs = new QTabBar(body);
    m_tabs->setObjectName(QStringLiteral("attributeTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setFont(uxFont(14, QFont::Bold));
    // The colours are read inside the lambda so that a later run picks up the theme of that
    // moment. Unselected tabs carry a transparent 2 px border so that the text does not shift when
    // a tab is selected.
    uxFollowTheme(m_tabs, [tabs = m_tabs] {
        tabs->setStyleSheet(
            QStringLiteral(
                "QTabBar::tab { padding: 10px 12px; border: none; border-bottom: 2px solid transparent; color: %1; }"
                "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }")
                .arg(uxMutedText().name(), uxOnSurface().name(), QColor::fromRgba(UxColors::gold).name()));
    });
    m_pages = new QStackedWidget(body);
    for (int i = 0; i < 3; ++i) {
        m_tabs->addTab(QString::fromUtf8(kKinds[i].tab));
        auto *tab = new Tab(this, i);
        m_tabPages.append(tab);
        m_pages->addWidget(tab);
    }
    column->addWidget(m_tabs);
    column->addWidget(m_pages, 1);
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged. The call to showTab(0) below then opens and loads the first page explicitly.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::attributes, title(), body));
    showTab(0);
}

// Serves both clicks on the bar and calls from code, and ignores an index out of range, such as
// the -1 a tab bar reports when it has no current tab.
void AttributesScreen::showTab(int index)
{
    if (index < 0 || index >= m_tabPages.size())
        return;
    // When called from code this emits currentChanged and so enters showTab() again with the same
    // index. The inner call finds the bar already there and goes on; the outer one then repeats
    // steps that change nothing the second time.
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_pages->setCurrentIndex(index);
    m_tabPages[index]->ensureLoaded();
}

int AttributesScreen::currentTab() const
{
    return m_pages->currentIndex();
}

// Null means either an index out of range or a tab whose list has not been built yet.
AsyncViewBase *AttributesScreen::view(int index) const
{
    return index >= 0 && index < m_tabPages.size() ? m_tabPages[index]->view() : nullptr;
}

// Creates when value is empty, otherwise edits that record. Each return path emits actionEnded,
// including the one where nothing was asked or sent, so a listener can wait for it.
PageTask<> AttributesScreen::addOrEdit(int tab, std::optional<QJsonObject> value)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator || tab < 0 || tab >= 3) {
        emit actionEnded();
        co_return;
    }
    // Shared by the dialog, which fills it, and this coroutine, which reads it after the dialog
    // has closed, so it does not depend on the dialog's lifetime.
    auto out = std::make_shared<std::optional<QJsonObject>>();
    auto shown = navigator->showDialog(new AttrDialog(kKinds[tab], value, out), OverlayOptions { true, 440 });
    co_await shown;
    if (!*out) {
        emit actionEnded();
        co_return;
    }
    // The id decides between the two writes: none for a new value, the record's own for an edit.
    const std::optional<QString> id = value ? std::optional<QString>(textOf(*value, "id")) : std::nullopt;
    auto saving = catalog_writes::saveAttribute(m_state.api(), kKinds[tab].kind, id, **out);
    const IntentOutcome outcome = co_await std::move(saving);
    // The failure message and the refresh below are separate tests, since one outcome can call for
    // both.
    if (outcome.failure)
        showBar(this, outcome.failureSaid());
    // After a write whose answer was lost, the list shows whether the server took it.
    if (outcome.mayHaveChanged())
        m_tabPages[tab]->showAgain();
    emit actionEnded();
}

// Asks first, then deletes and shows the list again. tab indexes kKinds directly here, so it must
// be 0 to 2, as it is when it comes from a Tab. A refusal ends without a request.
PageTask<> AttributesScreen::remove(int tab, QJsonObject value)
{
    auto asked = askDelete(this, QStringLiteral("حذف"),
        QStringLiteral("سيتم حذف \"") + textOf(value, "name") + QStringLiteral("\". متابعة؟"));
    const bool yes = co_await std::move(asked);
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    auto writing = writeThenShow(
        this, del(m_state.api(), kKinds[tab].kind, textOf(value, "id")), [this, tab] { m_tabPages[tab]->showAgain(); });
    co_await std::move(writing);
    emit actionEnded();
}
