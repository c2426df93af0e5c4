/*
 * Settles in the company database which workstation sends a queued invoice and writes what the
 * send returned. take writes a fresh UUID into an empty fatura_ust.GIB_UUID, and release empties
 * it again unless e_fatura already shows state '4'. holder and claimedInvoices read who holds
 * what, and record writes an outcome inside a transaction that is rerun on conflict. newUuid and
 * uuidTime put the claim's time into the UUID's first six bytes and read it back; serverNow gives
 * the shared clock to compare it with. recordProblem and columnWidths let a caller check an
 * outcome against GİB's number pattern and the live column widths before writing it.
 */
#include "SendClaim.h"

#include "data/Database.h"

#include <QRegularExpression>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace efatura::claim {

QString newUuid(const QDateTime &at)
{
    // Starts from a random UUID and keeps its random bytes after the timestamp, so two claims in
    // the same millisecond still differ.
    QByteArray bytes = QUuid::createUuid().toRfc4122();
    const quint64 ms = quint64(at.toMSecsSinceEpoch());
    // Writes the milliseconds big-endian into bytes 0–5, e.g. 0x019012345678 gives 01 90 12 34 56
    // 78.
    for (int i = 0; i < 6; ++i)
        bytes[i] = char((ms >> (8 * (5 - i))) & 0xFF);
    // Sets the high nibble of byte 6 to 7 (the version) and keeps its random low nibble.
    bytes[6] = char((bytes[6] & 0x0F) | 0x70);
    // Sets the top two bits of byte 8 to binary 10, the variant that uuidTime checks as value 2.
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> uuidTime(const QString &uuid)
{
    // A string that does not parse gives the null UUID, which the check below rejects.
    const QUuid parsed = QUuid::fromString(uuid.trimmed());
    // Read by hand: QUuid knows versions up to 5 only.
    const QByteArray bytes = parsed.toRfc4122();
    // Only version 7 with variant 2 passes, so a random version 4 UUID written by other software
    // yields nothing rather than a false date.
    if (parsed.isNull() || (quint8(bytes[6]) >> 4) != 7 || (quint8(bytes[8]) >> 6) != 2)
        return std::nullopt;
    quint64 ms = 0;
    // Rebuilds the 48-bit big-endian millisecond count, the inverse of the loop in newUuid.
    for (int i = 0; i < 6; ++i)
        ms = (ms << 8) | quint8(bytes[i]);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms));
}

Result<QDateTime> serverNow(const QSqlDatabase &db)
{
    // NOW(3) has millisecond precision, so the value is seconds with three decimals.
    auto q = runSql(u"SELECT UNIX_TIMESTAMP(NOW(3))"_s, {}, db);
    if (!q)
        return q.error();
    if (!q->next())
        return makeError(ErrorKind::Database, u"Veritabanı sunucusunun saati okunamadı."_s);
    // Adds 0.5 before truncating, so 1700000000.123 seconds becomes 1700000000123 ms even when the
    // double is stored slightly below .123.
    return QDateTime::fromMSecsSinceEpoch(qint64(q->value(0).toDouble() * 1000.0 + 0.5));
}

Result<Outcome> take(const QString &eId, const QString &uuid, const QSqlDatabase &db)
{
    // The WHERE clause lets the update succeed only from NULL or empty, so at most one writer
    // turns a free header into a claimed one.
    auto claimed = runSql(u"UPDATE fatura_ust SET GIB_UUID=:uuid WHERE E_ID=:eid AND "
                          "(GIB_UUID IS NULL OR GIB_UUID='')"_s,
                          {{u":uuid"_s, uuid}, {u":eid"_s, eId}}, db);
    if (!claimed) {
        // On a cluster the commit that loses certification is the workstation that does not send.
        if (isConflict(claimed.error()))
            return Outcome::Taken;
        // Any other failure goes back to the caller unchanged, as an error rather than an outcome.
        return claimed.error();
    }
    // Zero rows can mean the header is held, including by an earlier take with this same UUID, or
    // that it is absent; the count below tells which.
    if (claimed->numRowsAffected() > 0)
        return Outcome::Claimed;
    auto header = runSql(u"SELECT COUNT(*) FROM fatura_ust WHERE E_ID=:eid"_s, {{u":eid"_s, eId}}, db);
    if (!header)
        return header.error();
    // A count that cannot be read is reported as NoHeader.
    return header->next() && header->value(0).toInt() > 0 ? Outcome::Taken : Outcome::NoHeader;
}

Status release(const QString &eId, const QString &uuid, const QSqlDatabase &db)
{
    // A header that holds another UUID, or whose send is already recorded, stays as it is and the
    // call still succeeds. The E_ID is bound a second time as :eid2 for the subquery.
    auto released = runSql(u"UPDATE fatura_ust SET GIB_UUID=NULL WHERE E_ID=:eid AND GIB_UUID=:uuid AND "
                           "NOT EXISTS (SELECT 1 FROM e_fatura WHERE e_fatura.E_ID=:eid2 AND "
                           "e_fatura.DURUM_KODU='4')"_s,
                           {{u":eid"_s, eId}, {u":uuid"_s, uuid}, {u":eid2"_s, eId}}, db);
    if (!released)
        return released.error();
    return {};
}

Result<std::optional<Holder>> holder(const QString &eId, const QSqlDatabase &db)
{
    // The LEFT JOIN keeps a header that has no queue row; its NULL state reads as an empty string.
    // Descending order with LIMIT 1 makes a '4' win over a '1' when several e_fatura rows share
    // the E_ID.
    auto q = runSql(u"SELECT u.GIB_UUID, e.DURUM_KODU FROM fatura_ust u LEFT JOIN e_fatura e ON "
                    "e.E_ID=u.E_ID WHERE u.E_ID=:eid ORDER BY e.DURUM_KODU DESC LIMIT 1"_s,
                    {{u":eid"_s, eId}}, db);
    if (!q)
        return q.error();
    // No header row gives an empty optional, not an error.
    if (!q->next())
        return std::optional<Holder>();
    return std::optional<Holder>(Holder{q->value(0).toString().trimmed(), q->value(1).toString().trimmed()});
}

Result<QList<ClaimedInvoice>> claimedInvoices(const QSqlDatabase &db, const QDate &from, const QDate &to)
{
    QString sql = u"SELECT e.E_ID, e.BELGENO, e.TARIH, u.GIB_UUID FROM e_fatura e JOIN fatura_ust u ON "
                  "u.E_ID=e.E_ID WHERE e.DURUM_KODU='1' AND u.GIB_UUID IS NOT NULL AND u.GIB_UUID<>''"_s;
    Binds binds;
    // The range applies only when both dates are valid; one valid date alone lists every claimed
    // invoice.
    if (from.isValid() && to.isValid()) {
        sql += u" AND e.TARIH BETWEEN :tarih1 AND :tarih2"_s;
        binds = {{u":tarih1"_s, from}, {u":tarih2"_s, to}};
    }
    auto q = runSql(sql + u" ORDER BY e.TARIH, e.SN"_s, binds, db);
    if (!q)
        return q.error();
    QList<ClaimedInvoice> out;
    while (q->next()) {
        ClaimedInvoice c;
        c.eId = q->value(0).toString();
        c.belgeno = q->value(1).toString();
        c.invoiceDate = q->value(2).toDate();
        c.uuid = q->value(3).toString().trimmed();
        c.claimedAt = uuidTime(c.uuid);
        out.append(c);
    }
    // Checked after the loop, so a fetch that fails partway returns an error rather than a
    // shortened list.
    if (q->lastError().isValid())
        return databaseError(q->lastError());
    return out;
}

Widths columnWidths(const QSqlDatabase &db)
{
    Widths w;
    auto q =
        runSql(u"SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
               "WHERE TABLE_SCHEMA=DATABASE() AND ((TABLE_NAME='fatura_ust' AND COLUMN_NAME IN "
               "('LOGO_EVRAKNO','GIB_UUID')) OR (TABLE_NAME='e_fatura' AND COLUMN_NAME='G_ETT'))"_s,
               {}, db);
    // A failed query returns the defaults in Widths.
    if (!q)
        return w; // the schema's widths
    while (q->next()) {
        const QString column = q->value(1).toString().toUpper();
        const int width = q->value(2).toInt();
        // A NULL or non-positive length keeps the default for that column.
        if (width <= 0)
            continue;
        if (column == u"LOGO_EVRAKNO"_s)
            w.number = width;
        else if (column == u"GIB_UUID"_s)
            w.uuid = width;
        else if (column == u"G_ETT"_s)
            w.envelope = width;
    }
    return w;
}

bool isDocumentNumber(const QString &number)
{
    // Anchored and upper case only: "ABC2024000000001" (3 + 4 + 9 characters) matches, while
    // "abc2024000000001" or a 15-character number does not.
    static const QRegularExpression form(u"^[A-Z0-9]{3}20[0-9]{2}[0-9]{9}$"_s);
    return form.match(number).hasMatch();
}

std::optional<QString> recordProblem(const queue::SentRecord &r, const QString &documentUuid,
                                     const Widths &widths)
{
    // The checks run in this order and only the first failure is reported. Echoed values are cut
    // to 80 characters.
    if (r.uuid.compare(documentUuid, Qt::CaseInsensitive) != 0)
        return u"entegratörün bildirdiği ETTN (\"%1\") belgedeki ETTN değil (%2)"_s.arg(r.uuid.left(80),
                                                                                        documentUuid);
    if (r.uuid.size() > widths.uuid)
        return u"ETTN GIB_UUID sütununa sığmıyor (%1 karakter)"_s.arg(widths.uuid);
    if (r.invoiceNumber.isEmpty())
        return u"entegratör belge numarası bildirmedi"_s;
    if (r.invoiceNumber.size() > widths.number)
        return u"belge numarası \"%1\" LOGO_EVRAKNO sütununa sığmıyor (%2 karakter)"_s
            .arg(r.invoiceNumber.left(80))
            .arg(widths.number);
    if (!isDocumentNumber(r.invoiceNumber))
        return u"belge numarası \"%1\" GİB'in numara biçiminde değil (ABC2024000000001)"_s.arg(
            r.invoiceNumber.left(80));
    if (r.envelopeId.size() > widths.envelope)
        return u"zarf kimliği G_ETT sütununa sığmıyor (%1 karakter)"_s.arg(widths.envelope);
    return std::nullopt;
}

namespace {

Result<Recording> recordOnce(const queue::SentRecord &r, QSqlDatabase conn)
{
    // The header row is read for update: on one server that keeps others out until the commit; on a
    // cluster a change made elsewhere meanwhile makes the commit fail certification, and we read again.
    auto header =
        runSql(u"SELECT GIB_UUID FROM fatura_ust WHERE E_ID=:eid FOR UPDATE"_s, {{u":eid"_s, r.eId}}, conn);
    if (!header)
        return header.error();
    bool any = false;
    // Every header row for the E_ID is checked, and the increment marks that at least one was
    // read.
    for (; header->next(); any = true) {
        const QString held = header->value(0).toString().trimmed();
        if (!held.isEmpty() && held.compare(r.uuid, Qt::CaseInsensitive) != 0)
            return Recording{Recording::Kind::HeldByOther, held};
    }
    if (!any)
        return Recording{Recording::Kind::NoHeader, QString()};
    auto state =
        runSql(u"SELECT DURUM_KODU FROM e_fatura WHERE E_ID=:eid FOR UPDATE"_s, {{u":eid"_s, r.eId}}, conn);
    if (!state)
        return state.error();
    // Only the first queue row's state is looked at; a '4' there means nothing is written, and
    // record rolls back.
    if (state->next() && state->value(0).toString().trimmed() == u"4"_s)
        return Recording{Recording::Kind::AlreadyRecorded, QString()};
    // The statements run in the order queue::sentStatements gives them, and the first failure ends
    // the attempt with its error.
    for (const auto &[sql, binds] : queue::sentStatements(r)) {
        auto done = runSql(sql, binds, conn);
        if (!done)
            return done.error();
    }
    return Recording{Recording::Kind::Recorded, QString()};
}

} // namespace

Result<Recording> record(const queue::SentRecord &r, const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return makeError(ErrorKind::Database, u"Veritabanı bağlantısı açık değil."_s);
    // A copy of the handle is needed to call the non-const transaction methods.
    QSqlDatabase conn = db;
    // Each retry opens a new transaction and reads the header again from the start.
    return retryOnConflict([&]() -> Result<Recording> {
        if (!conn.transaction())
            return databaseError(conn.lastError());
        Result<Recording> done = recordOnce(r, conn);
        // Only Recorded is committed; every other kind, and any error, is rolled back.
        if (done && done->kind == Recording::Kind::Recorded) {
            if (conn.commit())
                return done;
            // A failed commit becomes the commit's database error, and that error is what
            // retryOnConflict sees.
            done = databaseError(conn.lastError());
        }
        conn.rollback();
        return done;
    });
}

} // namespace efatura::claim
