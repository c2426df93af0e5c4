/*
 * Computes the day's figures, each from its own source. Counts of queued, sent and claimed
 * invoices come from SQL on e_fatura and fatura_ust. Failed sends come from the send journal,
 * cross-checked against the queue. Incoming answers come from the integrator listing, marked
 * against gelen_uid. The last archive mark comes from the archive folder. collectDay takes the
 * database figures first; a figure that fails is recorded under its key in errors and does not
 * stop the rest. It then calls changed, awaits the service listing with incomingPending set, and
 * calls changed again. DayFigures renders that one state as JSON, Turkish lines, an exit code or a
 * notification.
 */
#include "DayFigures.h"

#include "IncomingInvoices.h"
#include "ListValues.h"
#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/Database.h"

#include <QJsonArray>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace efatura::day {

namespace {

// Values bound into an IN list a slice at a time, so that a long list never makes one huge statement.
constexpr int SliceSize = 500;

// Yields ":v0,:v1,:v2" for count 3; the names must match those bindSlice makes for the same count.
QString placeholders(int count)
{
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(u":v%1"_s.arg(i));
    return names.join(u',');
}

// Names restart at :v0 for every slice, so each slice binds against its own statement text. first
// + count must not pass the list's size.
Binds bindSlice(const QStringList &values, int first, int count)
{
    Binds binds;
    binds.reserve(count);
    for (int i = 0; i < count; ++i)
        binds.append({u":v%1"_s.arg(i), values.at(first + i)});
    return binds;
}

QJsonValue dateJson(const QDate &d)
{
    return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

// Rounds to cents, halves away from zero: 12.3456 gives 1234.56, rounded to 1235, so 12.35.
double money(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

// ---- The queue, the claims and what went out ----

bool isLate(const QDate &invoiceDate, const QDate &today)
{
    // Strictly more than IssueDays: dated 7 days ago is not late, 8 days ago is. An invalid date
    // is never late.
    return invoiceDate.isValid() && invoiceDate.daysTo(today) > IssueDays;
}

Result<QueueFigures> queueFigures(const QDate &today, const QSqlDatabase &db)
{
    // TARIH < today−7 picks the same rows isLate would: a date 8 days back is below the limit, 7
    // days back is not. On an empty queue COALESCE gives 0 and MIN/MAX give null, which becomes an
    // invalid QDate.
    auto q = runSql(u"SELECT COUNT(*), COALESCE(SUM(GENELTOPLAM), 0), COALESCE(SUM(TARIH < :limit), 0), "
                    "MIN(TARIH), MAX(TARIH) FROM e_fatura WHERE DURUM_KODU='1'"_s,
                    {{u":limit"_s, today.addDays(-IssueDays)}}, db);
    if (!q)
        return q.error();
    // An aggregate query always yields one row, so a missing row is treated as a database error.
    if (!q->next())
        return databaseError(q->lastError());
    QueueFigures f;
    f.count = q->value(0).toInt();
    f.total = money(q->value(1).toDouble());
    f.late = q->value(2).toInt();
    f.oldest = q->value(3).toDate();
    f.newest = q->value(4).toDate();
    return f;
}

Result<SentFigures> sentFigures(const QDate &today, const QSqlDatabase &db)
{
    auto q = runSql(u"SELECT COUNT(*), COALESCE(SUM(GENELTOPLAM), 0) FROM e_fatura "
                    "WHERE DURUM_KODU='4' AND GONDERIM_TARIH = :today"_s,
                    {{u":today"_s, today}}, db);
    if (!q)
        return q.error();
    if (!q->next())
        return databaseError(q->lastError());
    return SentFigures{q->value(0).toInt(), money(q->value(1).toDouble())};
}

Result<int> unresolvedCount(const QSqlDatabase &db)
{
    // The claimed, unrecorded invoices as SendClaim.h defines them.
    auto q = runSql(u"SELECT COUNT(*) FROM e_fatura e JOIN fatura_ust u ON u.E_ID=e.E_ID "
                    "WHERE e.DURUM_KODU='1' AND u.GIB_UUID IS NOT NULL AND u.GIB_UUID<>''"_s,
                    {}, db);
    if (!q)
        return q.error();
    if (!q->next())
        return databaseError(q->lastError());
    // The count of queued invoices that already carry a non-empty GIB_UUID.
    return q->value(0).toInt();
}

Result<QList<FailedSend>> failedSends(SendJournal &journal, const QSqlDatabase &db)
{
    if (const Status loaded = journal.load(); !loaded)
        return loaded.error();
    // The latest attempt of each invoice; the journal is in the order the attempts were made.
    QHash<QString, SendJournal::Attempt> latest;
    // A later attempt for the same eId overwrites the earlier one, so only the latest remains.
    for (const SendJournal::Attempt &a : journal.attempts())
        latest.insert(a.eId, a);
    QStringList candidates;
    // Hash order is arbitrary; the sort at the end sets the final order.
    for (const SendJournal::Attempt &a : std::as_const(latest))
        if (a.state == SendJournal::State::Failed)
            candidates.append(a.eId);
    QSet<QString> waiting;
    // With 1200 candidates this runs three queries, of 500, 500 and 200 values.
    for (int first = 0; first < candidates.size(); first += SliceSize) {
        const int n = std::min<int>(SliceSize, int(candidates.size()) - first);
        auto q = runSql(
            u"SELECT e.E_ID FROM e_fatura e LEFT JOIN fatura_ust u ON u.E_ID=e.E_ID "
            "WHERE e.DURUM_KODU='1' AND (u.GIB_UUID IS NULL OR u.GIB_UUID='') AND e.E_ID IN (%1)"_s.arg(
                placeholders(n)),
            bindSlice(candidates, first, n), db);
        if (!q)
            return q.error();
        while (q->next())
            waiting.insert(q->value(0).toString());
        // Checked after the rows are read, so a failure while stepping through them is not taken
        // for an empty result.
        if (q->lastError().isValid())
            return databaseError(q->lastError());
    }
    QList<FailedSend> out;
    // Candidates are unique eIds, so each invoice appears at most once.
    for (const QString &eId : std::as_const(candidates)) {
        if (!waiting.contains(eId))
            continue;
        const SendJournal::Attempt &a = latest[eId];
        out.append({a.eId, a.invoiceRef, a.invoiceDate, a.startedAt, a.error});
    }
    std::sort(out.begin(), out.end(), [](const FailedSend &a, const FailedSend &b) {
        // Newest attempt first; attempts made at the same moment go by document number.
        return a.at != b.at ? a.at > b.at : a.belgeno < b.belgeno;
    });
    return out;
}

// ---- Incoming invoices and their answers ----

Answer answerFromStatus(const QString &statusDescription)
{
    // "Kabul edildi", "Kabul Edilmiştir", "KABUL EDİLDİ"; "Reddedildi", "Red edildi", "Ret edilmiştir".
    const QString s = QLocale(QLocale::Turkish).toLower(statusDescription.simplified());
    // "Kabul edilmedi", "Reddedilemedi": the answer did not go through.
    if (s.contains(u"edilmedi"_s) || s.contains(u"edilemedi"_s))
        return Answer::None;
    // The negative forms are tested first because "kabul edilmedi" also contains "kabul edil"; in
    // the other order it would read as accepted.
    if (s.contains(u"kabul edil"_s) || s == u"kabul"_s)
        return Answer::Accepted;
    // Bare "red" or "ret" must match exactly, so longer words that merely contain them are not
    // taken as a rejection.
    if (s.contains(u"reddedil"_s) || s.contains(u"red edil"_s) || s.contains(u"ret edil"_s) ||
        s == u"red"_s || s == u"ret"_s)
        return Answer::Rejected;
    return Answer::None;
}

bool takesAnswer(const QString &profileId)
{
    // Blanks around the profile and letter case are ignored.
    return profileId.trimmed().compare(u"TICARIFATURA"_s, Qt::CaseInsensitive) == 0;
}

QDate receivedDate(const QDateTime &created, const QDateTime &issued)
{
    return created.isValid() ? created.date() : issued.date();
}

int daysLeft(const QDate &received, const QDate &today)
{
    // Received 10 days before today gives 8 − 10 = −2; received today gives 8.
    return int(ObjectionDays - received.daysTo(today));
}

QString answerText(Answer answer)
{
    switch (answer) {
    case Answer::Accepted:
        return u"Kabul edildi"_s;
    case Answer::Rejected:
        return u"Reddedildi"_s;
    case Answer::None:
        break;
    }
    return u"Bekliyor"_s;
}

// The UIDs are sent as given and the stored values are matched as the database compares them. The
// returned set is trimmed and upper-cased so callers can look them up that way.
Result<QSet<QString>> acceptedHere(const QStringList &uids, const QSqlDatabase &db)
{
    QSet<QString> out;
    for (int first = 0; first < uids.size(); first += SliceSize) {
        const int n = std::min<int>(SliceSize, int(uids.size()) - first);
        auto q = runSql(u"SELECT GELEN_UID FROM gelen_uid WHERE GELEN_UID IN (%1)"_s.arg(placeholders(n)),
                        bindSlice(uids, first, n), db);
        if (!q)
            return q.error();
        while (q->next())
            out.insert(q->value(0).toString().trimmed().toUpper());
        if (q->lastError().isValid())
            return databaseError(q->lastError());
    }
    return out;
}

void markAnswers(MemTable &t, const QSet<QString> &accepted, const QDate &today)
{
    const int fProfile = t.fieldIndex(u"SENARYO"_s);
    const int fStatus = t.fieldIndex(u"STATUS"_s);
    const int fUid = t.fieldIndex(u"UID"_s);
    const int fReceived = t.fieldIndex(u"ALINMA_TARIHI"_s);
    const int fAnswer = t.fieldIndex(u"CEVAP"_s);
    const int fLeft = t.fieldIndex(u"KALAN_GUN"_s);
    for (int r = 0; r < t.rowCount(); ++r) {
        // Both fields are cleared first, so a table marked again keeps no stale values and
        // non-commercial rows stay empty.
        t.set(r, fAnswer, QVariant());
        t.set(r, fLeft, QVariant());
        if (!takesAnswer(t.value(r, fProfile).toString()))
            continue;
        Answer answer = answerFromStatus(t.value(r, fStatus).toString());
        // Acceptance recorded here wins over the status text, even over a rejection.
        if (accepted.contains(t.value(r, fUid).toString().trimmed().toUpper()))
            answer = Answer::Accepted;
        t.set(r, fAnswer, answerText(answer));
        const QDate received = t.value(r, fReceived).toDate();
        // KALAN_GUN is set only for a waiting row with a valid received date.
        if (answer == Answer::None && received.isValid())
            t.set(r, fLeft, daysLeft(received, today));
    }
}

Status markAnswers(MemTable &t, const QDate &today, const QSqlDatabase &db)
{
    QStringList uids;
    uids.reserve(t.rowCount());
    const int fProfile = t.fieldIndex(u"SENARYO"_s);
    const int fUid = t.fieldIndex(u"UID"_s);
    for (int r = 0; r < t.rowCount(); ++r)
        if (takesAnswer(t.value(r, fProfile).toString()))
            uids.append(t.value(r, fUid).toString().trimmed());
    auto accepted = acceptedHere(uids, db);
    if (!accepted)
        return accepted.error();
    markAnswers(t, accepted.value(), today);
    return {};
}

IncomingFigures incomingFigures(const MemTable &t, const QDate &today)
{
    IncomingFigures f;
    const int fAnswer = t.fieldIndex(u"CEVAP"_s);
    const int fLeft = t.fieldIndex(u"KALAN_GUN"_s);
    const int fReceived = t.fieldIndex(u"ALINMA_TARIHI"_s);
    const QString waiting = answerText(Answer::None);
    for (int r = 0; r < t.rowCount(); ++r) {
        // Rows are recognised by the waiting text markAnswers wrote, so the table must be marked
        // first.
        if (t.value(r, fAnswer).toString() != waiting)
            continue;
        const QDate received = t.value(r, fReceived).toDate();
        // Waiting rows received more than IncomingDays days ago are left out of every count.
        if (!received.isValid() || received.daysTo(today) > IncomingDays)
            continue;
        ++f.toAnswer;
        const int left = t.value(r, fLeft).toInt();
        // A row reaching here has a valid received date, so markAnswers filled KALAN_GUN for it.
        if (left < 0) {
            ++f.overdue;
            continue;
        }
        const QDate deadline = received.addDays(ObjectionDays);
        // Among rows not overdue, left ≥ 0 means the deadline is today or later. The earliest such
        // deadline is kept together with that row's number, party and UID.
        if (!f.nextDeadline.isValid() || deadline < f.nextDeadline) {
            f.nextDeadline = deadline;
            f.nextInvoice = t.text(r, u"BELGENO"_s);
            f.nextParty = t.text(r, u"Partyname"_s);
            f.nextUid = t.text(r, u"UID"_s);
        }
    }
    return f;
}

QCoro::Task<Result<MemTable>> recentIncoming(integrator::TicketCache cache, QDate today, QSqlDatabase db)
{
    // A document may reach the firm some days after its issue date; the list goes by issue date.
    auto listing = co_await listIncoming(cache, today.addDays(-(IncomingDays + IssueDays)), today, QString());
    if (!listing)
        co_return listing.error();
    // The service answered but did not list; that becomes an error through listRefused.
    if (!listing->listed)
        co_return listRefused(listing.value(), u"gelen"_s);
    MemTable t = std::move(listing.value().table);
    if (const Status marked = markAnswers(t, today, db); !marked)
        co_return marked.error();
    co_return t;
}

// ---- The whole day ----

bool DayFigures::needsAttention() const
{
    // Failed sends and missing figures do not count here.
    return (queue && queue->late > 0) || (unresolved && *unresolved > 0) ||
           (incoming && incoming->overdue > 0);
}

int DayFigures::exitCode() const
{
    if (needsAttention())
        return 1;
    // Attention wins: the result is 1 even when some figure is also missing.
    return complete() ? 0 : 2;
}

QJsonObject DayFigures::toJson() const
{
    // A figure not had is written as null. "failed" is left out altogether when absent, and
    // "errors" only appears when something is in it.
    QJsonObject o{{u"date"_s, dateJson(date)}};
    if (queue)
        o.insert(u"queue"_s, QJsonObject{{u"count"_s, queue->count},
                                         {u"total"_s, queue->total},
                                         {u"late"_s, queue->late},
                                         {u"oldest"_s, dateJson(queue->oldest)}});
    else
        o.insert(u"queue"_s, QJsonValue::Null);
    o.insert(u"unresolved"_s, unresolved ? QJsonValue(*unresolved) : QJsonValue(QJsonValue::Null));
    if (incoming)
        o.insert(u"incoming"_s, QJsonObject{{u"toAnswer"_s, incoming->toAnswer},
                                            {u"overdue"_s, incoming->overdue},
                                            {u"nextDeadline"_s, dateJson(incoming->nextDeadline)},
                                            {u"nextInvoice"_s, incoming->nextDeadline.isValid()
                                                                   ? QJsonValue(incoming->nextInvoice)
                                                                   : QJsonValue(QJsonValue::Null)}});
    else
        o.insert(u"incoming"_s, QJsonValue::Null);
    if (sent)
        o.insert(u"sent"_s, QJsonObject{{u"today"_s, sent->count}, {u"total"_s, sent->total}});
    else
        o.insert(u"sent"_s, QJsonValue::Null);
    if (failed) {
        QJsonArray a;
        for (const FailedSend &f : *failed)
            a.append(QJsonObject{{u"belgeno"_s, f.belgeno},
                                 {u"eId"_s, f.eId},
                                 {u"date"_s, dateJson(f.invoiceDate)},
                                 {u"at"_s, f.at.isValid() ? QJsonValue(f.at.toString(Qt::ISODate))
                                                          : QJsonValue(QJsonValue::Null)},
                                 {u"reason"_s, f.reason}});
        o.insert(u"failed"_s, a);
    }
    o.insert(u"archive"_s, QJsonObject{{u"lastComplete"_s, lastArchive ? dateJson(lastArchive->to)
                                                                       : QJsonValue(QJsonValue::Null)}});
    if (!errors.isEmpty()) {
        QJsonObject e;
        for (auto it = errors.cbegin(); it != errors.cend(); ++it)
            e.insert(it.key(), it.value());
        o.insert(u"errors"_s, e);
    }
    return o;
}

namespace {

QString missing(const DayFigures &d, const QString &key)
{
    // A key with no recorded error gets the fallback text. This happens for incoming when
    // withIncoming was false.
    return u"alınamadı: "_s + d.errors.value(key, u"bilinmiyor"_s);
}

} // namespace

QStringList DayFigures::lines() const
{
    QStringList out;
    out << u"Tarih: %1"_s.arg(formatDate(date));
    if (queue) {
        QString line = u"Gönderilecek: %1 fatura, %2 TL"_s.arg(queue->count).arg(formatAmount(queue->total));
        if (queue->late > 0)
            line += u"; %1 tanesi %2 günü geçti"_s.arg(queue->late).arg(IssueDays);
        if (queue->oldest.isValid())
            line += u" (en eskisi %1)"_s.arg(formatDate(queue->oldest));
        out << line;
    } else {
        out << u"Gönderilecek: "_s + missing(*this, u"queue"_s);
    }
    out << (unresolved ? u"Sonucu bekleyen gönderim: %1"_s.arg(*unresolved)
                       : u"Sonucu bekleyen gönderim: "_s + missing(*this, u"unresolved"_s));
    if (failed) {
        out << u"Son gönderimlerde gönderilemeyen: %1"_s.arg(failed->size());
        for (const FailedSend &f : *failed)
            out << u"  %1: %2"_s.arg(f.belgeno, f.reason);
    } else if (errors.contains(u"failed"_s)) {
        out << u"Gönderilemeyenler: "_s + missing(*this, u"failed"_s);
    }
    if (incoming) {
        QString line = u"Cevap bekleyen ticari fatura: %1"_s.arg(incoming->toAnswer);
        if (incoming->overdue > 0)
            line += u" (%1 tanesinin %2 günlük süresi geçti, kabul edilmiş sayılır)"_s.arg(incoming->overdue)
                        .arg(ObjectionDays);
        out << line;
        if (incoming->nextDeadline.isValid())
            out << u"  En yakın son gün %1: %2 %3"_s
                       .arg(formatDate(incoming->nextDeadline), incoming->nextInvoice, incoming->nextParty)
                       .trimmed();
    } else if (incomingPending) {
        out << u"Cevap bekleyen ticari fatura: entegratörden bekleniyor"_s;
    } else {
        out << u"Cevap bekleyen ticari fatura: "_s + missing(*this, u"incoming"_s);
    }
    out << (sent ? u"Bugün gönderilen: %1 fatura, %2 TL"_s.arg(sent->count).arg(formatAmount(sent->total))
                 : u"Bugün gönderilen: "_s + missing(*this, u"sent"_s));
    out << (lastArchive ? u"Son tam arşiv: %1"_s.arg(formatDate(lastArchive->to)) : u"Son tam arşiv: yok"_s);
    return out;
}

std::optional<QPair<QString, QString>> DayFigures::notification() const
{
    QStringList body;
    if (queue && queue->count > 0) {
        QString line = u"%1 fatura gönderilmeyi bekliyor"_s.arg(queue->count);
        if (queue->late > 0)
            line += u", %1 tanesi %2 günü geçti"_s.arg(queue->late).arg(IssueDays);
        body << line + u'.';
    }
    if (unresolved && *unresolved > 0)
        body << u"%1 gönderimin sonucu bekleniyor."_s.arg(*unresolved);
    if (failed && !failed->isEmpty())
        body << u"%1 fatura gönderilemedi."_s.arg(failed->size());
    if (incoming && incoming->overdue > 0)
        body << u"%1 gelen faturanın cevap süresi geçti."_s.arg(incoming->overdue);
    // Only one error is mentioned: the first by key, since QMap iterates in key order.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        body << u"Bazı bilgiler alınamadı: %1"_s.arg(it.value());
        break;
    }
    // Nothing to report means no notification at all.
    if (body.isEmpty())
        return std::nullopt;
    return QPair<QString, QString>{u"E-Fatura: yapılacak işler var"_s, body.join(u'\n')};
}

QCoro::Task<DayFigures> collectDay(DayRequest request)
{
    DayFigures d;
    d.date = request.today.isValid() ? request.today : Clock::today();
    // Captures d by reference, so each call shows the figures gathered so far.
    const auto changed = [&] {
        if (request.changed)
            request.changed(d);
    };
    // Each database figure is tried on its own; one failure does not skip the others.
    if (auto q = queueFigures(d.date, request.db))
        d.queue = q.value();
    else
        d.errors.insert(u"queue"_s, q.error().fullText());
    if (auto u = unresolvedCount(request.db))
        d.unresolved = u.value();
    else
        d.errors.insert(u"unresolved"_s, u.error().fullText());
    if (request.journal) {
        if (auto f = failedSends(*request.journal, request.db))
            d.failed = f.value();
        else
            d.errors.insert(u"failed"_s, f.error().fullText());
    }
    if (auto s = sentFigures(d.date, request.db))
        d.sent = s.value();
    else
        d.errors.insert(u"sent"_s, s.error().fullText());
    if (!request.archiveFolder.isEmpty())
        d.lastArchive = ArchiveStore::lastComplete(request.archiveFolder);
    if (!request.withIncoming) {
        changed();
        co_return d;
    }
    // Set before changed so the listener can show the "waiting for the integrator" line while the
    // listing runs.
    d.incomingPending = true;
    changed();
    auto incoming = co_await recentIncoming(request.tickets, d.date, request.db);
    // Cleared whether the listing succeeded or failed, so complete() depends only on errors
    // afterwards.
    d.incomingPending = false;
    if (incoming)
        d.incoming = incomingFigures(incoming.value(), d.date);
    else
        d.errors.insert(u"incoming"_s, incoming.error().fullText());
    changed();
    co_return d;
}

} // namespace efatura::day
