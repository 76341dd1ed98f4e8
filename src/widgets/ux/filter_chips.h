#pragma once

#include <QAbstractButton>
#include <QList>
#include <QMargins>
#include <QScrollArea>

#include <functional>

class QHBoxLayout;

namespace kit {

class UxInk;

// One pill of a chip row.
class UxChip : public QAbstractButton
{
    Q_OBJECT

public:
    UxChip(const QString &label, bool selected, QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QString label() const { return m_label; }

    QColor fillColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QString m_label;
    bool m_selected;
    UxInk *m_ink;
};

// The untyped part of UxFilterChips: a 40-pixel row of chips that scrolls sideways (wheel or keyboard).
class UxFilterChipsBase : public QScrollArea
{
    Q_OBJECT

public:
    explicit UxFilterChipsBase(QMargins padding, QWidget *parent = nullptr);
    QList<UxChip *> chips() const { return m_chips; }

signals:
    void chipTapped(int index);

protected:
    void setChips(const QStringList &labels, int selectedIndex);
    void setSelectedIndex(int index);
    void wheelEvent(QWheelEvent *event) override;

private:
    QWidget *m_row;
    QHBoxLayout *m_layout;
    QList<UxChip *> m_chips;
};

template<typename T> struct UxChipOption {
    T value; // for a nullable choice use std::optional (none is the option that means "all")
    QString label;
};

// A row of filter chips; the chip whose value equals `selected` is drawn selected. A tap on any chip,
// the selected one included, calls `onChanged` with its value. The row keeps no selection of its own:
// the screen stores the value and calls setSelected.
template<typename T> class UxFilterChips : public UxFilterChipsBase
{
public:
    UxFilterChips(QList<UxChipOption<T>> options, T selected, std::function<void(T)> onChanged, QMargins padding,
        QWidget *parent = nullptr)
        : UxFilterChipsBase(padding, parent)
        , m_options(std::move(options))
        , m_selected(std::move(selected))
        , m_onChanged(std::move(onChanged))
    {
        rebuild();
        QObject::connect(this, &UxFilterChipsBase::chipTapped, this, [this](int index) {
            if (index >= 0 && index < m_options.size() && m_onChanged)
                m_onChanged(m_options[index].value);
        });
    }

    const QList<UxChipOption<T>> &options() const { return m_options; }
    const T &selected() const { return m_selected; }
    void setSelected(T selected)
    {
        m_selected = std::move(selected);
        setSelectedIndex(selectedIndex());
    }
    void setOptions(QList<UxChipOption<T>> options)
    {
        m_options = std::move(options);
        rebuild();
    }
    void setOnChanged(std::function<void(T)> onChanged) { m_onChanged = std::move(onChanged); }

private:
    int selectedIndex() const
    {
        for (int i = 0; i < m_options.size(); ++i) {
            if (m_options[i].value == m_selected)
                return i;
        }
        return -1;
    }
    void rebuild()
    {
        QStringList labels;
        for (const auto &option : m_options)
            labels << option.label;
        setChips(labels, selectedIndex());
    }

    QList<UxChipOption<T>> m_options;
    T m_selected;
    std::function<void(T)> m_onChanged;
};

} // namespace kit
