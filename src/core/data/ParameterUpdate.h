#pragma once

#include "common/Result.h"

#include <QHash>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

namespace efatura {

// The columns of `parametreler` that the parameters window writes, in the order it writes them.
const QStringList &editableParameterColumns();

// Writes the values into the parameter row with one statement, every value bound. Every column of
// editableParameterColumns() must be given. Like the window always did, it changes every row.
Status updateParameters(const QHash<QString, QVariant> &values, const QSqlDatabase &db);

} // namespace efatura
