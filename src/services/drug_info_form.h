#pragma once

// What the drug information page shows and writes, without widgets: the record's product name and
// prescription flag, the edit sheet's fields and the record it sends, and the texts of an alternative.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace drug_info_form {

// The edit sheet's fields.
struct Fields {
    QString ingredient;
    QString strength;
    QString dosageForm;
    QString manufacturer;
    QString registrationNumber;
    QString atcCode;
    bool requiresPrescription = false;
};
// The fields a record opens with (each key's text form; empty without a record).
Fields fieldsOf(const std::optional<QJsonObject> &record);
// The record to write: all seven keys, each text trimmed and null when blank, so an emptied field
// clears its value on the server.
QJsonObject recordBody(const Fields &fields);

// Only the JSON value true counts ("true" as text or 1 does not).
bool requiresPrescription(const QJsonObject &record);
// Records by their "productId"; a record without one is left out, a later one replaces an earlier.
QMap<QString, QJsonObject> byProduct(const QList<QJsonObject> &records);
// The record's product: "product"."name", else the name of the batch-tracked product of its
// "productId", else "منتج".
QString productName(const QJsonObject &record, const QList<QJsonObject> &batchProducts);
// The same over the products' names by id, made once for a long list of records.
QHash<QString, QString> namesById(const QList<QJsonObject> &products);
QString productName(const QJsonObject &record, const QHash<QString, QString> &names);
// The product to leave out of an alternatives search: none for an empty id.
std::optional<QString> excludedProduct(const QString &productId);
// Whether the record offers its alternatives: an active ingredient that is not blank.
bool hasIngredient(const QJsonObject &record);

// An alternative's lines: "العيار: … · الشكل: …" and "السعر: <basePrice> <currency>".
QString alternativeForm(const QJsonObject &alternative);
QString alternativePrice(const QJsonObject &alternative);

} // namespace drug_info_form
