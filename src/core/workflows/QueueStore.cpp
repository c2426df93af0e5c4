/*
 * Reads and writes the queue table e_fatura and the header table fatura_ust with bound statements.
 * A single field table drives the columns of the queue query, the queue list and the working list,
 * so all three follow one order. readQueue loads values by position in that order. markRegistered
 * and recordSent run their statements in one transaction each.
 */
#include "QueueStore.h"

#include "data/Database.h"

#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace efatura::queue {

namespace {

// Every field of the queue's three lists, once: its type and its width in the queue query (every column
// of e_fatura the workflow reads), in `hafizaliste` and in `hafizagidecek`; Absent where the list has no
// such field. Each list keeps the order of this table.
constexpr int Absent = -1;

// One field and its width in each of the three lists, Absent where that list lacks it.
struct QueueField {
    const char16_t *name;
    FieldType type;
    int query;
    int list;
    int working;
};

constexpr FieldType Text = FieldType::Text;
constexpr FieldType Date = FieldType::Date;
constexpr FieldType Real = FieldType::Real;

constexpr QueueField queueFields[] = {
    {u"SN", FieldType::Integer, 0, Absent, Absent},
    {u"SECIM", Text, Absent, 10, Absent}, // the selection mark, "True" or "False"
    {u"FATURA_TIPI", Text, 15, 15, 15},
    {u"TARIH", Date, 0, 0, 0},
    {u"OLUSTURMA_TARIH", Date, 0, 0, 0},
    {u"SENARYO", Text, 30, 15, 15},
    {u"BELGENO", Text, 50, 50, 50},
    {u"E_ID", Text, 61, 61, 61},
    {u"MUSTERI_NO", Text, 30, 30, 30},
    {u"MUSTERI_ADI", Text, 255, 255, 255},
    {u"VKN", Text, 10, 10, 10},
    {u"TCKN", Text, 11, 11, 11},
    {u"TOPLAM", Real, 0, 0, 0},
    {u"KDV", Real, 0, 0, 0},
    {u"GENELTOPLAM", Real, 0, 0, 0},
    {u"DURUM", Text, 30, 30, 30},
    {u"DURUM_KODU", Text, 2, 2, 2},
    {u"XML_YOL", Text, 255, Absent, Absent},
    {u"XMLYOL", Text, Absent, 255, 255}, // the lists' name for XML_YOL
    {u"XML_ADI", Text, 255, 255, 255},
    {u"EMAIL", Text, 61, 61, 61},
    {u"FATURA_TURU", Text, 30, 30, 30},
    {u"G_ETT", Text, 61, Absent, Absent},
    {u"SUBE_KODU", Text, 25, 25, 25},
    {u"SUBE_ADI", Text, 50, 50, 50},
    {u"PERSONEL_KODU", Text, 50, 25, Absent},
    {u"PERSONEL_ADI", Text, 50, 50, Absent},
    {u"PREFIX_BASLIK", Text, Absent, Absent, 5},
    {u"VKN_ODEME", Text, 10, 10, 10},
    {u"KONTROL", Text, Absent, 0, Absent}, // what "Kontrol Et" found: "Uygun" or why it would be refused
};

// width points at one of the three width members, so one loop yields any list. With
// &QueueField::working, SN, SECIM, XML_YOL, G_ETT, PERSONEL_KODU, PERSONEL_ADI and KONTROL are
// left out and PREFIX_BASLIK is kept.
QList<FieldDef> fieldsOf(int QueueField::*width)
{
    QList<FieldDef> fields;
    for (const QueueField &f : queueFields)
        if (f.*width != Absent)
            fields.append(FieldDef{QString::fromUtf16(f.name), f.type, f.*width});
    return fields;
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
    return fieldsOf(&QueueField::query);
}

QList<FieldDef> listFields()
{
    return fieldsOf(&QueueField::list);
}

QList<FieldDef> workingFields()
{
    return fieldsOf(&QueueField::working);
}

Result<MemTable> readQueue(const QDate &from, const QDate &to, const QSqlDatabase &db)
{
    // The select names its columns in queryFields() order, so query value f lands in table field
    // f; the table and the select must share that order.
    MemTable table(queryFields());
    QString columns;
    // Comma-separated names with no leading comma.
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
    // An error raised while stepping through rows is checked after the loop, so a read that
    // stopped midway is an error rather than a short table.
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
    // An empty list writes nothing and succeeds without a transaction.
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
    // Only existence matters: LIMIT 1 finds any sent row (DURUM_KODU '4') dated more than 7 days
    // after date, and next() returning true is the answer.
    auto query =
        runSql(u"select SN FROM e_fatura\n"
               "WHERE TARIH>:OLD_TARIH AND DURUM_KODU='4' and (DATEDIFF(TARIH, :OLD_TARIH)>7) LIMIT 1"_s,
               {{u":OLD_TARIH"_s, date}}, db);
    if (!query)
        return query.error();
    return query->next();
}

// Three outcomes: the query's error, an empty optional when no row has the E_ID, or the first
// matching row's DURUM_KODU as text.
Result<std::optional<QString>> currentState(const QString &eId, const QSqlDatabase &db)
{
    auto query = runSql(u"select DURUM_KODU from e_fatura where E_ID=:E_ID"_s, {{u":E_ID"_s, eId}}, db);
    if (!query)
        return query.error();
    if (!query->next())
        return std::optional<QString>();
    return std::optional<QString>(query->value(0).toString());
}

// Both updates are matched by E_ID. The queue row gets state '4', the envelope id and the send
// date, and the header gets E_FATFLAG from efatura, E_GIB_DURUM '1', the document number and the
// UUID.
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

// Runs both updates in one transaction, so the queue row and the header are committed together or
// not at all.
Status recordSent(const SentRecord &r, const QSqlDatabase &db)
{
    return runInTransaction(sentStatements(r), db);
}

} // namespace efatura::queue
