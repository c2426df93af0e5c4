#pragma once

#include "MemTable.h"
#include "common/Result.h"

#include <QSqlDatabase>

namespace efatura {

// The user query `sqlkullanici`: the rows of `kullanici` for a typed user name and password.
class UserQuery {
public:
    static const QString &selectText();
    static QList<FieldDef> fieldDefs();

    // The rows the database returns (it compares by its collation; the caller compares exactly).
    static Result<MemTable> open(const QSqlDatabase &db, const QString &userName, const QString &password);
};

} // namespace efatura
