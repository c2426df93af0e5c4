#pragma once

#include "MemTable.h"
#include "common/Result.h"

#include <QSqlDatabase>
#include <QStringList>

namespace efatura {

// The parameter record `sqlbilgiler`: the single row of `parametreler`, typed, read by column name.
class ParameterRecord {
public:
    static const QString &selectText();
    static QList<FieldDef> fieldDefs();

    // Reads the first row afresh. A table without a row gives a record whose hasRow() is false.
    static Result<ParameterRecord> load(const QSqlDatabase &db);

    bool hasRow() const { return m_hasRow; }
    QString text(const QString &field) const;
    qint64 integer(const QString &field) const;

    // Fails with a message naming the first missing value (or the missing row) for the work at hand.
    Status require(const QStringList &fields, const QString &forWhat = QString()) const;

    // For tests and callers that build a record without a database.
    void set(const QString &field, const QVariant &value);

    // The caption of a column in the parameters window, for messages.
    static QString caption(const QString &field);

private:
    MemTable m_table{fieldDefs()};
    bool m_hasRow = false;
};

} // namespace efatura
