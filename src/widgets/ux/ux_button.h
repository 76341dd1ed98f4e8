#pragma once

#include "widgets/ux/ux_icons.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace kit {

class Spinner;
class UxInk;

// `info`: a filled blue button, for an action that leaves for an outside service (a payment).
// `dangerOutline`: red text and a red outline on no fill, for an undoing action that stands beside a
// filled one without outweighing it (cancelling a wholesale order).
enum class UxButtonVariant { primary, cta, outline, ghost, danger, success, info, dangerOutline };
enum class UxButtonSize { sm, md, lg };

// "UxButtonVariant.primary", "UxButtonSize.lg".
QString toString(UxButtonVariant variant);
QString toString(UxButtonSize size);

// The kit's button. Without an action, or while busy, it is disabled and drawn faded; busy puts a small
// spinner in place of the icon. The action runs on a click, Space, Enter or Return. It shows the kit's
// focus ring whenever it has the focus. A button that goes busy with the focus leaves the focus with no
// other widget (the page stays where it is) and takes it back when it is usable again.
class UxButton : public QAbstractButton
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    struct Colors {
        QColor fill;
        QColor foreground; // text, icon and spinner
        std::optional<QColor> border;
    };
    struct Metrics {
        int height;
        int typeSize;
        int inset; // left and right
        int iconSize;
    };

    UxButton(const QString &label, Action onPressed, UxButtonVariant variant, UxButtonSize size,
        UxIcon icon = UxIcon::None, bool expanded = false, bool busy = false, QWidget *parent = nullptr);
    // The call-to-action: gold, large, full width unless asked otherwise.
    static UxButton *cta(const QString &label, Action onPressed, UxIcon icon = UxIcon::None, bool expanded = true,
        bool busy = false, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setOnPressed(Action onPressed);
    bool hasAction() const { return bool(m_onPressed); }
    UxButtonVariant variant() const { return m_variant; }
    void setVariant(UxButtonVariant variant);
    UxButtonSize buttonSize() const { return m_size; }
    void setButtonSize(UxButtonSize size);
    UxIcon leadingIcon() const { return m_icon; }
    void setLeadingIcon(UxIcon icon);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    // The variant's colours in a look, before the disabled fading.
    static Colors resolve(UxButtonVariant variant, bool dark);
    // The colours drawn now (faded when disabled).
    Colors currentColors() const;
    static Metrics metrics(UxButtonSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncState();
    int contentWidth() const;
    void placeSpinner();

    QString m_label;
    Action m_onPressed;
    UxButtonVariant m_variant;
    UxButtonSize m_size;
    UxIcon m_icon;
    bool m_expanded;
    bool m_busy;
    // Had the focus when it went busy: takes it back when usable again.
    bool m_focusBack = false;
    Spinner *m_spinner;
    UxInk *m_ink;
};

} // namespace kit
