/*
 * Shows one store product in a sheet where a variant and quantity are chosen and added to the
 * cart. ProductSheet starts from the product the list already had, shows a spinner, and loads the
 * full product once; load() then makes the variant tiles and picks the first one in stock. User
 * actions change a few state fields, and refresh() brings the widgets in line with them, so a
 * change has to be followed by a call to it. addToCart() checks the typed quantity, sends the
 * addition and closes the sheet with true. showPlatformProductSheet() turns that result into a
 * bool for its caller.
 */
#include "screens/platform_store/product_sheet.h"

#include "config.h"
#include "data/api_client.h"
#include "format.h"
#include "screens/platform_store/store_widgets.h"
#include "services/platform_store.h"
#include "services/store_browsing.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/product_image.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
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

using namespace kit;

namespace {

// A number is not converted: a value that is not a JSON string reads as empty, just like a missing
// one.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// One variant: a radio mark, the label, the stock text and the variant's price. Out of stock it shows
// at half opacity and takes no taps.
class VariantTile final : public QAbstractButton
{
public:
    // Works out the texts once, from the variant as loaded; afterwards only the chosen mark
    // changes. A quantity of zero or less counts as sold out, and disabling the button then blocks
    // clicks and keyboard focus alike.
    VariantTile(const QJsonObject &variant, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("variantTile"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        m_id = textOf(variant, "id");
        m_label = store_browsing::variantLabel(variant);
        const double available = store_browsing::availableOf(variant.value(QStringLiteral("availableQty")));
        m_soldOut = available <= 0;
        m_stock = m_soldOut ? QStringLiteral("نفد") : QStringLiteral("متاح ") + formatMoney(available);
        m_price = formatMoney(variant.value(QStringLiteral("wholesalePrice")));
        setAccessibleName(m_label);
        setEnabled(!m_soldOut);
        auto *opacity = new QGraphicsOpacityEffect(this);
        opacity->setOpacity(m_soldOut ? 0.5 : 1);
        // The widget takes ownership of the effect.
        setGraphicsEffect(opacity);
    }

    QString id() const { return m_id; }
    QString label() const { return m_label; }
    QString stockText() const { return m_stock; }
    bool chosen() const { return m_chosen; }
    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        // Mirrors the mark as a dynamic property, readable from outside without knowing this
        // class; the painting itself uses m_chosen.
        setProperty("chosen", chosen);
        update();
    }
    QSize sizeHint() const override { return { 300, 52 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF box = uxPaintChoiceFrame(painter, this, m_chosen, 12);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // AlignAbsolute stops Qt from swapping left and right by layout direction, because the
        // swap is already made here. Without it the two would cancel out in a right-to-left
        // layout.
        const int start = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        const int end = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight);
        const QFont priceFont = uxFont(13, QFont::ExtraBold);
        const int priceWidth = uxTextWidth(priceFont, m_price) + 4;
        // What is left for the label and stock text after the 42 pixels for the radio mark, the
        // price, the 14-pixel end margin and a gap of 8. In a tile 300 wide with a price 64 wide
        // that is 300 - 42 - 14 - 64 - 8 = 172. The price is measured first, so a long label is
        // shortened and the price never is.
        const QRect texts = uxReadingSlot(this, 42, width() - 42 - 14 - priceWidth - 8);
        const QFont labelFont = uxFont(14, QFont::Bold);
        painter.setFont(labelFont);
        painter.setPen(uxOnSurface());
        // Splits the slot into two lines around its middle. With a slot as tall as the 52-pixel
        // tile, the label gets y 6 to 28 and the stock text 24 to 46; each is centred in its own
        // band, so the small overlap of the bands does not matter for text of ordinary height.
        painter.drawText(texts.adjusted(0, 6, 0, -height() / 2 + 2), start,
            QFontMetrics(labelFont).elidedText(m_label, Qt::ElideRight, texts.width()));
        painter.setFont(uxFont(12, m_soldOut ? QFont::Bold : QFont::Normal));
        painter.setPen(m_soldOut ? QColor::fromRgba(UxColors::red) : uxMutedText());
        painter.drawText(texts.adjusted(0, height() / 2 - 2, 0, -6), start, m_stock);
        painter.setFont(priceFont);
        painter.setPen(storeGold());
        painter.drawText(QRect(14, 0, width() - 28, height()), end, m_price);
        if (hasFocus())
            uxPaintFocusRing(painter, this, box, 12);
    }

private:
    QString m_id;
    QString m_label;
    QString m_stock;
    QString m_price;
    bool m_soldOut = false;
    bool m_chosen = false;
};

// The sheet's content. m_loading, m_product, m_selected, m_qty and m_adding hold its state, and
// refresh() derives what is shown from them. The constructor creates the widgets before its first
// refresh() and before load() starts, since both use them without testing for null.
class ProductSheet final : public QWidget
{
public:
    ProductSheet(AppState &state, QJsonObject product) : m_state(state), m_listProduct(std::move(product))
    {
        setObjectName(QStringLiteral("productSheet"));
        SheetFrame frame(this, SheetFrame::Layout::plainBody, {}, 12);
        QWidget *body = frame.body();
        m_body = body;
        QVBoxLayout *column = frame.column();

        m_spinner = new Spinner(28, 2.5, QColor::fromRgba(UxColors::gold), body);
        m_spinner->setObjectName(QStringLiteral("loading"));
        column->addWidget(m_spinner, 0, Qt::AlignHCenter);

        m_content = new QWidget(body);
        auto *content = bareColumn(m_content, 12);
        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        m_image = new ProductImage(m_state.api(), std::nullopt, ImageFit::cover, m_content);
        m_image->setFixedSize(64, 64);
        m_image->setCornerRadius(12);
        header->addWidget(m_image, 0, Qt::AlignTop);
        auto *titles = new QVBoxLayout;
        titles->setSpacing(4);
        // Taken from the list's product and not changed by the loaded one.
        const QString name = textOf(m_listProduct, "name");
        m_name = plainLabel(
            name.isEmpty() ? QStringLiteral("—") : name, 16, QFont::ExtraBold, m_content, { .alignment = kStoreLine });
        m_name->setObjectName(QStringLiteral("name"));
        m_name->setWordWrap(true);
        titles->addWidget(m_name);
        m_available = plainLabel(QString(), 13, QFont::Normal, m_content, { .alignment = kStoreLine });
        m_available->setObjectName(QStringLiteral("available"));
        titles->addWidget(m_available);
        titles->addStretch();
        header->addLayout(titles, 1);
        content->addLayout(header);

        m_variantsHeading
            = plainLabel(QStringLiteral("اختر المتغيّر"), 14, QFont::Bold, m_content, { .alignment = kStoreLine });
        content->addWidget(m_variantsHeading);
        m_variantColumn = new QVBoxLayout;
        m_variantColumn->setSpacing(8);
        content->addLayout(m_variantColumn);

        auto *quantityRow = new QHBoxLayout;
        quantityRow->setSpacing(8);
        quantityRow->addWidget(
            plainLabel(QStringLiteral("الكمية"), 14, QFont::Bold, m_content, { .alignment = kStoreLine }));
        quantityRow->addStretch();
        QAbstractButton *minus = storeStepButton(QStringLiteral("remove"), QStringLiteral("إنقاص"), m_content);
        minus->setObjectName(QStringLiteral("minus"));
        connect(minus, &QAbstractButton::clicked, this, [this] { setQty(m_qty - 1); });
        m_quantity = new QLineEdit(QStringLiteral("1"), m_content);
        m_quantity->setObjectName(QStringLiteral("quantity"));
        m_quantity->setAccessibleName(QStringLiteral("الكمية"));
        m_quantity->setFixedWidth(72);
        m_quantity->setMinimumHeight(36);
        m_quantity->setAlignment(Qt::AlignCenter);
        m_quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Text that cannot be read as a quantity leaves m_qty at the last good value, so the step
        // buttons go on from there: after a readable 5 and then unreadable text, plus gives 6. The
        // bad text itself is reported when the addition is pressed.
        connect(m_quantity, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (auto quantity = store_browsing::readQuantity(text))
                m_qty = *quantity;
        });
        QAbstractButton *plus = storeStepButton(QStringLiteral("add"), QStringLiteral("زيادة"), m_content);
        plus->setObjectName(QStringLiteral("plus"));
        connect(plus, &QAbstractButton::clicked, this, [this] { setQty(m_qty + 1); });
        quantityRow->addWidget(minus);
        quantityRow->addWidget(m_quantity);
        quantityRow->addWidget(plus);
        content->addLayout(quantityRow);

        auto *priceBox = new QFrame(m_content);
        priceBox->setObjectName(QStringLiteral("priceBox"));
        priceBox->setStyleSheet(QStringLiteral("QFrame#priceBox { background: %1; border-radius: 12px; }")
                                    .arg(uxOpacity(UxColors::gold, 0.12).name(QColor::HexArgb)));
        auto *priceRow = new QHBoxLayout(priceBox);
        priceRow->setContentsMargins(14, 12, 14, 12);
        m_priceCaption
            = plainLabel(QStringLiteral("سعر الجملة للوحدة"), 14, QFont::Normal, priceBox, { .alignment = kStoreLine });
        priceRow->addWidget(m_priceCaption);
        priceRow->addStretch();
        m_price = plainLabel(QString(), 16, QFont::ExtraBold, priceBox, { .alignment = kStoreLine });
        m_price->setObjectName(QStringLiteral("unitPrice"));
        priceRow->addWidget(m_price);
        content->addWidget(priceBox);

        m_error = plainLabel(QString(), 13, QFont::Bold, m_content,
            { .colour = QColor::fromRgba(UxColors::red), .alignment = kStoreLine });
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setWordWrap(true);
        content->addWidget(m_error);

        m_button = UxButton::cta(QStringLiteral("إضافة إلى السلة"), {}, UxIcon::Cart, true, false, m_content);
        m_button->setObjectName(QStringLiteral("addToCart"));
        m_button->setMinimumHeight(48);
        content->addWidget(m_button);
        column->addWidget(m_content);
        column->addStretch();
        frame.finish();
        restyle();
        // m_loading starts as true, so this first call shows the spinner and hides the content
        // until load() has its answer.
        refresh();
        spawn(load(), QStringLiteral("store product"));
    }

    // As tall as its content, within what the window allows.
    QSize sizeHint() const override { return { 480, m_body->sizeHint().height() + 2 }; }

protected:
    // Only the label colours set in restyle() are renewed; the tiles read theirs each time they
    // paint.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    // The colours that follow the look.
    void restyle()
    {
        auto colour = [](QLabel *label, const QColor &ink) {
            label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
        };
        colour(m_name, uxOnSurface());
        colour(m_priceCaption, uxOnSurface());
        colour(m_available, uxMutedText());
        colour(m_price, storeGold());
    }

    // Runs once, from the constructor. The tiles are appended without removing earlier ones, so a
    // second run would show each variant twice.
    PageTask<> load()
    {
        std::optional<QJsonObject> product;
        QString failure;
        try {
            auto request = m_state.api().platformStoreProduct(textOf(m_listProduct, "id"));
            product = co_await std::move(request);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Ends the loading state for success and failure alike; otherwise the spinner would stay
        // after an error.
        m_loading = false;
        // After a failure the content still appears, with the list's name and image and the error
        // text. available() is 0 without a loaded product, so the button has no action.
        if (!product) {
            m_error->setText(failure);
            refresh();
            updateGeometry();
            co_return;
        }
        m_product = *product;
        m_variants = store_browsing::variantsOf(*product);
        // Empty when no variant is in stock; no tile is then marked.
        m_selected = store_browsing::firstInStockVariant(m_variants);
        for (const QJsonObject &variant : std::as_const(m_variants)) {
            auto *tile = new VariantTile(variant, m_content);
            connect(tile, &QAbstractButton::clicked, this, [this, tile] {
                m_selected = tile->id();
                refresh();
            });
            m_variantColumn->addWidget(tile);
            m_tiles.append(tile);
        }
        // A minimum above 1 becomes the starting quantity, so a product with a minimum of 6 opens
        // at 6. With no minimum, or one up to 1, the field keeps its initial 1.
        const double minimum = store_browsing::minimumOrder(*product).value_or(0);
        if (minimum > 1)
            setQty(minimum);
        refresh();
        // The size hint follows the body, which has just grown from a spinner to the full content,
        // so the layout has to ask for it again.
        updateGeometry();
    }

    // Raises negative results to zero: 0.5 less one step gives 0, not -0.5. Writing the text also
    // fires textChanged, which reads it back into m_qty, so plainQuantity() should write a form
    // that readQuantity() understands. No upper limit is applied here.
    void setQty(double quantity)
    {
        m_qty = std::max(0.0, quantity);
        m_quantity->setText(store_browsing::plainQuantity(m_qty));
        refresh();
    }

    // Zero both before the product has loaded and when no available quantity can be told for the
    // selection, so the sheet offers nothing until it knows.
    double available() const
    {
        if (!m_product)
            return 0;
        return store_browsing::selectedAvailable(*m_product, m_variants, m_selected).value_or(0);
    }

    // Derives the visible state from the fields. It changes none of them, so it can be called
    // after any change and more than once.
    void refresh()
    {
        m_spinner->setVisible(m_loading);
        m_content->setVisible(!m_loading);
        const QJsonObject loaded = m_product.value_or(QJsonObject());
        // The loaded images win as soon as they are an array, even an empty one; the list's images
        // serve only until then or when the loaded value is something else.
        const QJsonValue images = loaded.value(QStringLiteral("images")).isArray()
            ? loaded.value(QStringLiteral("images"))
            : m_listProduct.value(QStringLiteral("images"));
        const std::optional<QString> url
            = AppConfig::resolveMediaUrl(platform_store::firstImageUrl(images), m_state.api().baseUrl());
        // refresh() runs on each quantity step and variant tap, so the image is set only when its
        // address has really changed.
        if (url != m_image->url())
            m_image->setUrl(url);
        m_available->setText(QStringLiteral("المتاح: ") + formatMoney(available()));
        m_variantsHeading->setVisible(!m_variants.isEmpty());
        // With nothing selected, every tile is unmarked.
        for (VariantTile *tile : std::as_const(m_tiles))
            tile->setChosen(m_selected && tile->id() == *m_selected);
        m_price->setText(formatSyp(m_product ? store_browsing::unitPrice(*m_product, m_variants, m_selected) : 0.0));
        m_error->setVisible(!m_error->text().isEmpty());
        // Depends on stock alone, not on the quantity entered; the quantity is checked in
        // addToCart().
        const bool offered = available() > 0;
        m_button->setBusy(m_adding);
        m_button->setLeadingIcon(offered ? UxIcon::Cart : UxIcon::None);
        m_button->setLabel(offered ? (m_adding ? QStringLiteral("جارٍ الإضافة…") : QStringLiteral("إضافة إلى السلة"))
                                   : QStringLiteral("غير متوفّر حالياً"));
        // The handler is removed while an addition is under way or nothing is in stock, so a press
        // then does nothing.
        if (offered && !m_adding)
            m_button->setOnPressed([this] { addToCart(); });
        else
            m_button->setOnPressed({});
    }

    // The label's visibility depends on its text, so setting the text has to be followed by
    // refresh().
    void showError(const QString &text)
    {
        m_error->setText(text);
        refresh();
    }

    // Checks the input, locks the button and sends. Success leaves m_adding set because the sheet
    // closes; failure clears it, so the addition can be pressed again.
    void addToCart()
    {
        if (m_adding || !m_product)
            return;
        // Checks the field's text and not m_qty, which may still hold an earlier number while the
        // field shows something unreadable.
        const store_browsing::AdditionCheck check = store_browsing::checkAddition(
            m_quantity->text(), !m_variants.isEmpty(), m_selected.has_value(), *m_product);
        // A missing quantity is the sign of refusal; the check then supplies the message to show.
        if (!check.quantity) {
            showError(check.error);
            return;
        }
        // A variant is sent only for a product that has variants.
        const QJsonObject body = store_browsing::cartBody(
            textOf(m_listProduct, "id"), m_variants.isEmpty() ? std::nullopt : m_selected, *check.quantity);
        // Set before sending, so the refresh below already removes the button's handler and shows
        // the busy label. An error from an earlier try is cleared at the same time.
        m_adding = true;
        m_error->clear();
        refresh();
        // An addition pressed again after a lost reply goes under the key the client kept for the same
        // body: the quantity is added once.
        auto sending = parts::sendAndCloseSheet(
            this, m_state.api().addToPlatformCart(body), [](const QJsonObject &) { return QVariant(true); },
            [this](const QString &failure) {
                m_adding = false;
                showError(failure);
            });
        spawn(std::move(sending), QStringLiteral("store cart addition"));
    }

    AppState &m_state;
    // The product as the list had it. It is there from the start and supplies the id for both the
    // load and the cart, while m_product stays empty until the load succeeds.
    QJsonObject m_listProduct;
    std::optional<QJsonObject> m_product;
    QList<QJsonObject> m_variants;
    // The chosen variant's id; empty until the load, and after it when there is no variant in
    // stock.
    std::optional<QString> m_selected;
    // The last quantity that could be read or was set by a step; it may differ from the field's
    // text.
    double m_qty = 1;
    bool m_loading = true;
    bool m_adding = false;
    QWidget *m_body;
    Spinner *m_spinner;
    QWidget *m_content;
    QLabel *m_name;
    ProductImage *m_image;
    QLabel *m_available;
    QLabel *m_variantsHeading;
    QVBoxLayout *m_variantColumn;
    QList<VariantTile *> m_tiles;
    QLineEdit *m_quantity;
    QLabel *m_priceCaption;
    QLabel *m_price;
    QLabel *m_error;
    UxButton *m_button;
};

} // namespace

// Gives true only when the sheet closed after an addition. Closing it any other way brings no
// value, which becomes false.
QCoro::Task<bool> showPlatformProductSheet(QWidget *context, AppState &state, QJsonObject product)
{
    // The builder captures by reference, which holds because this coroutine waits for the sheet
    // and keeps its parameters alive meanwhile. It moves the product out, so it can be run only
    // once.
    auto sheet = uxShowSheet<bool>(
        context, { .maxHeightFraction = 0.9 }, [&] { return new ProductSheet(state, std::move(product)); });
    co_return (co_await std::move(sheet)).value_or(false);
}
