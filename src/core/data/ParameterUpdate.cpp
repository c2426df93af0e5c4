/*
 * Writes the parameters window's values back to parametreler with one bound UPDATE. The
 * statement's SET list follows the order of editableParameterColumns. updateParameters checks that
 * every column is present before any SQL runs.
 */
#include "ParameterUpdate.h"

#include "Database.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

const QStringList &editableParameterColumns()
{
    static const QStringList columns = {
        u"E_KULLANICIKODU"_s, u"E_KULLANICIADI"_s,
        u"E_PAROLA"_s,        u"E_FIRMA_ADI"_s,
        u"E_ADRES"_s,         u"E_VERGI_N"_s,
        u"E_VERGI_D"_s,       u"E_POSTA_KODU"_s,
        u"E_ULKE"_s,          u"E_SEHIR"_s,
        u"E_ILCE"_s,          u"E_SEMA"_s,
        u"E_FATURA_SEMA"_s,   u"E_UBL_VERSIYON"_s,
        u"E_UBL_OZEL"_s,      u"E_SENARYO"_s,
        u"E_PARABIRIMI"_s,    u"E_FIRMATEL"_s,
        u"E_FIRMAFAKS"_s,     u"E_FIRMAMAIL"_s,
        u"E_FIRMAWEB"_s,      u"E_FATURA_MUHURSUZ"_s,
        u"E_FATURA_GIB"_s,    u"GECMISFATURA_ONAY"_s,
        u"PREFIX_EARSIV"_s,   u"PREFIX_EFATURA"_s,
        u"PREFIX_EARSIV_G"_s, u"PREFIX_EFATURA_G"_s,
        u"YETKILI_ADI"_s,     u"YETKILI_SOYADI"_s,
        u"YETKILI_UNVAN"_s,   u"IBAN"_s,
        u"SERINO_KULLAN"_s,   u"EPOSTA"_s,
        u"PAROLA"_s,          u"SMTP_HOST"_s,
        u"SMTP_PORT"_s,       u"MAIL_SSL"_s,
    };
    return columns;
}

Status updateParameters(const QHash<QString, QVariant> &values, const QSqlDatabase &db)
{
    QStringList assignments;
    Binds binds;
    for (const QString &column : editableParameterColumns()) {
        // A missing key fails the whole write before anything is sent. Keys outside the list are
        // ignored.
        if (!values.contains(column))
            return makeError(ErrorKind::Internal, u"Parametre kaydında %1 alanı eksik."_s.arg(column));
        // Each column gets a placeholder of its own name, such as IBAN=:IBAN, bound as ":IBAN".
        assignments.append(u"%1=:%1"_s.arg(column));
        binds.append({u":"_s + column, values.value(column)});
    }
    // This succeeds even when the table has no row, because the affected row count is never
    // checked.
    auto done = runSql(u"UPDATE parametreler SET "_s + assignments.join(u","_s), binds, db);
    if (!done)
        return done.error();
    return {};
}

} // namespace efatura
