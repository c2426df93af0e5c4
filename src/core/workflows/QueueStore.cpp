#include "QueueStore.h"

#include "data/Database.h"

#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace efatura::queue {

namespace {
FieldDef text(const char16_t *name, int width)
{
    return FieldDef{QString::fromUtf16(name), FieldType::Text, width};
}
FieldDef date(const char16_t *name)
{
    return FieldDef{QString::fromUtf16(name), FieldType::Date, 0};
}
FieldDef real(const char16_t *name)
{
    return FieldDef{QString::fromUtf16(name), FieldType::Real, 0};
}
} // namespace

QString efaturaKind()
{
    return u"e-Fatura"_s;
}

QString earsivKind()
{
    return u"e-Arşiv"_s;
}

QList<FieldDef> queryFields()
{
    return {FieldDef{u"SN"_s, FieldType::Integer, 0},
            date(u"TARIH"),
            date(u"OLUSTURMA_TARIH"),
            text(u"FATURA_TIPI", 15),
            text(u"BELGENO", 50),
            text(u"E_ID", 61),
            text(u"MUSTERI_NO", 30),
            text(u"MUSTERI_ADI", 255),
            text(u"VKN", 10),
            text(u"TCKN", 11),
            real(u"TOPLAM"),
            real(u"KDV"),
            real(u"GENELTOPLAM"),
            text(u"DURUM_KODU", 2),
            text(u"DURUM", 30),
            text(u"XML_ADI", 255),
            text(u"XML_YOL", 255),
            text(u"SENARYO", 30),
            text(u"FATURA_TURU", 30),
            text(u"EMAIL", 61),
            text(u"G_ETT", 61),
            text(u"SUBE_KODU", 25),
            text(u"SUBE_ADI", 50),
            text(u"PERSONEL_KODU", 50),
            text(u"PERSONEL_ADI", 50),
            text(u"VKN_ODEME", 10)};
}

QList<FieldDef> listFields()
{
    return {text(u"SECIM", 10), text(u"FATURA_TIPI", 15), date(u"TARIH"), date(u"OLUSTURMA_TARIH"),
            text(u"SENARYO", 15), text(u"BELGENO", 50), text(u"E_ID", 61), text(u"MUSTERI_NO", 30),
            text(u"MUSTERI_ADI", 255), text(u"VKN", 10), text(u"TCKN", 11), real(u"TOPLAM"), real(u"KDV"),
            real(u"GENELTOPLAM"), text(u"DURUM", 30), text(u"DURUM_KODU", 2), text(u"XMLYOL", 255),
            text(u"XML_ADI", 255), text(u"EMAIL", 61), text(u"FATURA_TURU", 30), text(u"SUBE_KODU", 25),
            text(u"SUBE_ADI", 50), text(u"PERSONEL_KODU", 25), text(u"PERSONEL_ADI", 50),
            text(u"VKN_ODEME", 10),
            // What "Kontrol Et" found: "Uygun" or why the document would be refused.
            text(u"KONTROL", 0)};
}

QList<FieldDef> workingFields()
{
    return {text(u"FATURA_TIPI", 15), date(u"TARIH"),
            date(u"OLUSTURMA_TARIH"), text(u"SENARYO", 15),
            text(u"BELGENO", 50),     text(u"E_ID", 61),
            text(u"MUSTERI_NO", 30),  text(u"MUSTERI_ADI", 255),
            text(u"VKN", 10),         text(u"TCKN", 11),
            real(u"TOPLAM"),          real(u"KDV"),
            real(u"GENELTOPLAM"),     text(u"DURUM", 30),
            text(u"DURUM_KODU", 2),   text(u"XMLYOL", 255),
            text(u"XML_ADI", 255),    text(u"EMAIL", 61),
            text(u"FATURA_TURU", 30), text(u"SUBE_KODU", 25),
            text(u"SUBE_ADI", 50),    text(u"PREFIX_BASLIK", 5),
            text(u"VKN_ODEME", 10)};
}

Result<MemTable> readQueue(const QDate &from, const QDate &to, const QSqlDatabase &db)
{
    MemTable table(queryFields());
    QString columns;
    for (const FieldDef &f : table.fields())
        columns += (columns.isEmpty() ? QString() : u","_s) + f.name;
    auto query = runSql(u"select "_s + columns +
                            u" from e_fatura where (TARIH BETWEEN :tarih1 AND :tarih2) AND DURUM_KODU='1'"
                            " ORDER BY TARIH, SN"_s,
                        {{u":tarih1"_s, from}, {u":tarih2"_s, to}}, db);
    if (!query)
        return query.error();
    const int n = table.fieldCount();
    while (query->next()) {
        const int r = table.append();
        for (int f = 0; f < n; ++f)
            table.set(r, f, query->value(f));
    }
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    return table;
}

Status markRegistered(const QStringList &invoiceNumbers, const QSqlDatabase &db)
{
    // A few statements of many bound numbers each: a long queue is marked in milliseconds.
    constexpr qsizetype chunk = 500;
    QList<QPair<QString, Binds>> statements;
    for (qsizetype start = 0; start < invoiceNumbers.size(); start += chunk) {
        const qsizetype n = std::min(chunk, invoiceNumbers.size() - start);
        QStringList names;
        Binds binds;
        for (qsizetype i = 0; i < n; ++i) {
            names.append(u":F%1"_s.arg(i));
            binds.append({names.last(), invoiceNumbers.at(start + i)});
        }
        statements.append(
            {u"UPDATE fatura_ust set E_FATURA='1' Where FATURANO IN (%1)"_s.arg(names.join(u',')), binds});
    }
    if (statements.isEmpty())
        return {};
    return runInTransaction(statements, db);
}

Status deleteQueued(const QString &eId, const QSqlDatabase &db)
{
    auto done = runSql(u"Delete from e_fatura Where E_ID=:E_ID"_s, {{u":E_ID"_s, eId}}, db);
    if (!done)
        return done.error();
    return {};
}

Result<bool> dateRefused(const QDate &date, const QSqlDatabase &db)
{
    auto query =
        runSql(u"select SN FROM e_fatura\n"
               "WHERE TARIH>:OLD_TARIH AND DURUM_KODU='4' and (DATEDIFF(TARIH, :OLD_TARIH)>7) LIMIT 1"_s,
               {{u":OLD_TARIH"_s, date}}, db);
    if (!query)
        return query.error();
    return query->next();
}

Result<std::optional<QString>> currentState(const QString &eId, const QSqlDatabase &db)
{
    auto query = runSql(u"select DURUM_KODU from e_fatura where E_ID=:E_ID"_s, {{u":E_ID"_s, eId}}, db);
    if (!query)
        return query.error();
    if (!query->next())
        return std::optional<QString>();
    return std::optional<QString>(query->value(0).toString());
}

QList<QPair<QString, Binds>> sentStatements(const SentRecord &r)
{
    return {
        {u"UPDATE e_fatura SET G_ETT=:G_ETT,DURUM_KODU='4',DURUM=:DURUM,GONDERIM_TARIH=:TARIH Where E_ID=:E_ID"_s,
         {{u":G_ETT"_s, r.envelopeId},
          {u":DURUM"_s, u"Gönderildi"_s},
          {u":TARIH"_s, r.sendDate},
          {u":E_ID"_s, r.eId}}},
        {u"UPDATE fatura_ust SET E_FATFLAG=:FLAG,E_GIB_DURUM='1',LOGO_EVRAKNO=:NO,GIB_UUID=:UUID Where E_ID=:E_ID"_s,
         {{u":FLAG"_s, r.efatura ? u"1"_s : u"0"_s},
          {u":NO"_s, r.invoiceNumber},
          {u":UUID"_s, r.uuid},
          {u":E_ID"_s, r.eId}}}};
}

Status recordSent(const SentRecord &r, const QSqlDatabase &db)
{
    return runInTransaction(sentStatements(r), db);
}

} // namespace efatura::queue
