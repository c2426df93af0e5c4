#pragma once

#include "common/Result.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace efatura::demo {

struct Options {
    int count = 60;       // queued invoices
    QDate baseDate;       // the newest invoice date; empty means today
    QString outputFolder; // E_FATURA_MUHURSUZ
    QString xsltEfatura;  // E_FATURA_SEMA
    QString xsltEarsiv;   // E_SEMA
    quint64 seed = 20261212;
};

struct Summary {
    int invoices = 0;
    int lines = 0;
    int efatura = 0; // queued rows whose buyer is registered
};

// Replaces the content of the six tables with a deterministic demo set. The same options always
// give the same rows.
Result<Summary> load(const QSqlDatabase &db, const Options &options);

} // namespace efatura::demo
