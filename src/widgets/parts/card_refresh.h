#pragma once

// The cards of a page loaded into an AsyncView, each saved on its own, and the parts of the page that
// only show what was loaded.

#include "widgets/async_view.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <utility>

namespace parts {

// What a write of the page runs once the server may hold it (saved, held, or its outcome unknown): with
// the card that saved, or with none for a write of no card.
using CardSaved = std::function<void(QWidget *card)>;

// The fields of a card the user edits, each known by what it shows now and by the value it was last
// filled with. A card fills its fields through fill(), never by setting them itself, so that a newer
// record put in a card whose own save did not ask for it (another's write, another card's save) shows
// only in the fields the user has not changed since they were last filled, and what was typed in the
// others stays, to be saved as typed. A card's own save fills every field.
class CardFields
{
public:
    using Read = std::function<QVariant()>;
    using Show = std::function<void(const QVariant &value)>;

    // A field that is more than one editor's value (a choice the card also keeps in a member, a place
    // picked on a map): `read` gives what it shows, `show` shows a value. `key` names it for fill().
    void add(const void *key, Read read, Show show);
    // A line editor's text.
    void add(QLineEdit *edit);
    // A switch or a check box, shown without its signal (the card is not marked changed by a fill).
    void add(QAbstractButton *toggle);

    // Puts the record's `value` in the field of `key`: always outside a fill that keeps what was typed,
    // and within one only when the field still shows what it was last filled with.
    void fill(const void *key, const QVariant &value);

    // Whether fill() keeps what the user changed; CardRefresh sets it around a card's fill.
    void keepChanged(bool keep) { m_keepChanged = keep; }

private:
    struct Field {
        const void *key;
        Read read;
        Show show;
        // The record's value the field was last filled from (shown unless the user had changed the
        // field); the field is changed while it shows anything else.
        QVariant filled;
        bool everFilled = false;
    };
    Field *find(const void *key);

    QList<Field> m_fields;
    bool m_keepChanged = false;
};

namespace detail {
// Where the widgets of one part stand in their layout: after a hidden anchor, which takes no room.
struct PartPlace {
    QPointer<QBoxLayout> layout;
    QPointer<QWidget> anchor;
    QList<QPointer<QWidget>> widgets;
};
// A place at the end of `layout`.
PartPlace partPlace(QBoxLayout *layout);
// Puts `made` in the place, in place of the widgets it held. Each widget stays a child of the layout's
// widget, as it would be without the part: a card's shadow falls into the spacing, as elsewhere.
void showPart(PartPlace &place, const QList<QWidget *> &made);

// The view's showing again (news of another's write) taken over by the cards' refresh: a child of the
// content, where the view finds it.
class CardsShownAgain final : public RowsShownAgain
{
public:
    CardsShownAgain(std::function<void()> showAgain, QObject *content)
        : RowsShownAgain(content), m_showAgain(std::move(showAgain))
    { }
    void showAgain() override { m_showAgain(); }

private:
    std::function<void()> m_showAgain;
};
} // namespace detail

// A save loads the page again in place: the view keeps its content, so the page keeps its scroll
// position and the other cards what was typed in them, unsaved. Every part that only shows the data is
// made again from the new result, in its place; the card that saved is filled with what the server
// now holds, and every other card only in the fields the user has not changed (CardFields). News of
// another's write (AsyncViewBase::refresh) is shown the same way, as a load in place that no card
// asked for, never by making the content anew. A full load of the view (a pull, a retry) makes the
// content anew, and the parts and cards of the old content are forgotten.
template<typename T> class CardRefresh : public QObject
{
public:
    using Build = std::function<QList<QWidget *>(const T &data)>;
    using Fill = std::function<void(const T &data)>;

    // Lives as long as `view`.
    explicit CardRefresh(AsyncView<T> &view) : QObject(&view), m_view(&view)
    {
        connect(&view, &AsyncViewBase::phaseChanged, this, [this](AsyncViewBase::Phase phase) {
            if (phase == AsyncViewBase::Phase::content) {
                takeOverShowingAgain();
                return;
            }
            m_parts.clear();
            m_cards.clear();
            m_waiting.clear();
        });
    }

    // A part of `layout` that only shows the data: the widgets `build` makes from `data` go at the
    // layout's end now, and are made again from every newer result, in their place.
    void shown(QBoxLayout *layout, const T &data, Build build)
    {
        Part part { detail::partPlace(layout), std::move(build) };
        detail::showPart(part.place, part.build(data));
        m_parts.append(std::move(part));
    }

    // A card the user edits, whose fields `fields` knows: `fill` puts a newer result in it through
    // them.
    void card(QWidget *card, CardFields &fields, Fill fill) { m_cards.append({ card, &fields, std::move(fill) }); }

    // The action a card's save runs, or any other write of the page.
    CardSaved saved()
    {
        return [self = QPointer<CardRefresh>(this)](QWidget *card) {
            if (self)
                self->refresh(card);
        };
    }

    // Loads in place; `saved` (a card given to card(), or none) is filled from the result. Two saves
    // close together are both filled from the newer result.
    void refresh(QWidget *saved)
    {
        if (saved && !m_waiting.contains(saved))
            m_waiting.append(saved);
        load();
    }

private:
    struct Part {
        detail::PartPlace place;
        Build build;
    };
    struct Card {
        QPointer<QWidget> widget;
        CardFields *fields;
        Fill fill;
    };

    void load()
    {
        m_view->reloadInPlace([self = QPointer<CardRefresh>(this)](const T &data) {
            if (self)
                self->apply(data);
        });
    }

    // The content made by a full load hears the view's news through this object.
    void takeOverShowingAgain()
    {
        QWidget *content = m_view->content();
        if (!content || (m_shownAgain && m_shownAgain->parent() == content))
            return;
        m_shownAgain = new detail::CardsShownAgain(
            [self = QPointer<CardRefresh>(this)] {
                if (!self)
                    return;
                self->m_news = true;
                self->load();
            },
            content);
    }

    void apply(const T &data)
    {
        for (Part &part : m_parts)
            detail::showPart(part.place, part.build(data));
        const QList<QPointer<QWidget>> waiting = std::exchange(m_waiting, {});
        for (const Card &card : std::as_const(m_cards)) {
            if (!card.widget)
                continue;
            card.fields->keepChanged(!waiting.contains(card.widget));
            card.fill(data);
            card.fields->keepChanged(false);
        }
        if (std::exchange(m_news, false) && m_shownAgain)
            emit m_shownAgain->shown();
    }

    AsyncView<T> *m_view;
    QList<Part> m_parts;
    QList<Card> m_cards;
    // The cards saved since the last result was applied.
    QList<QPointer<QWidget>> m_waiting;
    QPointer<detail::CardsShownAgain> m_shownAgain;
    // The load under way shows news; the view is told when its result is shown.
    bool m_news = false;
};

} // namespace parts
