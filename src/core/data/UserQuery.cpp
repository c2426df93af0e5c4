/*
 * Runs the user lookup with the user name and password bound as values. Each returned row is
 * copied into a MemTable with the eight fields that fieldDefs lists.
 */
#include "UserQuery.h"

#include "Database.h"

#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

const QString &UserQuery::selectText()
{
    static const QString text =
        u"Select * from kullanici\nWhere KULLANICI_ADI=:OLD_KULLANICI AND PAROLA=:OLD_PAROLA"_s;
    return text;
}

QList<FieldDef> UserQuery::fieldDefs()
{
    return {
        {u"BAYIKODU"_s, FieldType::Text, 50},      {u"YKONTROL"_s, FieldType::Integer, 0},
        {u"KULLANICI"_s, FieldType::Text, 50},     {u"STATU"_s, FieldType::Text, 50},
        {u"KULLANICI_ADI"_s, FieldType::Text, 50}, {u"PAROLA"_s, FieldType::Text, 50},
        {u"EMAIL"_s, FieldType::Text, 50},         {u"PERSONEL_KODU"_s, FieldType::Text, 25},
    };
}

Result<MemTable> UserQuery::open(const QSqlDatabase &db, const QString &userName, const QString &password)
{
    auto query = runSql(selectText(), {{u":OLD_KULLANICI"_s, userName}, {u":OLD_PAROLA"_s, password}}, db);
    if (!query)
        return query.error();
    // When no row matches, the result is an empty table, not an error.
    MemTable rows(fieldDefs());
    while (query->next()) {
        const QSqlRecord record = query->record();
        const int row = rows.append();
        for (int f = 0; f < rows.fieldCount(); ++f) {
            const int column = record.indexOf(rows.fields().at(f).name);
            // A column missing from kullanici fails the lookup at the first row, and the rows
            // copied so far are discarded.
            if (column < 0)
                return makeError(
                    ErrorKind::Database,
                    u"Veritabanı hatası: kullanici tablosunda %1 alanı yok."_s.arg(rows.fields().at(f).name));
            // Stored values are cut to the field widths, so a user name longer than 50 characters
            // is shortened.
            rows.set(row, f, query->value(column));
        }
    }
    return rows;
}

} // namespace efatura
