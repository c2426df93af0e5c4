/*
 * Settles sends whose outcome is unknown by reading the integrator's e-Fatura and e-Arşiv sent
 * lists. `sentDocuments` fetches both lists over a day range, splitting ranges refused as too
 * large, and keys the entries by upper-case UUID. `resolveClaims` merges the claims' day ranges so
 * each stretch is fetched once. It then records each claim found there, releases one long unfound,
 * or leaves it unresolved, and marks the matching journal attempts. `reconcileSends` first replays
 * the journal, then resolves the claimed invoices together with the attempts only the journal
 * knows.
 */
#include "SendResolution.h"

#include "RangeListing.h"
#include "SentInvoices.h"
#include "common/Clock.h"
#include "settings/SendTimes.h"

#include <QLocale>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::IntegrationClient;
using integrator::InvoicePackResult;

// The outer loop runs over the options, so the option order wins over the key order: options
// [EnvelopeId=A, InstanceIdentifier=B] give A. Keys are trimmed and compared case-insensitively,
// and an option with a blank value is passed over.
QString envelopeOf(const integrator::InvoiceInfoResult &entry)
{
    static const QStringList keys{u"InstanceIdentifier"_s, u"EnvelopeIdentifier"_s, u"EnvelopeId"_s,
                                  u"EnvelopeUUID"_s};
    for (const integrator::InvoiceOption &o : entry.Options)
        for (const QString &key : keys)
            if (o.Key.trimmed().compare(key, Qt::CaseInsensitive) == 0 && !o.Value.trimmed().isEmpty())
                return o.Value.trimmed();
    return QString();
}

// A description counts as a duplicate refusal only when one lower-cased form holds both a word
// from `taken` and a word from `what`. For example, "Bu UUID daha önce kullanılmış" matches "uuid"
// and "daha önce". Turkish lower-casing turns "UUID" into "uuıd", which is why that spelling is
// listed.
bool refusedAsDuplicate(const QString &description)
{
    // Integrators word it their own way; the Turkish lower case keeps "İ" and "I" apart.
    const QStringList forms{description.toLower(), QLocale(QLocale::Turkish).toLower(description)};
    static const QStringList taken{u"daha önce"_s, u"önceden"_s,     u"zaten"_s,
                                   u"mükerrer"_s,  u"kullanılmış"_s, u"mevcut"_s,
                                   u"already"_s,   u"duplicate"_s,   u"exists"_s};
    static const QStringList what{u"ettn"_s,      u"uuid"_s,     u"uuıd"_s,  u"numara"_s,
                                  u"fatura no"_s, u"belge no"_s, u"number"_s};
    const auto any = [](const QString &text, const QStringList &words) {
        for (const QString &w : words)
            if (text.contains(w))
                return true;
        return false;
    };
    for (const QString &text : forms)
        if (any(text, taken) && any(text, what))
            return true;
    return false;
}

namespace {

// The e-Fatura list is asked with the corporate code from the ticket's credentials; the e-Arşiv
// list needs only the date bounds.
QCoro::Task<Result<InvoicePackResult>> sentList(integrator::TicketCache tickets, bool efatura,
                                                QDateTime start, QDateTime end)
{
    const QString code = tickets.credentials().CorporateCode;
    // Lambdas are named before a co_await: GCC 12 destroys the captures of a lambda temporary inside a
    // co_await expression twice.
    if (efatura) {
        const auto sent = [code, start, end](const IntegrationClient &c, const QString &t) {
            return c.GetAvailableSentInvoicesByDate(t, code, start, end);
        };
        co_return co_await tickets.run(sent);
    }
    const auto archived = [start, end](const IntegrationClient &c, const QString &t) {
        return c.GetEArchiveInvoicesByDate(t, start, end);
    };
    co_return co_await tickets.run(archived);
}

// Both ends are included: first == last is a single day.
struct Range {
    QDate first;
    QDate last;
};

} // namespace

// Both kinds share one hash keyed by trimmed, upper-cased UUID. Because e-Arşiv is fetched second,
// its entry replaces an e-Fatura entry with the same key.
QCoro::Task<Result<QHash<QString, SentEntry>>> sentDocuments(integrator::TicketCache tickets, QDate first,
                                                             QDate last)
{
    QHash<QString, SentEntry> found;
    for (const bool efatura : {true, false}) {
        // An answer refused as too large is asked for again as two halves of its days, down to one day,
        // as the listing pages do.
        QList<Range> todo{{first, last}};
        // Halves are prepended in reverse, so the days are still asked in order and the left half
        // comes first.
        while (!todo.isEmpty()) {
            const Range part = todo.takeFirst();
            Result<InvoicePackResult> list =
                co_await sentList(tickets, efatura, sentRangeStart(part.first), sentRangeEnd(part.last));
            if (!list && integrator::isAnswerTooLarge(list.error())) {
                // A single day still too large fails the whole call; whatever was gathered so far
                // is dropped.
                if (part.first >= part.last)
                    co_return makeError(
                        ErrorKind::Network,
                        dayTooLarge(part.first, efatura ? u"e-Fatura gönderilen"_s : u"e-Arşiv gönderilen"_s,
                                    tickets.client().config().maxAnswerBytes),
                        list.error().detail, list.error().code);
                // Example: days 1..10 give middle = 1 + 9/2 = day 5, so [1..5] and then [6..10]
                // are asked.
                const QDate middle = part.first.addDays(part.first.daysTo(part.last) / 2);
                todo.prepend({middle.addDays(1), part.last});
                todo.prepend({part.first, middle});
                continue;
            }
            // Any other error, or an unsuccessful answer below, also ends the whole call with no
            // partial result.
            if (!list)
                co_return list.error();
            if (!list->successful())
                co_return makeError(
                    ErrorKind::Service,
                    u"Entegratörün %1 gönderilen faturalar listesi alınamadı: %2"_s.arg(
                        efatura ? u"e-Fatura"_s : u"e-Arşiv"_s, list->ServiceResultDescription),
                    list->ServiceResultDescription, list->ErrorCode);
            for (const integrator::InvoiceInfoResult &entry : std::as_const(list->Invoices))
                found.insert(entry.UUID.trimmed().toUpper(), SentEntry{efatura, entry});
        }
    }
    co_return found;
}

// The envelope shows "listede yok" when `envelopeOf` found none in the entry.
QString Resolution::line() const
{
    const QString no = u"Fatura No : "_s + invoice.belgeno;
    switch (kind) {
    case Kind::Recorded:
        return u"%1 entegratörün gönderilen faturalar listesinde bulundu ve kaydedildi (Belge No: %2, ETTN: "
               u"%3, "
               "Zarf: %4)."_s.arg(no, record.invoiceNumber, record.uuid,
                                  record.envelopeId.isEmpty() ? u"listede yok"_s : record.envelopeId);
    case Kind::Released:
        return u"%1 entegratöre ulaşmamış: ETTN %2 gönderilen faturalar listesinde yok. Fatura yeniden "
               "gönderilebilir."_s.arg(no, invoice.uuid);
    case Kind::Unresolved:
        return u"%1 gönderiminin sonucu belli değil (ETTN %2): %3. Sonuç belli olana kadar tekrar "
               "gönderilmeyecek."_s.arg(no, invoice.uuid, reason);
    }
    return QString();
}

// Journal attempts are only looked at when `options.journal` is set. Results come back in the same
// order as `claims`, one per claim.
QCoro::Task<QList<Resolution>> resolveClaims(QList<claim::ClaimedInvoice> claims,
                                             integrator::TicketCache tickets, QSqlDatabase db,
                                             ResolveOptions options)
{
    QList<Resolution> out;
    // With no claims, nothing is fetched and no database time is read.
    if (claims.isEmpty())
        co_return out;
    // The database clock is preferred, so ages compare with the claim times it stamped; the local
    // clock is the fallback.
    const Result<QDateTime> serverTime = claim::serverNow(db);
    const QDateTime now = serverTime ? serverTime.value() : Clock::now();
    const claim::Widths widths = claim::columnWidths(db);
    // Whatever this workstation is set to, another may still be sending until the floor has passed.
    const int releaseAfter = std::max(options.releaseUnfoundS, sendtimes::MinReleaseUnfoundS);

    // Each claim's days: from its invoice date or claim day, whichever is first, to today; a day more on
    // each side for lists that go by another clock. Overlapping ranges are asked once.
    QList<Range> ranges;
    // `own` keeps each claim's range at its index, so the merged range that covers a claim can be
    // found afterwards.
    QList<Range> own;
    for (const claim::ClaimedInvoice &c : claims) {
        QDate first = now.date();
        if (c.invoiceDate.isValid())
            first = std::min(first, c.invoiceDate);
        if (c.claimedAt)
            first = std::min(first, c.claimedAt->date());
        // Example: an invoice dated three days ago and claimed today gives the range from four
        // days ago to tomorrow.
        own.append({first.addDays(-1), now.date().addDays(1)});
    }
    ranges = own;
    // Sorting by start lets one pass merge them.
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.first < b.first; });
    QList<Range> merged;
    for (const Range &r : std::as_const(ranges)) {
        // A range starting within the last merged one, or on the day after it, extends it: [1..5]
        // and [6..9] become [1..9].
        if (!merged.isEmpty() && r.first <= merged.last().last.addDays(1))
            merged.last().last = std::max(merged.last().last, r.last);
        else
            merged.append(r);
    }
    // `lists` runs parallel to `merged`; a failed fetch is kept per range, so only the claims in
    // that range are left unresolved.
    QList<Result<QHash<QString, SentEntry>>> lists;
    for (const Range &r : std::as_const(merged))
        lists.append(co_await sentDocuments(tickets, r.first, r.last));

    for (qsizetype i = 0; i < claims.size(); ++i) {
        Resolution res;
        res.invoice = claims.at(i);
        const claim::ClaimedInvoice &c = res.invoice;
        qsizetype which = 0;
        // Finds the merged range holding the claim's start, where its whole own range lies. The
        // loop falls back to the last index if none matched.
        while (which + 1 < merged.size() &&
               !(merged.at(which).first <= own.at(i).first && own.at(i).first <= merged.at(which).last))
            ++which;
        const Result<QHash<QString, SentEntry>> &list = lists.at(which);
        // Attempts are matched by claim UUID without regard to case.
        const auto journalled = [&](SendJournal::State state) {
            if (!options.journal)
                return false;
            for (const SendJournal::Attempt &a : options.journal->attempts())
                if (a.id.compare(c.uuid, Qt::CaseInsensitive) == 0 && a.state == state)
                    return true;
            return false;
        };
        // Only Started or Sent attempts are moved to recorded or abandoned; failures to write the
        // journal are ignored here.
        const auto mark = [&](bool recorded) {
            if (!options.journal)
                return;
            for (const SendJournal::Attempt &a : options.journal->attempts())
                if (a.id.compare(c.uuid, Qt::CaseInsensitive) == 0 &&
                    (a.state == SendJournal::State::Started || a.state == SendJournal::State::Sent))
                    (void)(recorded ? options.journal->recorded(a.id) : options.journal->abandoned(a.id));
        };

        // The lists could not be read, so the claim stays unresolved with that error as the
        // reason.
        if (!list) {
            res.reason = u"entegratörün listesine bakılamadı (%1)"_s.arg(list.error().fullText());
            out.append(res);
            continue;
        }
        // Upper-cased to match the keys `sentDocuments` built.
        const auto entry = list->constFind(c.uuid.toUpper());
        if (entry != list->cend()) {
            const integrator::InvoiceInfoResult &info = entry->info;
            queue::SentRecord record;
            record.eId = c.eId;
            record.efatura = entry->efatura;
            record.envelopeId = envelopeOf(info);
            record.invoiceNumber = info.InvoiceId.trimmed();
            // The claim's own UUID is written, not the list's.
            record.uuid = c.uuid;
            // The send date is the list's creation date, else the claim's day, else today by the
            // chosen clock.
            record.sendDate = info.Createdate.isValid() ? info.Createdate.date()
                              : c.claimedAt             ? c.claimedAt->date()
                                                        : now.date();
            res.record = record;
            // The values are checked against the column widths before anything is written; a
            // problem leaves the claim unresolved.
            if (const auto problem = claim::recordProblem(record, c.uuid, widths)) {
                res.reason = u"entegratörde bulundu ancak kaydedilmedi: %1"_s.arg(*problem);
                out.append(res);
                continue;
            }
            // Only a write that is neither an error, HeldByOther nor NoHeader counts as recorded
            // and marks the journal.
            const Result<claim::Recording> written = claim::record(record, db);
            if (!written) {
                res.reason = u"entegratörde bulundu ancak veritabanına yazılamadı (%1)"_s.arg(
                    written.error().fullText());
            } else if (written->kind == claim::Recording::Kind::HeldByOther) {
                res.reason = u"entegratörde bulundu ancak fatura veritabanında başka bir ETTN (%1) ile "
                             "tutuluyor; elle kontrol ediniz"_s.arg(written->otherUuid);
            } else if (written->kind == claim::Recording::Kind::NoHeader) {
                res.reason = u"entegratörde bulundu ancak fatura başlığı (fatura_ust) yok"_s;
            } else {
                res.kind = Resolution::Kind::Recorded;
                mark(true);
            }
            out.append(res);
            continue;
        }

        // Not in the lists.
        if (journalled(SendJournal::State::Sent)) {
            // An attempt the journal says the integrator took is never released for being missing
            // from the lists.
            res.reason = u"entegratör faturayı aldığını bildirmişti ama listesinde görünmüyor"_s;
            out.append(res);
            continue;
        }
        // A claim with no time counts as infinitely old, so an unfound one is released at once.
        const qint64 age = c.claimedAt ? c.claimedAt->secsTo(now) : std::numeric_limits<qint64>::max();
        // With `refusedNow` the wait is skipped: a refusal just now means not found is final.
        if (!options.refusedNow && age < releaseAfter) {
            // Minutes left are rounded up, with at least one: releaseAfter 900 and age 100 give
            // (800 + 59) / 60 = 14.
            const qint64 left = std::max<qint64>(1, (releaseAfter - age + 59) / 60);
            // A claim this user's journal does not know is most likely another workstation's send under way.
            const bool own = journalled(SendJournal::State::Started);
            res.reason =
                u"%1entegratörün listesinde henüz yok; %2 dakika içinde de görünmezse fatura yeniden "
                "gönderilebilecek"_s
                    .arg(own ? QString() : u"başka bir iş istasyonunca gönderiliyor olabilir, "_s)
                    .arg(left);
            out.append(res);
            continue;
        }
        // The release names both E_ID and UUID; if it fails, the claim stays unresolved.
        if (const Status released = claim::release(c.eId, c.uuid, db); !released) {
            res.reason = u"entegratörde yok ancak veritabanında serbest bırakılamadı (%1)"_s.arg(
                released.error().fullText());
            out.append(res);
            continue;
        }
        // Released attempts in the journal are marked abandoned.
        res.kind = Resolution::Kind::Released;
        mark(false);
        out.append(res);
    }
    co_return out;
}

// Order: the replay's messages, then the read error, then one line per resolution.
QStringList Reconciliation::lines() const
{
    QStringList all = replay.messages();
    if (error)
        all.append(u"Gönderimi süren faturalar okunamadı: %1"_s.arg(error->fullText()));
    for (const Resolution &r : resolutions)
        all.append(r.line());
    return all;
}

// Example: 2 pending, 1 refused, a read error and 1 unresolved resolution give 5.
int Reconciliation::unresolved() const
{
    int n = int(replay.pending.size() + replay.refused.size()) + (error ? 1 : 0);
    for (const Resolution &r : resolutions)
        n += r.kind == Resolution::Kind::Unresolved;
    return n;
}

// The replay runs first, so outcomes it writes are in the database before the claimed invoices are
// read.
QCoro::Task<Reconciliation> reconcileSends(ReconcileRequest request)
{
    Reconciliation out;
    if (request.journal)
        out.replay = applyPendingSends(*request.journal, request.db, request.from, request.to);

    Result<QList<claim::ClaimedInvoice>> claims =
        claim::claimedInvoices(request.db, request.from, request.to);
    // When the claims cannot be read, only the replay's result is returned, and no journal-only
    // attempts are resolved either.
    if (!claims) {
        out.error = claims.error();
        co_return out;
    }
    QList<claim::ClaimedInvoice> all = claims.value();
    // Sends of a program version that did not claim are known to the journal alone.
    for (const SendJournal::Attempt &a : std::as_const(out.replay.unknown)) {
        // A journal-only attempt becomes a claim with its attempt id as UUID. With no valid start
        // time it has no claim time, so if it is not found it is released at once.
        claim::ClaimedInvoice c;
        c.eId = a.eId;
        c.belgeno = a.invoiceRef;
        c.invoiceDate = a.invoiceDate;
        c.uuid = a.id;
        if (a.startedAt.isValid())
            c.claimedAt = a.startedAt;
        all.append(c);
    }
    // `refusedNow` stays false, so unfound claims wait out the release delay.
    ResolveOptions options;
    options.releaseUnfoundS = request.releaseUnfoundS;
    options.journal = request.journal;
    out.resolutions = co_await resolveClaims(all, request.tickets, request.db, options);
    co_return out;
}

} // namespace efatura
