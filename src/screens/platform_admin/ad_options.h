#pragma once

// The codes of an ad's content type, audience and frequency with their Arabic labels, in the order
// of the form's drop-downs, and the labels the ads list shows.

#include <QList>
#include <QString>

#include <optional>

struct AdOption {
    QString code;
    QString label;
};

const QList<AdOption> &kAdContentTypes();
const QList<AdOption> &kAdAudiences();
const QList<AdOption> &kAdFrequencies();
// The form's own two tables.
const QList<AdOption> &kAdDisplayModes();
const QList<AdOption> &kAdButtonTargets();

// The label of the code in the table; an unknown code as it is; "—" for none.
QString adOptionLabel(const QList<AdOption> &table, const std::optional<QString> &code);
QString adContentTypeLabel(const std::optional<QString> &code);
QString adAudienceLabel(const std::optional<QString> &code);
QString adFrequencyLabel(const std::optional<QString> &code);
