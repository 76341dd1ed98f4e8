/*
 * Lets the buyer complete a wholesale order in a sheet: delivery details, a payment method and one
 * confirm button. The company's credit is requested as soon as the sheet is built, and the payment
 * tiles stay hidden behind a spinner until that request has ended, well or badly. A tap on a tile
 * writes its code into m_fields, and refreshTiles() redraws the tiles from there. submit() adds
 * the typed texts to the same m_fields, sends them and closes the sheet with the new order, which
 * showPlatformCheckoutSheet() gives to its caller; a failure leaves the sheet open with a message
 * above the button.
 */
#include "screens/platform_store/checkout_sheet.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/platform_store/store_widgets.h"
#include "services/platform_store.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

using namespace kit;

namespace {

// One payment method: a radio mark, its icon, its label and an optional muted line under it.
class MethodTile final : public QAbstractButton
{
public:
    MethodTile(QString code, QString icon, QString label, QWidget *parent)
        : QAbstractButton(parent), m_code(std::move(code)), m_icon(std::move(icon)), m_label(std::move(label))
    {
        // Reads m_code, not `code`: the parameter was moved from in the initialiser list and can
        // no longer be relied on.
        setObjectName(QStringLiteral("method-") + m_code);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setMinimumHeight(58);
        // The label is painted by hand and never given to QAbstractButton::setText(), so a screen
        // reader needs it as the accessible name.
        setAccessibleName(m_label);
        // One effect serves for the tile's whole life, and setOff() just changes its opacity.
        // setGraphicsEffect() hands it to the widget, which deletes it.
        m_opacity = new QGraphicsOpacityEffect(this);
        m_opacity->setOpacity(1);
        setGraphicsEffect(m_opacity);
    }

    QString code() const { return m_code; }
    QString subtitle() const { return m_subtitle; }
    bool chosen() const { return m_chosen; }
    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        update();
    }
    void setSubtitle(const QString &subtitle)
    {
        m_subtitle = subtitle;
        setAccessibleDescription(subtitle);
        // sizeHint() depends on whether there is a subtitle, so the layout has to ask for it
        // again; update() alone would repaint at the old height.
        updateGeometry();
        update();
    }
    // A disabled tile shows at half opacity and takes no taps.
    void setOff(bool off)
    {
        setEnabled(!off);
        m_opacity->setOpacity(off ? 0.5 : 1);
    }
    // The minimum height of 58 set in the constructor wins over the 52 here: a tile without a
    // subtitle is laid out at 58, and one with a subtitle prefers 62.
    QSize sizeHint() const override { return { 300, m_subtitle.isEmpty() ? 52 : 62 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Radio mark, then icon, then the texts, from the reading start.
        const QRectF box = uxPaintChoiceFrame(painter, this, m_chosen, 14);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect icon = uxReadingSlot(this, 44, 24);
        painter.drawPixmap(QRect(icon.x(), icon.center().y() - 12, 24, 24),
            Icons::pixmap(m_icon, uxOnSurface(), 24, devicePixelRatioF()));
        // Starts 80 from the reading start and leaves 14 free at the far end: in a tile 300 wide
        // the texts get 206, from 80 to 286.
        const QRect texts = uxReadingSlot(this, 80, width() - 94);
        painter.setPen(uxOnSurface());
        painter.setFont(uxFont(14, QFont::Bold));
        // Qt swaps left and right alignment in a right-to-left layout. The side is already picked
        // from `rtl`, so AlignAbsolute keeps it from being swapped a second time.
        const int align = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        if (m_subtitle.isEmpty()) {
            painter.drawText(texts, align, m_label);
        } else {
            // The label goes in the upper half and the subtitle in the lower. In a slot 62 high
            // the label takes 8 to 31 and the subtitle 29 to 54.
            painter.drawText(texts.adjusted(0, 8, 0, -height() / 2), align, m_label);
            painter.setFont(uxFont(12));
            painter.setPen(uxMutedText());
            painter.drawText(texts.adjusted(0, height() / 2 - 2, 0, -8), align, m_subtitle);
        }
        if (hasFocus())
            uxPaintFocusRing(painter, this, box, 12);
    }

private:
    QString m_code;
    QString m_icon;
    QString m_label;
    QString m_subtitle;
    bool m_chosen = false;
    QGraphicsOpacityEffect *m_opacity;
};

// The content of the sheet. Its fields and tiles are created in the constructor and not replaced
// later, so the methods use plain pointers without null checks. `state` is held by reference and
// must outlive the sheet.
class CheckoutSheet final : public QWidget
{
public:
    CheckoutSheet(AppState &state, double subtotal) : m_state(state), m_subtotal(subtotal)
    {
        setObjectName(QStringLiteral("checkoutSheet"));
        SheetFrame frame(this, SheetFrame::Layout::plainBody, {}, 10);
        QWidget *body = frame.body();
        QVBoxLayout *column = frame.column();
        column->addWidget(
            plainLabel(QStringLiteral("إتمام الطلب"), 18, QFont::ExtraBold, body, { .alignment = kStoreLine }));
        QLabel *total = plainLabel(QStringLiteral("الإجمالي: ") + formatSyp(subtotal), 14, QFont::Normal, body,
            { .colour = uxMutedText(), .alignment = kStoreLine });
        total->setObjectName(QStringLiteral("subtotal"));
        column->addWidget(total);

        m_address = new QPlainTextEdit(body);
        m_address->setObjectName(QStringLiteral("address"));
        m_address->setPlaceholderText(QStringLiteral("عنوان التسليم"));
        m_address->setFixedHeight(64);
        // Tab moves on to the next field; by default a QPlainTextEdit would insert a tab
        // character.
        m_address->setTabChangesFocus(true);
        column->addWidget(fieldLabel(QStringLiteral("عنوان التسليم"), body));
        column->addWidget(m_address);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(10);
        auto *nameColumn = new QVBoxLayout;
        nameColumn->addWidget(fieldLabel(QStringLiteral("اسم المستلِم"), body));
        m_contactName = lineEdit(QStringLiteral("contactName"), body);
        nameColumn->addWidget(m_contactName);
        auto *phoneColumn = new QVBoxLayout;
        phoneColumn->addWidget(fieldLabel(QStringLiteral("الهاتف"), body));
        m_contactPhone = lineEdit(QStringLiteral("contactPhone"), body);
        // A hint for on-screen keyboards; it does not filter what a hardware keyboard types.
        m_contactPhone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        phoneColumn->addWidget(m_contactPhone);
        pair->addLayout(nameColumn, 1);
        pair->addLayout(phoneColumn, 1);
        column->addLayout(pair);
        column->addWidget(fieldLabel(QStringLiteral("ملاحظة (اختياري)"), body));
        m_note = lineEdit(QStringLiteral("note"), body);
        column->addWidget(m_note);

        column->addWidget(
            plainLabel(QStringLiteral("طريقة الدفع"), 15, QFont::ExtraBold, body, { .alignment = kStoreLine }));
        m_creditSpinner = new Spinner(26, 2.5, QColor::fromRgba(UxColors::gold), body);
        m_creditSpinner->setObjectName(QStringLiteral("creditLoading"));
        column->addWidget(m_creditSpinner, 0, Qt::AlignHCenter);
        // The order here is the order on screen. The code ties the parts together: it selects the
        // label, is stored in m_fields when the tile is tapped, and is what refreshTiles()
        // compares.
        const struct {
            const char *code;
            const char *icon;
        } methods[]
            = { { "cash_on_delivery", "payments" }, { "gateway", "credit_card" }, { "on_account", "receipt_long" } };
        for (const auto &method : methods) {
            const QString code = QString::fromLatin1(method.code);
            auto *tile = new MethodTile(
                code, QString::fromLatin1(method.icon), platform_store::paymentMethodLabel(code), body);
            tile->setVisible(false);
            // `code` is captured by value, because the click comes after this turn of the loop has
            // ended.
            QObject::connect(tile, &QAbstractButton::clicked, this, [this, code] { choose(code); });
            column->addWidget(tile);
            m_tiles.append(tile);
        }
        m_error = plainLabel(
            QString(), 13, QFont::Bold, body, { .colour = QColor::fromRgba(UxColors::red), .alignment = kStoreLine });
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setWordWrap(true);
        m_error->setVisible(false);
        column->addWidget(m_error);
        m_confirm = UxButton::cta(
            QStringLiteral("تأكيد الطلب"), [this] { submit(); }, UxIcon::Check, true, false, body);
        m_confirm->setObjectName(QStringLiteral("confirm"));
        m_confirm->setMinimumHeight(48);
        column->addWidget(m_confirm);
        frame.finish();
        // The spinner and the tiles must exist before the load begins, because loadCredit() ends
        // in refreshTiles(). This first call puts the sheet in its waiting state.
        refreshTiles();
        spawn(loadCredit(), QStringLiteral("store credit"));
    }

private:
    static QLabel *fieldLabel(const QString &text, QWidget *parent)
    {
        return plainLabel(text, 12, QFont::Bold, parent, { .colour = uxMutedText(), .alignment = kStoreLine });
    }
    static QLineEdit *lineEdit(const QString &name, QWidget *parent)
    {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(name);
        edit->setMinimumHeight(40);
        return edit;
    }

    PageTask<> loadCredit()
    {
        // Filled only when both the request and the reading of its reply succeed, so a failure of
        // either leaves m_credit at its initial value.
        std::optional<platform_store::Credit> credit;
        try {
            auto request = m_state.api().platformStoreCredit();
            const QJsonObject reply = co_await std::move(request);
            credit = platform_store::readCredit(reply);
        } catch (const std::exception &) {
            // No account can be used; the other two methods stay.
        }
        if (credit)
            m_credit = *credit;
        // Cleared after a failure too; otherwise the spinner would stay and no payment method
        // could be tapped.
        m_loadingCredit = false;
        refreshTiles();
    }

    // Brings the spinner and the tiles in line with m_loadingCredit, m_fields and m_credit. Since
    // the marks are derived from the one stored code, choosing a tile needs no step to clear the
    // previous one.
    void refreshTiles()
    {
        m_creditSpinner->setVisible(m_loadingCredit);
        for (MethodTile *tile : std::as_const(m_tiles)) {
            tile->setVisible(!m_loadingCredit);
            tile->setChosen(tile->code() == m_fields.paymentMethod);
            if (tile->code() == QLatin1String("on_account")) {
                // An active account whose available amount is absent shows 0.
                tile->setSubtitle(m_credit.accountActive
                        ? QStringLiteral("المتاح: ") + formatSyp(m_credit.available.value_or(0))
                        : QStringLiteral("غير مفعَّل لشركتك"));
                tile->setOff(!m_credit.accountActive);
            }
        }
    }

    void choose(const QString &code)
    {
        m_fields.paymentMethod = code;
        refreshTiles();
    }

    // An empty text hides the label, so that it takes no room in the column; submit() uses this to
    // clear an earlier message.
    void showError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    void submit()
    {
        // A second press while a request is running ends here: the flag is set before the request
        // is made and cleared when it fails.
        if (m_submitting)
            return;
        // Compared before anything is sent, with the credit read when the sheet was built. The
        // other methods pass without a look at the credit.
        if (m_fields.paymentMethod == QLatin1String("on_account")
            && !platform_store::onAccountAffordable(m_credit, m_subtotal)) {
            showError(QStringLiteral("الائتمان المتاح لا يكفي لهذا الطلب"));
            return;
        }
        // The texts are read at each accepted press, so corrections made after a failed attempt go
        // into the next one.
        m_fields.deliveryAddress = m_address->toPlainText();
        m_fields.contactName = m_contactName->text();
        m_fields.contactPhone = m_contactPhone->text();
        m_fields.note = m_note->text();
        setSubmitting(true);
        showError(QString());
        const QJsonObject body = platform_store::checkoutBody(m_fields);
        // A checkout pressed again after a lost reply goes under the key the client kept for the same
        // body: one order, not two.
        auto sending = parts::sendAndCloseSheet(
            this, m_state.api().platformStoreCheckout(body),
            [](const QJsonObject &order) { return QVariant::fromValue(order); },
            [this](const QString &failure) {
                // The sheet stays open with what was typed. The flag has to be cleared here, or
                // submit() would turn away the next attempt.
                setSubmitting(false);
                showError(failure);
            });
        spawn(std::move(sending), QStringLiteral("store checkout"));
    }

    void setSubmitting(bool submitting)
    {
        m_submitting = submitting;
        m_confirm->setBusy(submitting);
        m_confirm->setLabel(submitting ? QStringLiteral("جارٍ التأكيد…") : QStringLiteral("تأكيد الطلب"));
    }

    AppState &m_state;
    // Shown at the top and compared with the credit; it is not handed to checkoutBody().
    double m_subtotal;
    platform_store::CheckoutFields m_fields;
    platform_store::Credit m_credit;
    bool m_loadingCredit = true;
    bool m_submitting = false;
    QPlainTextEdit *m_address;
    QLineEdit *m_contactName;
    QLineEdit *m_contactPhone;
    QLineEdit *m_note;
    Spinner *m_creditSpinner;
    QList<MethodTile *> m_tiles;
    QLabel *m_error;
    UxButton *m_confirm;
};

} // namespace

QCoro::Task<std::optional<QJsonObject>> showPlatformCheckoutSheet(QWidget *context, AppState &state, double subtotal)
{
    // The type asked for here matches the QJsonObject that submit() wraps in its QVariant.
    auto sheet = uxShowSheet<QJsonObject>(
        context, { .maxHeightFraction = 0.92 }, [&] { return new CheckoutSheet(state, subtotal); });
    co_return co_await std::move(sheet);
}
