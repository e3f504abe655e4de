#pragma once

#include "data/SqlParameters.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace comanda::data {

// Whether a provider's statement returns rows (opened) or changes rows
// (executed).
enum class ProviderKind { Rows, Execute };

// What runs on the session right after a provider's statement was executed
// successfully: the kitchen order printing, the table check printing, or
// the kitchen slips (after a statement that deletes, changes or moves order
// rows the kitchen may have printed).
enum class AfterExecute { None, Imprime, ImprimeMesa, Slips };

// One remote dataset: the provider name the tablets use, the query that it
// publishes, the fixed statement (named parameters, any letter case) and the
// parameters in the order the query declares them.
struct ProviderEntry {
    QString provider;
    QString query;
    ProviderKind kind;
    QString sql;
    QList<ParamSpec> params;
    AfterExecute afterExecute;
};

// Every provider of the server class, in the order of the catalogue.
const QList<ProviderEntry> &datasetCatalogue();

// The provider of that name compared without regard to case, or nullptr.
const ProviderEntry *findProvider(const QString &name);

// The provider names, sorted without regard to case.
QStringList providerNames();

} // namespace comanda::data
