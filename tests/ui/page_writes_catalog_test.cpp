// The writes of the catalog, the stock, the suppliers and purchase orders, the pharmacy's registers,
// the knowledge base and the operator's shared catalog, each through its real page, with the answer
// lost after the server made it: a 2xx whose body stops (the server holds it: the page says so, shows
// it as done and never makes it twice), a gateway's 503 (the server may hold it: said without
// "فشل", and the list shows what the server holds), and for the shared product's create, an answer
// lost before any status and the same create pressed again (a replay).
#include "page_writes_support.h"

#include "screens/catalog/attributes_screen.h"
#include "screens/catalog/categories_screen.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/inventory/batches_screen.h"
#include "screens/inventory/drug_info_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/warehouses_screen.h"
#include "screens/knowledge/knowledge_screen.h"
#include "screens/platform_catalog/platform_catalog_manage_screen.h"
#include "screens/platform_catalog/platform_catalog_screen.h"
#include "screens/platform_catalog/platform_product_form_screen.h"
#include "screens/platform_catalog/shared_catalog_grid.h"
#include "screens/procurement/purchase_orders_screen.h"
#include "screens/sales/prescriptions_screen.h"
#include "screens/suppliers/suppliers_list_screen.h"
#include "seed_ids_store.h"
#include "services/image_picker.h"
#include "services/purchase_orders.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_date_field.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCalendarWidget>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <memory>

namespace section_screen_test {

namespace {

namespace seed = standin::seed;

// Paints a plain 320 by 240 picture in memory and encodes it as JPEG, so the forms that take a
// picture are given real image bytes without a file on disk. The category row and the
// shared-product row queue the result in `picker` before they press the form's picture button.
QByteArray photo()
{
    QImage image(QSize(320, 240), QImage::Format_RGB32);
    // A QImage built from a size starts with undefined pixels, so it is filled before it is
    // encoded.
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    // The buffer writes through a pointer into `bytes`, so `bytes` has to be declared first and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 90);
    return bytes;
}

// Whether `root` shows `text`: a label of it (an elided one by its whole text), or a row of a list read
// out as it; with `part`, a label holding it.
bool shows(const QWidget *root, const QString &text, bool part = false)
{
    // A null root counts as "not shown", so a caller can hand over a lookup that found nothing:
    // the purchase-order rows pass orderRow()'s result straight in.
    if (!root)
        return false;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // isVisibleTo() looks at what is hidden between the label and `root` and not at whether
        // `root` itself is on screen, so a page that lies under another one can still be asked
        // what it shows.
        if (!label->isVisibleTo(root))
            continue;
        const auto *elided = dynamic_cast<const kit::ElidedLabel *>(label);
        const QString whole = elided ? elided->fullText() : label->text();
        if (part ? whole.contains(text) : whole == text)
            return true;
    }
    // A list view paints its rows without a label for each, so the model is read instead. Only
    // top-level rows and their first column are compared, by the text the model gives for display.
    for (const QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!model || !view->isVisibleTo(root))
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::DisplayRole).toString() == text)
                return true;
        }
    }
    return false;
}

// The answer of shows() as a number, for the `listed` counts of the rows: 1 when the text is
// there, 0 when it is not. A row can then state a create as a step from 0 to 1 and a delete as a
// step from 1 to 0.
int showing(const QWidget *root, const QString &text, bool part = false)
{
    return shows(root, text, part) ? 1 : 0;
}

// How many `name` widgets `root` shows.
int countShown(const QWidget *root, const QString &name)
{
    // The search goes through the whole tree under `root` by object name. Widgets that exist but
    // are hidden are passed over, so a card that was taken off the form but not yet destroyed does
    // not count once it is hidden.
    int shown = 0;
    for (const QWidget *widget : root->findChildren<QWidget *>(name))
        shown += widget->isVisibleTo(root) ? 1 : 0;
    return shown;
}

class CatalogWrites : public PageWritesTest
{
protected:
    CatalogWrites() : PageWritesTest(u"page_writes_catalog"_s) { }

    // ----- the stand-in's records -----

    // Makes a record at `path` as the signed-in user; gives its id.
    QString make(const QString &path, const QJsonObject &body)
    {
        const StandinProcess::Reply reply = standin.call("POST", path, body, token());
        EXPECT_LT(reply.status, 300) << path.toStdString() << " " << reply.body.toStdString();
        return reply.object().value("id"_L1).toString();
    }
    QJsonObject recordOf(const QString &path, const QString &id) const
    {
        // Walks the list at `path` for the record with this id. The rows call it when the write is
        // pressed and not when they are built, so the page is handed the full record as the server
        // has it then, with the fields that make() did not send.
        for (const QJsonValue &record : listOf(path)) {
            if (record[u"id"_s].toString() == id)
                return record.toObject();
        }
        // An id that is not in the list gives an empty object and no failure here.
        return {};
    }
    int countWhere(const QString &path, const QString &key, const QString &value) const
    {
        // Counts exact matches of a text field and gives the number instead of yes or no, so a
        // record made twice is seen as 2. A field that is missing or not text reads as an empty
        // string and does not match the names used here, which are not empty.
        int found = 0;
        for (const QJsonValue &record : listOf(path))
            found += record[key].toString() == value ? 1 : 0;
        return found;
    }
    QJsonObject productOf(const QString &id) const
    {
        // Asks for one product by its id, without a request body. The variant rows use it for the
        // product's `variants` array, whose length is their count on the server.
        return standin.call("GET", u"/me/catalog/products/"_s + id, std::nullopt, token()).object();
    }
    QJsonObject levelOf(const char *variant, const char *warehouse) const
    {
        // Both values are put in by one call of arg(), so text from the first cannot be taken for
        // the second placeholder.
        const QJsonArray levels = listOf(u"/me/inventory/stock/levels?variantId=%1&warehouseId=%2"_s.arg(
            QLatin1String(variant), QLatin1String(warehouse)));
        // The first level of the pair, or an empty object when the pair has none. Reading a number
        // from the empty object gives 0, which differs from the reorder values the rows write, 42
        // and up.
        return levels.isEmpty() ? QJsonObject() : levels.first().toObject();
    }

    // ----- the pages -----

    // Pushes a page whose list loads through view(), and waits for its first load.
    template<typename Page> Page *ready(Page *page)
    {
        // The template keeps the page's own type, so a row can go on to call its methods, as the
        // category row does with setImagePicker(). The wait ends at whatever phase follows
        // loading, an error included, so a page given back here has finished loading but does not
        // have to show content.
        shown(page);
        spinUntil([page] { return page->view()->phase() != AsyncViewBase::Phase::loading; });
        settle();
        return page;
    }

    // The press of a write made through a dialog or a sheet the page opens: the first opens it through
    // `open`, fills it and presses its `send`; a later one presses the same button while that dialog
    // still stands (the same send offered again), and finds nothing to press once it has gone.
    std::function<bool(QWidget *)> throughOverlay(std::function<void(QWidget *page)> open, const char *name,
        std::function<void(QWidget *overlay)> fill, const char *send = "save")
    {
        // A std::function is copied along with its row, so what the first press leaves for the
        // next one lives behind shared pointers that the copies have in common. The QPointer turns
        // null when the overlay is destroyed, so a later press sees that it has gone instead of
        // touching a dead widget.
        auto opened = std::make_shared<QPointer<QWidget>>();
        auto pressed = std::make_shared<bool>(false);
        return [this, open, name, fill, send, opened, pressed](QWidget *page) {
            if (*pressed) {
                // A later press does not call `open` or `fill` again: it sends what the overlay
                // already holds. If the overlay was destroyed or its route no longer stands the
                // answer is false, so the test itself cannot start a second write by opening a new
                // dialog.
                QWidget *again = opened->data();
                return again && routeStands(again)
                    && pressIfOffered(again->findChild<QAbstractButton *>(QLatin1String(send)));
            }
            *pressed = true;
            // `open` has to come back while the overlay is still on screen, which is why the rows
            // spawn the page's task instead of waiting for its end. `pressed` is already set here,
            // so if the overlay does not appear, the next press gives false and does not try to
            // open it again.
            open(page);
            QWidget *shownOverlay = overlay(name);
            if (!shownOverlay)
                return false;
            *opened = shownOverlay;
            // The overlay is remembered before it is filled and sent. `name` and `send` are kept
            // as bare pointers and read when the press runs, so callers must pass string literals
            // or other text that lives as long as the row.
            fill(shownOverlay);
            return pressIfOffered(shownOverlay->findChild<QAbstractButton *>(QLatin1String(send)));
        };
    }

    // The same for a form page the press pushes over the list (`open` gives it once loaded).
    std::function<bool(QWidget *)> throughForm(
        std::function<QWidget *(QWidget *page)> open, std::function<void(QWidget *form)> fill)
    {
        // The state is shared between copies as in throughOverlay(). The difference lies in
        // `open`, which itself waits for the form and hands it over, or gives null if it did not
        // come, and in the button, which here is the one named "save".
        auto opened = std::make_shared<QPointer<QWidget>>();
        auto pressed = std::make_shared<bool>(false);
        return [open, fill, opened, pressed](QWidget *page) {
            if (*pressed) {
                QWidget *again = opened->data();
                return again && routeStands(again) && pressIfOffered(again->findChild<QAbstractButton *>(u"save"_s));
            }
            *pressed = true;
            // A null form ends this press with false and leaves `opened` empty, so a later press
            // also finds nothing to send.
            QWidget *form = open(page);
            if (!form)
                return false;
            *opened = form;
            fill(form);
            return pressIfOffered(form->findChild<QAbstractButton *>(u"save"_s));
        };
    }

    // A day picked in the date field `field` of an open sheet, once the field shows it.
    void pickDay(kit::UxDateField *field, const QDate &day)
    {
        // Works the picker as a user would: open it, select the day, confirm. The asserts are
        // fatal for this function only, so after a failure the caller carries on with its next
        // field while the test is already marked as failed.
        click(field);
        QWidget *picker = overlay("datePicker");
        ASSERT_TRUE(picker);
        find<QCalendarWidget>(picker, u"calendar"_s)->setSelectedDate(day);
        click(find(picker, u"choose"_s));
        // The field takes the day after the picker has been confirmed, so its value is waited for.
        // Going on at once could send the sheet without its date.
        ASSERT_TRUE(spinUntil([&] { return field->value() && field->value()->date() == day; }));
    }

    // Taps the `name` button of `root` that shows: a part drawn again (a form's picture tiles) shows
    // once its layout has run.
    static void tapShown(QWidget *root, const QString &name)
    {
        // The buttons are looked up afresh at each turn of the wait, since a redrawn part may have
        // replaced them and a pointer kept from before could be stale. If more than one shows, the
        // last one found is taken.
        QAbstractButton *button = nullptr;
        spinUntil([&] {
            for (QAbstractButton *candidate : root->findChildren<QAbstractButton *>(name)) {
                if (candidate->isVisible())
                    button = candidate;
            }
            return button != nullptr;
        });
        ASSERT_TRUE(button) << name.toStdString();
        click(button);
    }

    static void choose(QComboBox *box, const QString &data)
    {
        // Selects by the item's data, an id, and not by its visible text, so the translated label
        // does not matter. findData() gives -1 for an id the box does not have, and setting -1
        // would clear the selection, so the assert stops before that. A box that has not loaded
        // its items yet fails in the same way, so callers wait first.
        ASSERT_TRUE(box);
        const int index = box->findData(data);
        ASSERT_GE(index, 0) << data.toStdString();
        box->setCurrentIndex(index);
    }

    // ----- the rows of the shop's catalog (the owner of the grocery) -----

    QList<PageWrite> catalogRows(int round, bool held)
    {
        // The round goes into the names: with round 1 the new colour ends in "1", and the second
        // test uses 2. With `held` the list has nine rows; without it four remain, which are the
        // colour's rename and delete, the product form's delete and the variant's delete.
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        const auto colors = u"/me/catalog/colors"_s;
        const auto attributes = [this] {
            // ready() does not fit this page, whose view() takes a tab number. The view of tab 0,
            // the colours, may still be null just after the page is shown, so the wait checks the
            // pointer before it asks for the phase.
            auto *page = static_cast<AttributesScreen *>(shown(new AttributesScreen(*state)));
            spinUntil([page] { return page->view(0) && page->view(0)->phase() != AsyncViewBase::Phase::loading; });
            return page;
        };
        const auto colorsShowing = [](const QString &name) {
            // Gives -1 while the list loads, which is neither of the real answers 0 and 1. Without
            // it, a list emptied for a reload would look like one from which a deleted colour has
            // already gone.
            return [name](QWidget *page) {
                AsyncViewBase *view = static_cast<AttributesScreen *>(page)->view(0);
                return view->phase() == AsyncViewBase::Phase::loading ? -1 : showing(view, name);
            };
        };
        if (held) {
            const QString name = u"فئة بصورة "_s + suffix;
            rows.append({ .name = "a category created with its picture",
                .path = u"/api/me/catalog/categories"_s,
                .open =
                    [this] {
                        // The picker is set on the page and its picture queued before the dialog
                        // opens, so the picture button finds a file waiting. The picker belongs to
                        // the fixture and is shared between rows, so a row that needs a picture
                        // queues its own.
                        auto *page = ready(new CategoriesScreen(*state));
                        page->setImagePicker(&picker);
                        picker.queueFile(photo(), u"cat.jpg"_s);
                        return page;
                    },
                .press = throughOverlay(
                    [](QWidget *page) {
                        // An empty optional asks for a new record; the rows that rename pass the
                        // record they want to change. The task is spawned because it stays open as
                        // long as its dialog does, and the dialog still has to be filled.
                        spawn(static_cast<CategoriesScreen *>(page)->addOrEdit(std::nullopt), u"test: category"_s);
                    },
                    "categoryDialog",
                    [name](QWidget *dialog) {
                        click(find(dialog, u"pickPicture"_s));
                        // The button's text changes to "change the picture" once the dialog has
                        // taken it. Saving before that could send a category without a picture,
                        // and the message this row expects, with its tail about one picture that
                        // was not uploaded, would then not apply.
                        spinUntil([&] {
                            return find<QAbstractButton>(dialog, u"pickPicture"_s)->text() == u"تغيير الصورة"_s;
                        });
                        testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), name);
                    }),
                .held = [this, name] { return countWhere(u"/me/catalog/categories"_s, u"name"_s, name); },
                .listed = [name](QWidget *page) { return showing(page, name); },
                // The category's id was lost with the answer: its picture could not follow it.
                .heldTail = u" — تَعَذَّر رَفع صورة واحدة"_s });
            // Adds a colour through tab 0, so the same 0 is passed to addOrEdit() and read by
            // colorsShowing(). The name is the only field typed, and the same text is what both
            // counts look for.
            const QString color = u"لون جديد "_s + suffix;
            rows.append({ .name = "a colour created",
                .path = u"/api/me/catalog/colors"_s,
                .open = attributes,
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<AttributesScreen *>(page)->addOrEdit(0, std::nullopt), u"test: colour"_s);
                    },
                    "attributeDialog",
                    [color](QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), color); }),
                .held = [this, colors, color] { return countWhere(colors, u"name"_s, color); },
                .listed = colorsShowing(color) });
        }
        {
            const QString name = u"لون للتعديل "_s + suffix;
            const QString renamed = u"لون معدّل "_s + suffix;
            // The id does not exist while the row is being built: `open` gets it from the server
            // and `press` needs it afterwards. The two closures share it through this pointer; a
            // plain copy in `press` would stay empty.
            auto id = std::make_shared<QString>();
            rows.append({ .name = "a colour renamed",
                .method = "PATCH",
                .path = u"/api/me/catalog/colors/{id}"_s,
                .open =
                    [this, colors, name, id, attributes] {
                        *id = make(colors, QJsonObject { { "name", name } });
                        // The page is opened after the colour was made, so its first load already
                        // lists it.
                        return attributes();
                    },
                .press = throughOverlay(
                    [this, colors, id](QWidget *page) {
                        // The dialog is opened on the colour as it is stored, and its name is then
                        // typed over. `held` counts the new name, so it goes from 0 to 1; counting
                        // by id would give 1 before and after and show nothing.
                        spawn(static_cast<AttributesScreen *>(page)->addOrEdit(0, recordOf(colors, *id)),
                            u"test: colour"_s);
                    },
                    "attributeDialog",
                    [renamed](
                        QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), renamed); }),
                .held = [this, colors, renamed] { return countWhere(colors, u"name"_s, renamed); },
                .listed = colorsShowing(renamed) });
        }
        {
            const QString name = u"لون للحذف "_s + suffix;
            auto id = std::make_shared<QString>();
            // A delete moves its count down: one colour has this name after `open` and none once
            // the write is made, which is what a `moves` of -1 states for both `held` and
            // `listed`.
            rows.append({ .name = "a colour deleted",
                .method = "DELETE",
                .path = u"/api/me/catalog/colors/{id}"_s,
                .open =
                    [this, colors, name, id, attributes] {
                        *id = make(colors, QJsonObject { { "name", name } });
                        return attributes();
                    },
                .press =
                    [this, colors, name, id](QWidget *page) {
                        auto *attributesPage = static_cast<AttributesScreen *>(page);
                        // Once the colour has left the list a user would have nothing to delete,
                        // so the press reports that and sends no second request. It is also what
                        // keeps remove() from being called with the empty object recordOf() gives
                        // for a record that has gone.
                        if (!shows(attributesPage->view(0), name))
                            return false;
                        // remove() is spawned because it does not finish before its question is
                        // answered, and answerYes() on the next line is what answers it.
                        spawn(attributesPage->remove(0, recordOf(colors, *id)), u"test: colour"_s);
                        return answerYes();
                    },
                .held = [this, colors, name] { return countWhere(colors, u"name"_s, name); },
                .moves = -1,
                .listed = colorsShowing(name) });
        }
        const auto productForm = [this](std::optional<QString> id) {
            // The hooks go in with the constructor, so the form has the fake picker from the
            // start. An empty id opens a form for a new product, and an id opens that product.
            ProductFormHooks hooks;
            hooks.imagePicker = &picker;
            auto *form = static_cast<ProductFormScreen *>(shown(new ProductFormScreen(*state, std::move(id), hooks)));
            // The fields may be typed in only after the load: a product that arrived later would
            // write over the typed text.
            spinUntil([form] { return !form->loading(); });
            settle();
            return form;
        };
        const auto namedProducts = [this](const QString &name) {
            int found = 0;
            // The name holds Arabic letters and spaces, so it is percent-encoded before it goes
            // into the query. The search only narrows the list; the exact comparison below keeps
            // out products whose name merely resembles the one asked for.
            const QString query
                = u"/me/catalog/products?search="_s + QString::fromLatin1(QUrl::toPercentEncoding(name));
            for (const QJsonValue &product : listOf(query))
                found += product[u"name"_s].toString() == name ? 1 : 0;
            return found;
        };
        const auto newProduct = [this](const QString &name) {
            // Makes a product with just a name and a price, for the rows that change or delete
            // one. It runs inside their `open`, when a user is signed in.
            return make(u"/me/catalog/products"_s, QJsonObject { { "name", name }, { "basePrice", 1000 } });
        };
        if (held) {
            const QString name = u"منتج جديد "_s + suffix;
            // The form is filled in `open`, so `press` is no more than the save button and can be
            // repeated on the same input. pressIfOffered() gives false when that button cannot be
            // pressed. The row has no `listed`, since the form is not a list of products.
            rows.append({ .name = "the product form's create",
                .path = u"/api/me/catalog/products"_s,
                .open =
                    [productForm, name] {
                        QWidget *form = productForm(std::nullopt);
                        testing_support::typeOver(find<QLineEdit>(form, u"name"_s), name);
                        testing_support::typeOver(find<QLineEdit>(form, u"basePrice"_s), u"2500"_s);
                        return form;
                    },
                .press = [](QWidget *form) { return pressIfOffered(find<QAbstractButton>(form, u"save"_s)); },
                .held = [namedProducts, name] { return namedProducts(name); } });
            const QString before = u"منتج للتعديل "_s + suffix;
            const QString renamed = u"منتج معدّل "_s + suffix;
            // The product is made under one name and saved under another, and `held` looks for the
            // second. The count therefore starts at 0 and reaches 1 only when the change itself
            // has been stored.
            rows.append({ .name = "the product form's change",
                .method = "PATCH",
                .path = u"/api/me/catalog/products/{id}"_s,
                .open =
                    [productForm, newProduct, before, renamed] {
                        QWidget *form = productForm(newProduct(before));
                        testing_support::typeOver(find<QLineEdit>(form, u"name"_s), renamed);
                        return form;
                    },
                .press = [](QWidget *form) { return pressIfOffered(find<QAbstractButton>(form, u"save"_s)); },
                .held = [namedProducts, renamed] { return namedProducts(renamed); } });
            auto product = std::make_shared<QString>();
            // Here the page is the product form and the overlay is its variant dialog. The product
            // is made in `open` and shared with `held`, which counts its variants on the server,
            // while `listed` counts the variant cards the form shows. Both should rise by one,
            // whatever number the product starts with.
            rows.append({ .name = "a variant added in the product form",
                .path = u"/api/me/catalog/products/{id}/variants"_s,
                .open =
                    [productForm, newProduct, product, suffix] {
                        *product = newProduct(u"منتج بمتغيّرين "_s + suffix);
                        return productForm(*product);
                    },
                .press = throughOverlay(
                    [](QWidget *form) {
                        spawn(static_cast<ProductFormScreen *>(form)->addVariant(), u"test: variant"_s);
                    },
                    "variantDialog",
                    [](QWidget *dialog) { choose(find<QComboBox>(dialog, u"size"_s), u"sz-grocery-250ml"_s); }),
                .held = [this, product] { return int(productOf(*product)[u"variants"_s].toArray().size()); },
                .listed = [](QWidget *form) { return countShown(form, u"variantCard"_s); } });
        }
        {
            // Held or unsure, the product may be gone: the form ends as after a save, leaving nothing
            // to save over a product the server no longer has.
            const QString doomed = u"منتج للحذف "_s + suffix;
            rows.append({ .name = "the product form's delete",
                .method = "DELETE",
                .path = u"/api/me/catalog/products/{id}"_s,
                .open = [productForm, newProduct, doomed] { return productForm(newProduct(doomed)); },
                .press =
                    [this](QWidget *form) {
                        // The order matters: the question is answered only if the delete button
                        // could be pressed. When it could not, the whole press is false and no
                        // unrelated question is confirmed.
                        return pressIfOffered(find<QAbstractButton>(form, u"delete"_s)) && answerYes();
                    },
                .held = [namedProducts, doomed] { return namedProducts(doomed); },
                .moves = -1,
                .ends = true });
        }
        {
            auto product = std::make_shared<QString>();
            auto variant = std::make_shared<QJsonObject>();
            // A variant is added to the fresh product first, so that there is one to delete
            // besides what the product came with. Both counts then fall by one, as the card leaves
            // the form and the variant leaves the server's product.
            rows.append({ .name = "a variant deleted in the product form",
                .method = "DELETE",
                .path = u"/api/me/catalog/products/variants/{id}"_s,
                .open =
                    [this, productForm, newProduct, product, variant, suffix] {
                        *product = newProduct(u"منتج لحذف متغيّر "_s + suffix);
                        const QString variantId = make(u"/me/catalog/products/"_s + *product + u"/variants"_s,
                            QJsonObject { { "sizeId", "sz-grocery-250ml" } });
                        // make() gives only an id, but deleteVariant() takes the variant's whole
                        // object, so the product is read back to find it. If it were not there
                        // `variant` would stay empty, match nothing in the form, and the press
                        // would give false.
                        for (const QJsonValue &each : productOf(*product)[u"variants"_s].toArray()) {
                            if (each[u"id"_s].toString() == variantId)
                                *variant = each.toObject();
                        }
                        return productForm(*product);
                    },
                .press =
                    [variant](QWidget *form) {
                        auto *productPage = static_cast<ProductFormScreen *>(form);
                        bool listed = false;
                        // The form's own copy of the product decides whether the variant can still
                        // be deleted. After the form has taken in the deletion the variant is
                        // missing from that copy, and a further press sends nothing.
                        for (const QJsonValue &each : productPage->product()->value(u"variants"_s).toArray())
                            listed = listed || each[u"id"_s] == variant->value(u"id"_s);
                        if (!listed)
                            return false;
                        spawn(productPage->deleteVariant(*variant), u"test: variant"_s);
                        return true;
                    },
                .held = [this, product] { return int(productOf(*product)[u"variants"_s].toArray().size()); },
                .moves = -1,
                .listed = [](QWidget *form) { return countShown(form, u"variantCard"_s); } });
        }
        return rows;
    }

    // ----- the rows of the stock, the suppliers and the purchase orders (the grocery's owner) -----

    QList<PageWrite> stockRows(int round, bool held)
    {
        // With `held` the list has twelve rows; without it eight remain: the rename and delete of
        // a warehouse and of a supplier, the two reorder values and the two purchase-order steps.
        // The round also goes into the numbers the rows write, not just into the names.
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        const auto warehouses = u"/me/inventory/warehouses"_s;
        if (held) {
            const QString name = u"مستودع جديد "_s + suffix;
            // The whole page is searched for the new name, since this screen has one list and no
            // tabs. `held` asks the server and `listed` the page, so a warehouse that was stored
            // but not drawn is told apart from one that was drawn but not stored.
            rows.append({ .name = "a warehouse created",
                .path = u"/api/me/inventory/warehouses"_s,
                .open = [this] { return ready(new WarehousesScreen(*state)); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<WarehousesScreen *>(page)->addOrEdit(std::nullopt), u"test: warehouse"_s);
                    },
                    "warehouseDialog",
                    [name](QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), name); }),
                .held = [this, warehouses, name] { return countWhere(warehouses, u"name"_s, name); },
                .listed = [name](QWidget *page) { return showing(page, name); } });
        }
        {
            const QString name = u"مستودع للتعديل "_s + suffix;
            const QString renamed = u"مستودع معدّل "_s + suffix;
            auto id = std::make_shared<QString>();
            // The warehouse is made under its first name in `open` and looked for under its
            // second, on the server as well as on the page. A page that still showed the old name
            // would give a `listed` of 0.
            rows.append({ .name = "a warehouse renamed",
                .method = "PATCH",
                .path = u"/api/me/inventory/warehouses/{id}"_s,
                .open =
                    [this, warehouses, name, id] {
                        *id = make(warehouses, QJsonObject { { "name", name } });
                        return ready(new WarehousesScreen(*state));
                    },
                .press = throughOverlay(
                    [this, warehouses, id](QWidget *page) {
                        // The record is read when the press runs, because the id is known only
                        // after `open`.
                        spawn(static_cast<WarehousesScreen *>(page)->addOrEdit(recordOf(warehouses, *id)),
                            u"test: warehouse"_s);
                    },
                    "warehouseDialog",
                    [renamed](
                        QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), renamed); }),
                .held = [this, warehouses, renamed] { return countWhere(warehouses, u"name"_s, renamed); },
                .listed = [renamed](QWidget *page) { return showing(page, renamed); } });
        }
        {
            const QString name = u"مستودع للحذف "_s + suffix;
            auto id = std::make_shared<QString>();
            rows.append({ .name = "a warehouse deleted",
                .method = "DELETE",
                .path = u"/api/me/inventory/warehouses/{id}"_s,
                .open =
                    [this, warehouses, name, id] {
                        *id = make(warehouses, QJsonObject { { "name", name } });
                        return ready(new WarehousesScreen(*state));
                    },
                .press =
                    [this, warehouses, name, id](QWidget *page) {
                        // The visible list is the condition for a press, as it is for a user: with
                        // the row gone there is nothing to ask about, and answerYes() is not
                        // reached.
                        if (!shows(page, name))
                            return false;
                        spawn(static_cast<WarehousesScreen *>(page)->remove(recordOf(warehouses, *id)),
                            u"test: warehouse"_s);
                        return answerYes();
                    },
                .held = [this, warehouses, name] { return countWhere(warehouses, u"name"_s, name); },
                .moves = -1,
                .listed = [name](QWidget *page) { return showing(page, name); } });
        }
        const auto suppliers = u"/me/suppliers"_s;
        if (held) {
            const QString name = u"مورّد جديد "_s + suffix;
            // The supplier is entered with nothing but a name, so the name is what ties the typed
            // text, the server's record and the row on the page together.
            rows.append({ .name = "a supplier created",
                .path = u"/api/me/suppliers"_s,
                .open = [this] { return ready(new SuppliersListScreen(*state)); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<SuppliersListScreen *>(page)->addOrEdit(std::nullopt), u"test: supplier"_s);
                    },
                    "supplierDialog",
                    [name](QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), name); }),
                .held = [this, suppliers, name] { return countWhere(suppliers, u"name"_s, name); },
                .listed = [name](QWidget *page) { return showing(page, name); } });
        }
        {
            const QString name = u"مورّد للتعديل "_s + suffix;
            const QString renamed = u"مورّد معدّل "_s + suffix;
            auto id = std::make_shared<QString>();
            // Makes its own supplier instead of changing a seeded one, so the other rows find the
            // seeded suppliers as they were.
            rows.append({ .name = "a supplier renamed",
                .method = "PATCH",
                .path = u"/api/me/suppliers/{id}"_s,
                .open =
                    [this, suppliers, name, id] {
                        *id = make(suppliers, QJsonObject { { "name", name } });
                        return ready(new SuppliersListScreen(*state));
                    },
                .press = throughOverlay(
                    [this, suppliers, id](QWidget *page) {
                        spawn(static_cast<SuppliersListScreen *>(page)->addOrEdit(recordOf(suppliers, *id)),
                            u"test: supplier"_s);
                    },
                    "supplierDialog",
                    [renamed](
                        QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), renamed); }),
                .held = [this, suppliers, renamed] { return countWhere(suppliers, u"name"_s, renamed); },
                .listed = [renamed](QWidget *page) { return showing(page, renamed); } });
        }
        {
            const QString name = u"مورّد للحذف "_s + suffix;
            auto id = std::make_shared<QString>();
            // The supplier to delete is made by the row itself, so nothing else refers to it that
            // could keep the server from deleting it.
            rows.append({ .name = "a supplier deleted",
                .method = "DELETE",
                .path = u"/api/me/suppliers/{id}"_s,
                .open =
                    [this, suppliers, name, id] {
                        *id = make(suppliers, QJsonObject { { "name", name } });
                        return ready(new SuppliersListScreen(*state));
                    },
                .press =
                    [this, suppliers, name, id](QWidget *page) {
                        if (!shows(page, name))
                            return false;
                        spawn(static_cast<SuppliersListScreen *>(page)->remove(recordOf(suppliers, *id)),
                            u"test: supplier"_s);
                        return answerYes();
                    },
                .held = [this, suppliers, name] { return countWhere(suppliers, u"name"_s, name); },
                .moves = -1,
                .listed = [name](QWidget *page) { return showing(page, name); } });
        }
        // The levels tab reads its list again after a reorder write it cannot show in its tiles' words.
        const auto inventory = [this](std::shared_ptr<int> counter) {
            // The page is shown and left to load before the counter is read, so the first load is
            // not mistaken for the later one. With a counter of 1 kept here, only a value of 2 or
            // more proves that the list was read again after the write.
            auto *page = static_cast<InventoryScreen *>(shown(new InventoryScreen(*state)));
            spinUntil([page] {
                // Two separate loads have to end, the warehouses and the levels, and they may do
                // so in either order.
                return page->warehousesLoaded() && page->levelsView()->phase() != AsyncViewBase::Phase::loading;
            });
            *counter = page->reloadCounter();
            return page;
        };
        for (const bool rule : { false, true }) {
            // Gives each write its own number: 42 and 43 in round 1 for the reorder point and the
            // rule, 44 and 45 in round 2. Finding the number on the server therefore means that
            // this very write was stored.
            const int value = 40 + round * 2 + (rule ? 1 : 0);
            const QString key = rule ? u"reorderQuantity"_s : u"reorderPoint"_s;
            auto counter = std::make_shared<int>(0);
            rows.append({ .name = rule ? "a level's reorder rule" : "a level's reorder point",
                .path = rule ? u"/api/me/inventory/stock/reorder-rule"_s : u"/api/me/inventory/stock/reorder-point"_s,
                .open = [inventory, counter] { return inventory(counter); },
                .press = throughOverlay(
                    [this, rule](QWidget *page) {
                        auto *levels = static_cast<InventoryScreen *>(page);
                        // The level of the seeded rice in the main warehouse is read from the
                        // server and handed to the page, so the row does not depend on which tile
                        // is scrolled into view.
                        const QJsonObject level = levelOf(seed::kRiceVariant, seed::kGroceryMainWarehouse);
                        spawn(
                            rule ? levels->setReorderRule(level) : levels->setReorderPoint(level), u"test: reorder"_s);
                    },
                    rule ? "reorderRuleDialog" : "reorderPointDialog",
                    [rule, value](QWidget *dialog) {
                        testing_support::typeOver(
                            find<QLineEdit>(dialog, rule ? u"quantity"_s : u"point"_s), QString::number(value));
                    }),
                .held =
                    [this, key, value] {
                        // The count is 1 when the level's field has the written number and 0
                        // otherwise. Comparing doubles for equality is exact here, since these are
                        // small whole numbers.
                        return levelOf(seed::kRiceVariant, seed::kGroceryMainWarehouse).value(key).toDouble() == value
                            ? 1
                            : 0;
                    },
                .listed =
                    [counter](QWidget *page) {
                        auto *levels = static_cast<InventoryScreen *>(page);
                        // Both conditions are needed: a higher counter shows that a new read
                        // began, and the content phase shows that it ended with a list. The phase
                        // alone would also be true of the list from before the write.
                        return levels->reloadCounter() > *counter
                                && levels->levelsView()->phase() == AsyncViewBase::Phase::content
                            ? 1
                            : 0;
                    } });
        }
        const auto orderPage = [this] { return ready(new PurchaseOrdersScreen(*state)); };
        const auto orderRow = [](QWidget *page, const QString &id) -> QWidget * {
            // Orders are told apart by the id the row widget carries as a property, not by visible
            // text, which changes with the status. When no visible row has the id the result is
            // null, and both callers treat that as nothing to press or nothing shown.
            for (QWidget *row : page->findChildren<QWidget *>(u"orderRow"_s)) {
                if (row->property("orderId").toString() == id && row->isVisibleTo(page))
                    return row;
            }
            return nullptr;
        };
        const struct {
            const char *name;
            const char *order;
            const char *action;
            const char *status;
        } actions[] = {
            { "a purchase order confirmed", seed::kPendingPurchaseOrder, "confirm", "sent" },
            { "a purchase order received", seed::kSentPurchaseOrder, "receive", "received" },
        };
        for (const auto &act : actions) {
            // The closures run after this function has returned and its table has gone, so they
            // are given their own strings and not a reference to the entry.
            const QString id = QString::fromLatin1(act.order);
            const QString action = QString::fromLatin1(act.action);
            const QString status = QString::fromLatin1(act.status);
            rows.append({ .name = act.name,
                .path = u"/api/me/procurement/purchase-orders/{id}/"_s + action,
                .open = orderPage,
                .press =
                    [this, orderRow, id, action](QWidget *page) {
                        // A sheet left open by the last press is used again, as a user would press
                        // its button a second time. Otherwise the order's row is clicked to open
                        // it, and if the row is not there the press gives false.
                        QWidget *sheet = navigator->topOverlay();
                        if (!sheet || sheet->objectName() != "purchaseOrderSheet"_L1) {
                            QWidget *row = orderRow(page, id);
                            if (!row)
                                return false;
                            click(row);
                            sheet = overlay("purchaseOrderSheet");
                        }
                        // The sheet may be open and yet no longer offer the action, for example
                        // once the order has moved on. That counts as nothing to press, and no
                        // question is answered.
                        if (!sheet || !pressIfOffered(sheet->findChild<QAbstractButton *>(u"action-"_s + action)))
                            return false;
                        return answerYes();
                    },
                .held =
                    [this, id, status] {
                        // The id and the status have to match together. The order exists before
                        // and after the write, so its id alone would give 1 both times; with the
                        // status the count goes from 0 to 1.
                        int found = 0;
                        for (const QJsonValue &order : listOf(u"/me/procurement/purchase-orders"_s))
                            found += order[u"id"_s].toString() == id && order[u"status"_s].toString() == status ? 1 : 0;
                        return found;
                    },
                .listed
                = [orderRow, id, status](
                      QWidget *page) { return showing(orderRow(page, id), purchase_orders::statusLabel(status)); } });
        }
        if (held) {
            // In round 1 the counted quantity is 701. `held` looks for that number among the
            // milk's levels in whatever warehouse they are; the reorder rows work on the rice, so
            // the two do not disturb each other.
            const int quantity = 700 + round;
            rows.append({ .name = "a count of the stock",
                .path = u"/api/me/inventory/stock/adjust"_s,
                .open =
                    [this] {
                        InventoryHooks hooks;
                        AppDatabase *database = &state->db();
                        // Replaces the page's product chooser with a task that answers with the
                        // seeded milk, so no chooser has to be worked by hand. The variant comes
                        // from the app's own database and is thus a full cached record like one a
                        // user would pick.
                        hooks.pickVariant = [database](QWidget *) -> QCoro::Task<std::optional<CachedVariant>> {
                            // The captured pointer is read before the first co_await. After that
                            // the task uses its own locals, so it does not depend on the lambda
                            // still being alive when the database answers.
                            auto grouped = database->variantsByProduct();
                            const QHash<QString, QList<CachedVariant>> all = co_await std::move(grouped);
                            for (const QList<CachedVariant> &variants : all) {
                                for (const CachedVariant &variant : variants) {
                                    if (variant.id == QLatin1String(seed::kMilkVariant))
                                        co_return variant;
                                }
                            }
                            // Milk missing from the local database counts as nothing picked, and
                            // the sheet's label would then keep its prompt.
                            co_return std::nullopt;
                        };
                        auto *page = static_cast<InventoryScreen *>(shown(new InventoryScreen(*state, hooks)));
                        spinUntil([page] { return page->warehousesLoaded(); });
                        return page;
                    },
                .press = throughOverlay(
                    [](QWidget *page) { click(static_cast<InventoryScreen *>(page)->newMovementButton()); },
                    "movementSheet",
                    [quantity](QWidget *sheet) {
                        // The label is looked up before the click because it is the sign that the
                        // pick has come back: it stops showing the "choose a product" prompt. The
                        // pick is a task, so without the wait the sheet could be sent with no
                        // product.
                        auto *label = find<QLabel>(sheet, u"variantText"_s);
                        click(find(sheet, u"variant"_s));
                        spinUntil([label] { return label->text() != u"اختر منتجاً…"_s; });
                        // The kind of movement is chosen before the quantity is typed. As an
                        // adjustment the number is the counted stock itself, which is why `held`
                        // looks for a level equal to it.
                        click(find(sheet, u"type-adjust"_s));
                        testing_support::typeOver(find<QLineEdit>(sheet, u"quantity"_s), QString::number(quantity));
                    }),
                .held =
                    [this, quantity] {
                        int found = 0;
                        for (const QJsonValue &level :
                            listOf(u"/me/inventory/stock/levels?variantId="_s + QLatin1String(seed::kMilkVariant)))
                            found += level[u"quantity"_s].toDouble() == quantity ? 1 : 0;
                        return found;
                    } });
            // In round 1 the lot is "L-81". The server's field is compared whole, while the page
            // needs only a label that contains the lot, since a card may write other words around
            // it.
            const QString lot = u"L-8"_s + suffix;
            rows.append({ .name = "a batch received",
                .path = u"/api/me/inventory/batches/receive"_s,
                .open = [this] { return ready(new BatchesScreen(*state)); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<BatchesScreen *>(page)->openReceiveSheet(), u"test: receive"_s);
                    },
                    "receiveBatchSheet",
                    [this, lot](QWidget *sheet) {
                        // The boxes have to be filled before anything is chosen: in an empty box
                        // choose() would not find the id and would fail. The sheet tells that it
                        // is busy through its "loading" property.
                        spinUntil([sheet] { return !sheet->property("loading").toBool(); });
                        choose(find<QComboBox>(sheet, u"warehouse"_s), QLatin1String(seed::kGroceryMainWarehouse));
                        // The product is chosen before its variant, and the two seeded ids belong
                        // together, so both have to change if another product is used.
                        choose(find<QComboBox>(sheet, u"product"_s), u"prd-milk"_s);
                        choose(find<QComboBox>(sheet, u"variant"_s), QLatin1String(seed::kMilkVariant));
                        testing_support::typeOver(find<QLineEdit>(sheet, u"batchNumber"_s), lot);
                        // The expiry day is counted from today, so it stays in the future whenever
                        // the test runs. The field has no text to type over; pickDay() goes
                        // through its calendar.
                        pickDay(find<kit::UxDateField>(sheet, u"expiryDate"_s), QDate::currentDate().addDays(30));
                        testing_support::typeOver(find<QLineEdit>(sheet, u"quantity"_s), u"5"_s);
                    },
                    "submit"),
                .held = [this, lot] { return countWhere(u"/me/inventory/batches"_s, u"batchNumber"_s, lot); },
                .listed = [lot](QWidget *page) { return showing(page, lot, true); } });
        }
        return rows;
    }

    // ----- the rows of the knowledge base (the grocery's owner) and the pharmacy's registers -----

    QList<PageWrite> registerRows(int round, bool held)
    {
        // With `held` the list has six rows; without it three remain: an article changed, an
        // article deleted and a prescription deleted. The pharmacy's rows name their own phone,
        // and since make() posts with the signed-in user's token, that sign-in has to come before
        // `open`.
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        const auto articles = u"/me/ai/knowledge"_s;
        const auto fillArticle = [](QWidget *dialog, const QString &title) {
            // Fills both fields of an article, for the create as well as the change. The body is a
            // multi-line editor, which typeOver() is not used for here, so its text is set
            // directly; the title is the field the rows later search by.
            testing_support::typeOver(find<QLineEdit>(dialog, u"title"_s), title);
            find<QPlainTextEdit>(dialog, u"body"_s)->setPlainText(u"نص المقال كما يُقرأ"_s);
        };
        if (held) {
            const QString title = u"مقال جديد "_s + suffix;
            // The body is typed as well, but only the title is looked for, on the server and in
            // the list. It ends in the round and so names this article alone.
            rows.append({ .name = "an article created",
                .path = u"/api/me/ai/knowledge"_s,
                .open = [this] { return ready(new KnowledgeScreen(*state)); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<KnowledgeScreen *>(page)->addOrEdit(std::nullopt), u"test: article"_s);
                    },
                    "articleDialog", [fillArticle, title](QWidget *dialog) { fillArticle(dialog, title); }),
                .held = [this, articles, title] { return countWhere(articles, u"title"_s, title); },
                .listed = [title](QWidget *page) { return showing(page, title); } });
        }
        {
            const QString title = u"مقال للتعديل "_s + suffix;
            const QString renamed = u"مقال معدّل "_s + suffix;
            auto id = std::make_shared<QString>();
            // The article is posted with a body and marked active, so it is a complete one before
            // it is opened for change. The dialog then replaces title and body together.
            rows.append({ .name = "an article changed",
                .method = "PATCH",
                .path = u"/api/me/ai/knowledge/{id}"_s,
                .open =
                    [this, articles, title, id] {
                        *id = make(
                            articles, QJsonObject { { "title", title }, { "body", "نص" }, { "isActive", true } });
                        return ready(new KnowledgeScreen(*state));
                    },
                .press = throughOverlay(
                    [this, articles, id](QWidget *page) {
                        spawn(static_cast<KnowledgeScreen *>(page)->addOrEdit(recordOf(articles, *id)),
                            u"test: article"_s);
                    },
                    "articleDialog", [fillArticle, renamed](QWidget *dialog) { fillArticle(dialog, renamed); }),
                .held = [this, articles, renamed] { return countWhere(articles, u"title"_s, renamed); },
                .listed = [renamed](QWidget *page) { return showing(page, renamed); } });
        }
        {
            const QString title = u"مقال للحذف "_s + suffix;
            auto id = std::make_shared<QString>();
            rows.append({ .name = "an article deleted",
                .method = "DELETE",
                .path = u"/api/me/ai/knowledge/{id}"_s,
                .open =
                    [this, articles, title, id] {
                        *id = make(
                            articles, QJsonObject { { "title", title }, { "body", "نص" }, { "isActive", true } });
                        return ready(new KnowledgeScreen(*state));
                    },
                .press =
                    [this, articles, title, id](QWidget *page) {
                        // The title is compared whole, so another article whose title merely
                        // contains these words does not let the press go ahead.
                        if (!shows(page, title))
                            return false;
                        spawn(
                            static_cast<KnowledgeScreen *>(page)->remove(recordOf(articles, *id)), u"test: article"_s);
                        return answerYes();
                    },
                .held = [this, articles, title] { return countWhere(articles, u"title"_s, title); },
                .moves = -1,
                .listed = [title](QWidget *page) { return showing(page, title); } });
        }
        const auto prescriptions = u"/me/sales/prescriptions"_s;
        if (held) {
            // In round 1 the number is "RX-51". It is the one field typed into the sheet and the
            // one the server is searched by; the row gives no `listed`, so it states nothing about
            // the page's list.
            const QString number = u"RX-5"_s + suffix;
            rows.append({ .name = "a prescription registered",
                .phone = seed::kPharmacyOwnerPhone,
                .path = u"/api/me/sales/prescriptions"_s,
                .open = [this] { return ready(new PrescriptionsScreen(*state)); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<PrescriptionsScreen *>(page)->openCreate(), u"test: prescription"_s);
                    },
                    "createPrescriptionSheet",
                    [number](QWidget *sheet) {
                        testing_support::typeOver(find<QLineEdit>(sheet, u"prescriptionNumber"_s), number);
                    },
                    "submit"),
                .held = [this, prescriptions,
                            number] { return countWhere(prescriptions, u"prescriptionNumber"_s, number); } });
            // In round 1 the strength is "501 mg", a value made to be recognised afterwards. The
            // record is changed in place with a PUT, so `held` counts the records with this
            // strength instead of the number of records.
            const QString strength = u"50"_s + suffix + u" mg"_s;
            rows.append({ .name = "a medicine's drug information",
                .phone = seed::kPharmacyOwnerPhone,
                .method = "PUT",
                .path = u"/api/me/catalog/drug-info/{id}"_s,
                .open = [this] { return ready(new DrugInfoScreen(*state)); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        // Finds the card by the product id it carries and clicks its edit button.
                        // If no card belongs to the seeded product nothing is clicked, the sheet
                        // does not open, and throughOverlay() turns that into a press that gives
                        // false.
                        for (QWidget *card : page->findChildren<QWidget *>(u"drugRecord"_s)) {
                            if (card->property("productId").toString() == QLatin1String(seed::kPrescriptionProduct))
                                click(find(card, u"edit"_s));
                        }
                    },
                    "drugInfoSheet",
                    [strength](
                        QWidget *sheet) { testing_support::typeOver(find<QLineEdit>(sheet, u"strength"_s), strength); },
                    "submit"),
                .held = [this, strength] { return countWhere(u"/me/catalog/drug-info"_s, u"strength"_s, strength); } });
        }
        {
            // The prescription is made with a doctor's name and no number, so the name is what
            // identifies it on the server and on the page.
            const QString doctor = u"د. سامر "_s + suffix;
            auto id = std::make_shared<QString>();
            rows.append({ .name = "a prescription deleted",
                .phone = seed::kPharmacyOwnerPhone,
                .method = "DELETE",
                .path = u"/api/me/sales/prescriptions/{id}"_s,
                .open =
                    [this, prescriptions, doctor, id] {
                        *id = make(prescriptions, QJsonObject { { "doctorName", doctor } });
                        return ready(new PrescriptionsScreen(*state));
                    },
                .press =
                    [this, doctor, id](QWidget *page) {
                        // A part of a label is enough here, since the card may show the doctor's
                        // name among other words. `listed` searches in the same way, so the press
                        // and the count agree on whether the prescription is there.
                        if (!shows(page, doctor, true))
                            return false;
                        // Unlike the other deletes, this one hands over an object with nothing but
                        // the id and does not read the record back. If remove() comes to need
                        // another field, this call has to supply it.
                        spawn(static_cast<PrescriptionsScreen *>(page)->remove(QJsonObject { { "id", *id } }),
                            u"test: prescription"_s);
                        return answerYes();
                    },
                .held = [this, prescriptions, doctor] { return countWhere(prescriptions, u"doctorName"_s, doctor); },
                .moves = -1,
                .listed = [doctor](QWidget *page) { return showing(page, doctor, true); } });
        }
        return rows;
    }

    // ----- the rows of the operator's shared catalog -----

    PlatformCatalogManageScreen *manageScreen(int tab)
    {
        // Opens the operator's page at one of its two lists: tab 0 is the products and any other
        // number the categories. The form hooks are set before the page is shown, so a form it
        // opens later gets the fake picker.
        auto *page = new PlatformCatalogManageScreen(*state);
        PlatformProductFormHooks hooks;
        hooks.imagePicker = &picker;
        page->setFormHooks(hooks);
        shown(page);
        page->showTab(tab);
        // The wait must watch the view of the tab that was asked for. The other list may finish at
        // another time, and its phase would say nothing about the one the row is going to read.
        AsyncViewBase *view = tab == 0 ? page->productsView() : page->categoriesView();
        spinUntil([view] { return view->phase() != AsyncViewBase::Phase::loading; });
        settle();
        return page;
    }

    // The shared-product form opened from the list, a picture picked and the name typed.
    PageWrite sharedProductCreate(const char *name, const QString &productName)
    {
        // Kept apart from the list of rows because two tests use it, the one for held answers and
        // the one for a create sent again. `held` counts the whole shared catalog and not a name,
        // so a product made twice under any name would raise it by 2. `listed` counts the product
        // cards in the same way.
        return { .name = name,
            .phone = seed::kOperatorPhone,
            .path = u"/api/platform/catalog/products"_s,
            .open = [this] { return manageScreen(0); },
            .press = throughForm(
                [this](QWidget *page) -> QWidget * {
                    // newProduct() is spawned since it lasts as long as the form it pushes, and
                    // the form has to be filled meanwhile.
                    spawn(static_cast<PlatformCatalogManageScreen *>(page)->newProduct(), u"test: shared product"_s);
                    // The form is recognised by its object name before it is cast, because
                    // static_cast would not notice another page on top. If it does not come the
                    // result is null, and the press gives false.
                    if (!spinUntil([this] {
                            return navigator->topPage()
                                && navigator->topPage()->objectName() == "platformProductForm"_L1;
                        }))
                        return nullptr;
                    auto *form = static_cast<PlatformProductFormScreen *>(navigator->topPage());
                    spinUntil([form] { return !form->loading(); });
                    return form;
                },
                [this, productName](QWidget *formPage) {
                    auto *form = static_cast<PlatformProductFormScreen *>(formPage);
                    // The picture is queued before the tap that leads to the picker. An assert
                    // that fails in here leaves only this lambda: throughForm() still presses
                    // save, but the test is already marked as failed.
                    picker.queueFile(photo(), u"shared.jpg"_s);
                    tapShown(form, u"addImage"_s);
                    QWidget *sheet = overlay("imageSourceSheet");
                    ASSERT_TRUE(sheet);
                    click(find(sheet, u"fromLibrary"_s));
                    // The form must hold the picture before it is saved, or there would be no
                    // upload left over and the tail this row expects about one picture would not
                    // apply.
                    ASSERT_TRUE(spinUntil([form] { return form->pendingImages().size() == 1; }));
                    testing_support::typeOver(find<QLineEdit>(form, u"name"_s), productName);
                }),
            .held = [this] { return int(listOf(u"/platform/catalog/products"_s).size()); },
            .listed =
                [](QWidget *page) {
                    return cardsShown(
                        static_cast<PlatformCatalogManageScreen *>(page)->productsView(), u"productCard"_s);
                },
            // The new product's id was lost with the answer: its picture could not follow it.
            .heldTail = u" — تَعَذَّر رَفع صورة واحدة"_s };
    }

    QList<PageWrite> sharedCatalogRows(int round, bool held)
    {
        // With `held` the list has seven rows; without it three remain: a shared product deleted,
        // and a shared category renamed and deleted. The adopt row signs in as the shop's owner,
        // the others as the operator.
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        const auto products = u"/platform/catalog/products"_s;
        const auto categories = u"/platform/catalog/categories"_s;
        if (held) {
            rows.append(sharedProductCreate("the shared-product form's create", u"منتج منصة "_s + suffix));
            const QString name = u"منتج منصة للتعديل "_s + suffix;
            const QString renamed = u"منتج منصة معدّل "_s + suffix;
            auto id = std::make_shared<QString>();
            // Makes a shared product, opens it in the form by its id and saves it under a new
            // name. No picture is involved, so this row has no tail to its message, unlike the
            // create.
            rows.append({ .name = "the shared-product form's change",
                .phone = seed::kOperatorPhone,
                .method = "PATCH",
                .path = u"/api/platform/catalog/products/{id}"_s,
                .open =
                    [this, products, name, id] {
                        *id = make(products, QJsonObject { { "name", name }, { "purpose", "template" } });
                        return manageScreen(0);
                    },
                .press = throughForm(
                    [this, id](QWidget *page) -> QWidget * {
                        spawn(static_cast<PlatformCatalogManageScreen *>(page)->editProduct(*id),
                            u"test: shared product"_s);
                        // The list page stays underneath, so the form is waited for as the new top
                        // page. The name is typed only after it has loaded, so the stored name
                        // cannot replace the typed one.
                        if (!spinUntil([this] {
                                return navigator->topPage()
                                    && navigator->topPage()->objectName() == "platformProductForm"_L1;
                            }))
                            return nullptr;
                        auto *form = static_cast<PlatformProductFormScreen *>(navigator->topPage());
                        spinUntil([form] { return !form->loading(); });
                        return form;
                    },
                    [renamed](QWidget *form) { testing_support::typeOver(find<QLineEdit>(form, u"name"_s), renamed); }),
                .held = [this, products, renamed] { return countWhere(products, u"name"_s, renamed); },
                .listed = [renamed](QWidget *page) { return showing(page, renamed); } });
            const QString category = u"فئة منصة جديدة "_s + suffix;
            // Works on tab 1. The category is entered without a picture, so the message needs no
            // tail.
            rows.append({ .name = "a shared category created",
                .phone = seed::kOperatorPhone,
                .path = u"/api/platform/catalog/categories"_s,
                .open = [this] { return manageScreen(1); },
                .press = throughOverlay(
                    [](QWidget *page) {
                        spawn(static_cast<PlatformCatalogManageScreen *>(page)->editCategory(std::nullopt),
                            u"test: shared category"_s);
                    },
                    "platformCategoryDialog",
                    [category](
                        QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), category); }),
                .held = [this, categories, category] { return countWhere(categories, u"name"_s, category); },
                .listed = [category](QWidget *page) { return showing(page, category); } });
            rows.append({ .name = "a shared product adopted into the shop",
                .phone = seed::kOwnerPhone,
                .path = u"/api/me/catalog/platform/products/{id}/adopt"_s,
                .open =
                    [this] {
                        auto *page = ready(new PlatformCatalogScreen(*state));
                        // The end of the load is not enough: the row clicks a card, so the wait
                        // goes on until the grid exists and has cards to click.
                        spinUntil([page] { return page->grid() && !page->grid()->visibleCards().isEmpty(); });
                        return page;
                    },
                .press = throughOverlay(
                    [](QWidget *page) {
                        for (SharedProductCard *card :
                            static_cast<PlatformCatalogScreen *>(page)->grid()->visibleCards()) {
                            // Picks the seeded tea among the visible cards. If it is not one of
                            // them nothing is clicked, no sheet opens and the press gives false.
                            if (card->product().value(u"id"_s).toString() == QLatin1String(seed::kStoreTeaProduct))
                                click(card->actionButton());
                        }
                    },
                    "adoptSheet",
                    [](QWidget *sheet) {
                        // The sheet counts as loaded when its loading widget is hidden and also
                        // when there is none, so the lookup is made again at each turn and a null
                        // result ends the wait.
                        spinUntil([sheet] {
                            return !sheet->findChild<QWidget *>(u"loading"_s)
                                || !sheet->findChild<QWidget *>(u"loading"_s)->isVisible();
                        });
                        testing_support::waitSettled(sheet);
                    },
                    "adopt"),
                .held =
                    [this] {
                        // The shop's copy carries the id of the shared product it came from.
                        // Counting by that id shows the adoption itself, whatever name the copy
                        // has in the shop, and a second adoption would show as 2.
                        return countWhere(
                            u"/me/catalog/products"_s, u"platformProductId"_s, QLatin1String(seed::kStoreTeaProduct));
                    } });
        }
        {
            const QString name = u"منتج منصة للحذف "_s + suffix;
            auto id = std::make_shared<QString>();
            // Deletes a product the row has made for itself, so the seeded ones, among them the
            // tea the adopt row needs, are left alone.
            rows.append({ .name = "a shared product deleted",
                .phone = seed::kOperatorPhone,
                .method = "DELETE",
                .path = u"/api/platform/catalog/products/{id}"_s,
                .open =
                    [this, products, name, id] {
                        *id = make(products, QJsonObject { { "name", name }, { "purpose", "template" } });
                        return manageScreen(0);
                    },
                .press =
                    [this, products, name, id](QWidget *page) {
                        if (!shows(page, name))
                            return false;
                        // deleteProduct() takes the whole record, which is read from the server at
                        // this point; the check above has made sure that the page still lists it.
                        spawn(static_cast<PlatformCatalogManageScreen *>(page)->deleteProduct(recordOf(products, *id)),
                            u"test: shared product"_s);
                        return answerYes();
                    },
                .held = [this, products, name] { return countWhere(products, u"name"_s, name); },
                .moves = -1,
                .listed = [name](QWidget *page) { return showing(page, name); } });
        }
        {
            const QString name = u"فئة منصة للتعديل "_s + suffix;
            const QString renamed = u"فئة منصة معدّلة "_s + suffix;
            auto id = std::make_shared<QString>();
            // Opens tab 1 after the category was made, so the list holds it from the first load.
            // The count follows the new name, from 0 to 1.
            rows.append({ .name = "a shared category renamed",
                .phone = seed::kOperatorPhone,
                .method = "PATCH",
                .path = u"/api/platform/catalog/categories/{id}"_s,
                .open =
                    [this, categories, name, id] {
                        *id = make(categories, QJsonObject { { "name", name } });
                        return manageScreen(1);
                    },
                .press = throughOverlay(
                    [this, categories, id](QWidget *page) {
                        spawn(static_cast<PlatformCatalogManageScreen *>(page)->editCategory(recordOf(categories, *id)),
                            u"test: shared category"_s);
                    },
                    "platformCategoryDialog",
                    [renamed](
                        QWidget *dialog) { testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), renamed); }),
                .held = [this, categories, renamed] { return countWhere(categories, u"name"_s, renamed); },
                .listed = [renamed](QWidget *page) { return showing(page, renamed); } });
        }
        {
            const QString name = u"فئة منصة للحذف "_s + suffix;
            auto id = std::make_shared<QString>();
            // The same steps as for the shared product, on the other tab: the count falls from 1
            // to 0, and a category that has left the list gives nothing to press.
            rows.append({ .name = "a shared category deleted",
                .phone = seed::kOperatorPhone,
                .method = "DELETE",
                .path = u"/api/platform/catalog/categories/{id}"_s,
                .open =
                    [this, categories, name, id] {
                        *id = make(categories, QJsonObject { { "name", name } });
                        return manageScreen(1);
                    },
                .press =
                    [this, categories, name, id](QWidget *page) {
                        if (!shows(page, name))
                            return false;
                        spawn(
                            static_cast<PlatformCatalogManageScreen *>(page)->deleteCategory(recordOf(categories, *id)),
                            u"test: shared category"_s);
                        return answerYes();
                    },
                .held = [this, categories, name] { return countWhere(categories, u"name"_s, name); },
                .moves = -1,
                .listed = [name](QWidget *page) { return showing(page, name); } });
        }
        return rows;
    }

    // The pages and forms are given its address, so it has to live as long as one of them can
    // still ask for a picture. As a member it does so for the whole test.
    FakeImagePicker picker;
};

TEST_F(CatalogWrites, TheCatalogsWritesTheServerHoldsAreShownAsDone)
{
    // The rows run one after another on the same fixture, so what one row leaves on the server is
    // there for the next. Names of their own keep their counts apart.
    for (const PageWrite &write : catalogRows(1, true))
        checkHeld(write);
}

TEST_F(CatalogWrites, TheCatalogsListChangesAnsweredByA503AfterTheirCommitShowTheServersState)
{
    // Round 2 and no `held` rows: this test takes only the changes that are made from a list or
    // end their form.
    for (const PageWrite &write : catalogRows(2, false))
        checkUnsure(write);
}

TEST_F(CatalogWrites, TheStocksWritesTheServerHoldsAreShownAsDone)
{
    // The order of the rows counts for the purchase orders too: each of the two acts on a
    // different seeded order, so neither needs the other to have run.
    for (const PageWrite &write : stockRows(1, true))
        checkHeld(write);
}

TEST_F(CatalogWrites, TheStocksListChangesAnsweredByA503AfterTheirCommitShowTheServersState)
{
    // The reorder values here are 44 and 45, and the same two seeded orders are moved on as in the
    // test above, so this test needs them in their seeded state again.
    for (const PageWrite &write : stockRows(2, false))
        checkUnsure(write);
}

TEST_F(CatalogWrites, TheRegistersWritesTheServerHoldsAreShownAsDone)
{
    // These rows change user on the way, from the grocery's owner to the pharmacy's, so a row must
    // not rely on the sign-in of the one before it.
    for (const PageWrite &write : registerRows(1, true))
        checkHeld(write);
}

TEST_F(CatalogWrites, TheRegistersListChangesAnsweredByA503AfterTheirCommitShowTheServersState)
{
    // Each of the three rows makes its own article or prescription, so none needs anything from
    // the test above.
    for (const PageWrite &write : registerRows(2, false))
        checkUnsure(write);
}

TEST_F(CatalogWrites, TheSharedCatalogsWritesTheServerHoldsAreShownAsDone)
{
    // One of these rows counts the whole shared catalog, so its count depends on the products
    // already there; what matters is the step of one and not the number.
    for (const PageWrite &write : sharedCatalogRows(1, true))
        checkHeld(write);
}

TEST_F(CatalogWrites, TheSharedCatalogsListChangesAnsweredByA503AfterTheirCommitShowTheServersState)
{
    // Three rows, each on a record the operator has just made in its `open`.
    for (const PageWrite &write : sharedCatalogRows(2, false))
        checkUnsure(write);
}

// The shared product's create whose answer came too late, saved again: the server answers with its
// first reply, the form closes as after a save and never offers the same create a third time.
TEST_F(CatalogWrites, ASharedProductCreatedAgainAfterALateAnswerIsMadeOnce)
{
    // The row is the same as in the held test, with a name of its own. Its count of the whole
    // catalog is what shows "made once": after two presses it may be one higher than before, not
    // two.
    checkReplayed(sharedProductCreate("the shared-product form's create", u"منتج منصة متأخر"_s));
}

} // namespace

} // namespace section_screen_test
