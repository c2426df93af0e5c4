/*
 * Reads the single row of parametreler into a one-row MemTable whose fields fieldDefs defines, and
 * answers typed reads and completeness checks on it. load always appends the row, so text and
 * integer can read it even when the table came back empty. hasRow tells a real row apart from that
 * empty one. require turns the first blank value into a configuration error that names the field
 * by its window caption.
 */
#include "ParameterRecord.h"

#include "Database.h"

#include <QHash>
#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

const QString &ParameterRecord::selectText()
{
    // The columns follow fieldDefs, but load matches them by name, so their order in this text
    // does not matter.
    static const QString text =
        u"select SFONTAKI,SFUZUNLUK,SFREFNO,HESAPREFNO,HESAPONTAKI,HESAPUZUNLUK,\n"
        "E_FIRMA_ADI,\nE_ADRES,\nE_VERGI_N,\nE_VERGI_D,\nE_POSTA_KODU,\nE_ULKE,\nE_SEHIR,\n"
        "E_ILCE,\nE_SEMA,\nE_FATURA_SEMA,\nE_UBL_VERSIYON,\nE_UBL_OZEL,\nE_SENARYO,\n"
        "E_PARABIRIMI,\nE_FIRMATEL,\nE_FIRMAFAKS,\nE_FIRMAMAIL,\nE_FIRMAWEB,\n"
        "E_KULLANICIKODU,\nE_KULLANICIADI,\nE_PAROLA,\nPREFIX_EARSIV,\nPREFIX_EFATURA,\n"
        "E_FATURA_MUHURSUZ,\nE_FATURA_GIB,\nGECMISFATURA_ONAY,\nEPOSTA,\nMAIL_SSL,\n"
        "SMTP_HOST,\nSMTP_PORT,\nPAROLA,\nGIB_SERVISKUL,\nGIB_SERVISPAROLA,\nGIB_SERVISURL,\n"
        "PREFIX_EARSIV_G,\nPREFIX_EFATURA_G,\nYETKILI_ADI,\nYETKILI_SOYADI,\nYETKILI_UNVAN,\n"
        "IBAN,\nSERINO_KULLAN\nfrom parametreler"_s;
    return text;
}

QList<FieldDef> ParameterRecord::fieldDefs()
{
    const auto t = [](const char16_t *name, int width) {
        return FieldDef{QString::fromUtf16(name), FieldType::Text, width};
    };
    const auto i = [](const char16_t *name) {
        return FieldDef{QString::fromUtf16(name), FieldType::Integer, 0};
    };
    // Widths are in characters, and a longer value from the database is cut to its width when load
    // stores it.
    return {
        t(u"SFONTAKI", 15),
        i(u"SFUZUNLUK"),
        i(u"SFREFNO"),
        i(u"HESAPREFNO"),
        t(u"HESAPONTAKI", 15),
        i(u"HESAPUZUNLUK"),
        t(u"E_FIRMA_ADI", 500),
        t(u"E_ADRES", 255),
        t(u"E_VERGI_N", 20),
        t(u"E_VERGI_D", 50),
        t(u"E_POSTA_KODU", 20),
        t(u"E_ULKE", 30),
        t(u"E_SEHIR", 50),
        t(u"E_ILCE", 50),
        t(u"E_SEMA", 255),
        t(u"E_FATURA_SEMA", 255),
        t(u"E_UBL_VERSIYON", 15),
        t(u"E_UBL_OZEL", 15),
        t(u"E_SENARYO", 25),
        t(u"E_PARABIRIMI", 25),
        t(u"E_FIRMATEL", 25),
        t(u"E_FIRMAFAKS", 25),
        t(u"E_FIRMAMAIL", 50),
        t(u"E_FIRMAWEB", 50),
        t(u"E_KULLANICIKODU", 50),
        t(u"E_KULLANICIADI", 50),
        t(u"E_PAROLA", 50),
        t(u"PREFIX_EARSIV", 5),
        t(u"PREFIX_EFATURA", 5),
        t(u"E_FATURA_MUHURSUZ", 255),
        t(u"E_FATURA_GIB", 255),
        i(u"GECMISFATURA_ONAY"),
        t(u"EPOSTA", 50),
        t(u"MAIL_SSL", 50),
        t(u"SMTP_HOST", 50),
        i(u"SMTP_PORT"),
        t(u"PAROLA", 50),
        t(u"GIB_SERVISKUL", 50),
        t(u"GIB_SERVISPAROLA", 50),
        t(u"GIB_SERVISURL", 255),
        t(u"PREFIX_EARSIV_G", 5),
        t(u"PREFIX_EFATURA_G", 5),
        t(u"YETKILI_ADI", 50),
        t(u"YETKILI_SOYADI", 50),
        t(u"YETKILI_UNVAN", 50),
        t(u"IBAN", 50),
        t(u"SERINO_KULLAN", 10),
    };
}

Result<ParameterRecord> ParameterRecord::load(const QSqlDatabase &db)
{
    auto query = runSql(selectText(), {}, db);
    if (!query)
        return query.error();
    ParameterRecord record;
    // The row is added before the read, so a table with no row still gives a record that reads
    // empty text and 0.
    record.m_table.append();
    if (query->next()) {
        record.m_hasRow = true;
        const QSqlRecord row = query->record();
        for (int f = 0; f < record.m_table.fieldCount(); ++f) {
            // Columns missing from the result are left unset. Only the first row is read, and any
            // further rows are ignored.
            const int column = row.indexOf(record.m_table.fields().at(f).name);
            if (column >= 0)
                record.m_table.set(0, f, query->value(column));
        }
    }
    return record;
}

QString ParameterRecord::text(const QString &field) const
{
    // A record built in code has no row until its first value.
    return m_table.isEmpty() ? QString() : m_table.text(0, field);
}

qint64 ParameterRecord::integer(const QString &field) const
{
    // Without a row, this returns 0 and looks up no field.
    return m_table.isEmpty() ? 0 : m_table.integer(0, field);
}

void ParameterRecord::set(const QString &field, const QVariant &value)
{
    if (m_table.rowCount() == 0)
        m_table.append(); // a record built without a database has no row yet
    // A value set by hand counts as a row for require.
    m_hasRow = true;
    if (m_table.isEmpty())
        m_table.append();
    // The value passes through MemTable coercion, so it is cut and typed the same way a loaded one
    // is.
    m_table.set(0, field, value);
}

QString ParameterRecord::caption(const QString &field)
{
    static const QHash<QString, QString> captions = {
        {u"E_KULLANICIKODU"_s, u"Kullanıcı Kodu"_s},
        {u"E_KULLANICIADI"_s, u"Kullanıcı Adı"_s},
        {u"E_PAROLA"_s, u"Parola"_s},
        {u"E_FIRMA_ADI"_s, u"Firma Adı"_s},
        {u"E_ADRES"_s, u"Adres"_s},
        {u"E_VERGI_N"_s, u"Vergi No"_s},
        {u"E_VERGI_D"_s, u"Vergi Dairesi"_s},
        {u"E_POSTA_KODU"_s, u"Posta Kodu"_s},
        {u"E_ULKE"_s, u"Ülke"_s},
        {u"E_SEHIR"_s, u"Şehir"_s},
        {u"E_ILCE"_s, u"İlçe"_s},
        {u"E_SEMA"_s, u"E-Arşiv Şema"_s},
        {u"E_FATURA_SEMA"_s, u"E-Fatura Şema"_s},
        {u"E_UBL_VERSIYON"_s, u"UBL Versiyon"_s},
        {u"E_UBL_OZEL"_s, u"UBL Özel No"_s},
        {u"E_PARABIRIMI"_s, u"Para Birim Kodu"_s},
        {u"E_FATURA_MUHURSUZ"_s, u"Giden Mühürsüz"_s},
        {u"E_FIRMAMAIL"_s, u"E-Posta"_s},
        {u"EPOSTA"_s, u"E-Posta Hesabı: E-Posta Adresi"_s},
        {u"PAROLA"_s, u"E-Posta Hesabı: Parola"_s},
        {u"SMTP_HOST"_s, u"E-Posta Hesabı: SMTP Sunucusu"_s},
        {u"SMTP_PORT"_s, u"E-Posta Hesabı: SMTP Portu"_s},
        {u"MAIL_SSL"_s, u"E-Posta Hesabı: Güvenli Bağlantı"_s},
    };
    // A column without a caption falls back to its own name, so "IBAN" reads as "IBAN".
    return captions.value(field, field);
}

Status ParameterRecord::require(const QStringList &fields, const QString &forWhat) const
{
    // A non-empty purpose such as "e-Arşiv" appears as " (e-Arşiv)" in both messages.
    const QString purpose = forWhat.isEmpty() ? QString() : u" (%1)"_s.arg(forWhat);
    if (!m_hasRow)
        return makeError(
            ErrorKind::Config,
            u"Parametreler tablosunda kayıt yok. Lütfen önce Parametreler penceresinden firma ve "
            "entegratör bilgilerini kaydediniz%1."_s.arg(purpose));
    for (const QString &field : fields) {
        const int index = m_table.fieldIndex(field);
        // A name that is not in the record counts as missing. A text field counts as missing when
        // it holds only whitespace, and any other type when it is null or was never set, so a
        // stored 0 counts as present.
        const bool missing = index < 0 || (m_table.fields().at(index).type == FieldType::Text
                                               ? m_table.text(0, field).trimmed().isEmpty()
                                               : m_table.isNull(0, field));
        // Only the first missing field is reported. For fields {E_VERGI_N, E_ADRES} with E_VERGI_N
        // blank, the message names "Vergi No" (E_VERGI_N), whatever E_ADRES holds.
        if (missing)
            return makeError(
                ErrorKind::Config,
                u"Parametre eksik: \"%1\" (%2) boş%3. Lütfen Parametreler penceresinden giriniz."_s.arg(
                    caption(field), field, purpose));
    }
    return {};
}

} // namespace efatura
