#pragma once

// The cards of a page loaded into an AsyncView, each saved on its own, and the parts of the page that
// only show what was loaded.

#include "widgets/async_view.h"

#include <QBoxLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace parts {

// What a write of the page runs once the server may hold it (saved, held, or its outcome unknown): with
// the card that saved, or with none for a write of no card.
using CardSaved = std::function<void(QWidget *card)>;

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
} // namespace detail

// A save loads the page again in place: the view keeps its content, so the page keeps its scroll
// position and the other cards what was typed in them, unsaved. Every part that only shows the data is
// made again from the new result, in its place, and the card that saved is filled with what the server
// now holds; no other card is. A full load of the view (a pull, a retry) makes the content anew, and
// the parts and cards of the old content are forgotten.
template<typename T> class CardRefresh : public QObject
{
public:
    using Build = std::function<QList<QWidget *>(const T &data)>;
    using Fill = std::function<void(const T &data)>;

    // Lives as long as `view`.
    explicit CardRefresh(AsyncView<T> &view) : QObject(&view), m_view(&view)
    {
        connect(&view, &AsyncViewBase::phaseChanged, this, [this](AsyncViewBase::Phase phase) {
            if (phase == AsyncViewBase::Phase::content)
                return;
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

    // A card the user edits: `fill` puts a newer result in it, after its own save only.
    void card(QWidget *card, Fill fill) { m_cards.append({ card, std::move(fill) }); }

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
        m_view->reloadInPlace([self = QPointer<CardRefresh>(this)](const T &data) {
            if (self)
                self->apply(data);
        });
    }

private:
    struct Part {
        detail::PartPlace place;
        Build build;
    };
    struct Card {
        QPointer<QWidget> widget;
        Fill fill;
    };

    void apply(const T &data)
    {
        for (Part &part : m_parts)
            detail::showPart(part.place, part.build(data));
        const QList<QPointer<QWidget>> waiting = std::exchange(m_waiting, {});
        for (const Card &card : std::as_const(m_cards)) {
            if (card.widget && waiting.contains(card.widget))
                card.fill(data);
        }
    }

    AsyncView<T> *m_view;
    QList<Part> m_parts;
    QList<Card> m_cards;
    // The cards saved since the last result was applied.
    QList<QPointer<QWidget>> m_waiting;
};

} // namespace parts
