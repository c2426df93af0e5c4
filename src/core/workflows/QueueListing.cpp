/*
 * Builds the queue list for a date range. It gets a ticket, settles earlier sends whose outcome is
 * not recorded, reads the queued rows, and copies each row into the list with FATURA_TIPI set from
 * its buyer's registration. Buyers are grouped by (tax or identity number, date), so each pair is
 * decided once. Past days' answers come from the registration cache, and the others come from
 * bounded parallel service calls whose answers are written back. Registered invoice numbers are
 * then flagged in the headers, and rows whose send is under way get that state in DURUM.
 */
#include "QueueListing.h"

#include "Bounded.h"
#include "QueueStore.h"
#include "RegistrationCache.h"
#include "SendResolution.h"
#include "common/Clock.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::EInvoiceCustomerListResult;
using integrator::IntegrationClient;

namespace {

// Key of one buyer check: equality and qHash both cover id and date, so the same buyer on two
// different days is asked twice.
struct BuyerKey {
    QString id;
    QDate date;
    bool operator==(const BuyerKey &o) const { return id == o.id && date == o.date; }
};

size_t qHash(const BuyerKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.id, k.date);
}

// VKN when present, else TCKN; rows where both are empty share an empty id and are grouped
// together per date.
QString buyerId(const MemTable &t, int row)
{
    const QString vkn = t.text(row, u"VKN"_s);
    return vkn.isEmpty() ? t.text(row, u"TCKN"_s) : vkn;
}

QCoro::Task<Result<bool>> askRegistration(integrator::TicketCache tickets, BuyerKey key)
{
    // The service is asked about the buyer as of midnight of the invoice date.
    const QDateTime at(key.date, QTime(0, 0));
    const QString id = key.id;
    // Lambdas are named before a co_await throughout: GCC 12 destroys the captures of a lambda
    // temporary inside a co_await expression twice.
    const auto ask = [id, at](const IntegrationClient &c, const QString &t) {
        return c.CheckCustomerTaxIdbyDate(t, id, at);
    };
    Result<EInvoiceCustomerListResult> answer = co_await tickets.run(ask);
    if (!answer)
        co_return answer.error();
    // An Error answer says nothing about the buyer: listing it as e-Arşiv would send a registered
    // buyer's invoice the wrong way.
    if (!answer->successful())
        co_return makeError(ErrorKind::Service,
                            u"Alıcı sorgulanamadı (%1): %2"_s.arg(id, answer->ServiceResultDescription),
                            answer->ServiceResultDescription, answer->ErrorCode);
    // Registered only when the service lists the buyer and its first entry exists; an empty list
    // counts as not registered.
    co_return !answer->CustomerInfoList.isEmpty() && answer->CustomerInfoList.first().IsExist;
}

// Appends one row in listFields() layout. The shared fields are copied by name, XML_YOL goes into
// XMLYOL, FATURA_TIPI comes from the answer, and PERSONEL_ADI is left empty.
void copyRow(const MemTable &from, int r, MemTable &to, bool registered)
{
    const int n = to.append();
    static const QStringList same{
        u"SUBE_KODU"_s,   u"SUBE_ADI"_s,        u"TARIH"_s,    u"SENARYO"_s,    u"BELGENO"_s, u"E_ID"_s,
        u"MUSTERI_NO"_s,  u"MUSTERI_ADI"_s,     u"VKN"_s,      u"TCKN"_s,       u"TOPLAM"_s,  u"KDV"_s,
        u"GENELTOPLAM"_s, u"OLUSTURMA_TARIH"_s, u"DURUM"_s,    u"DURUM_KODU"_s, u"XML_ADI"_s, u"EMAIL"_s,
        u"FATURA_TURU"_s, u"PERSONEL_KODU"_s,   u"VKN_ODEME"_s};
    for (const QString &f : same)
        to.set(n, f, from.value(r, f));
    to.set(n, u"XMLYOL"_s, from.value(r, u"XML_YOL"_s));
    to.set(n, u"FATURA_TIPI"_s, registered ? queue::efaturaKind() : queue::earsivKind());
    to.set(n, u"PERSONEL_ADI"_s, QString());
}

} // namespace

QString noTicketForListing()
{
    return u"Entegratör Firmadan Onay Alınamadı"_s;
}

QCoro::Task<QueueListing> listQueue(QueueListingRequest request)
{
    QueueListing out;
    out.rows = MemTable(queue::listFields());

    // A failed ticket request and an empty ticket both return with replaced still false and no
    // rows read, so the caller keeps its previous list.
    Result<QString> ticket = co_await request.tickets.obtain();
    if (!ticket) {
        out.error = ticket.error();
        co_return out;
    }
    if (ticket->isEmpty()) {
        out.error = makeError(ErrorKind::Service, noTicketForListing());
        co_return out;
    }
    // Sends of earlier runs, of any workstation, whose outcome is not recorded: settled first, so that
    // what is found at the integrator leaves the queue.
    ReconcileRequest settle;
    settle.db = request.db;
    settle.tickets = request.tickets;
    settle.journal = request.journal;
    settle.releaseUnfoundS = request.releaseUnfoundS;
    const Reconciliation settled = co_await reconcileSends(settle);
    out.notes = settled.lines();
    // Keyed by E_ID; a later insert replaces an earlier one, so the journal's "Gönderildi,
    // kaydedilmedi" wins over an unresolved resolution of the same invoice.
    QHash<QString, QString> underWay; // E_ID -> the state shown
    for (const Resolution &r : settled.resolutions)
        if (r.kind == Resolution::Kind::Unresolved)
            underWay.insert(r.invoice.eId, u"Gönderim sonucu bekleniyor"_s);
    for (const JournalReplay::Refused &r : settled.replay.refused)
        underWay.insert(r.attempt.eId, u"Gönderildi, kaydedilmedi"_s);
    for (const SendJournal::Attempt &a : settled.replay.pending)
        underWay.insert(a.eId, u"Gönderildi, kaydedilmedi"_s);

    // Set before the read: from here on even a failed read replaces the list, with an empty table
    // and the error.
    out.replaced = true;
    Result<MemTable> queued = queue::readQueue(request.from, request.to, request.db);
    if (!queued) {
        out.error = queued.error();
        co_return out;
    }
    const MemTable &rows = queued.value();

    // keys holds each distinct buyer key once, in first-seen order, and keyOfRow[r] is row r's
    // index into keys. For example, rows for buyers A, B, A on one day give keys [A, B] and
    // keyOfRow [0, 1, 0].
    QList<BuyerKey> keys;
    QList<int> keyOfRow;
    QHash<BuyerKey, int> seen;
    keyOfRow.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        const BuyerKey k{buyerId(rows, r), rows.date(r, u"TARIH"_s)};
        auto it = seen.constFind(k);
        if (it == seen.cend()) {
            it = seen.insert(k, int(keys.size()));
            keys.append(k);
        }
        keyOfRow.append(*it);
    }

    // Past days' answers the cache has are not asked again.
    std::optional<RegistrationCache> cache;
    // Without a cache path nothing is loaded or saved, and every key is asked.
    if (!request.registrationCache.isEmpty()) {
        const integrator::Credentials &account = request.tickets.credentials();
        cache.emplace(request.registrationCache,
                      RegistrationCache::Owner{request.tickets.client().config().endpoint.toString(),
                                               account.CorporateCode, account.LoginName});
        cache->load();
    }
    const QDate today = Clock::today();
    // known[k] stays empty until the cache or the service fills it. find answers only for dates
    // before today, so today's and later keys are always asked.
    QList<std::optional<Result<bool>>> known(keys.size());
    QList<BuyerKey> toAsk;
    QList<int> askedKey;
    for (int k = 0; k < keys.size(); ++k) {
        if (const auto kept = cache ? cache->find(keys.at(k).id, keys.at(k).date, today) : std::nullopt) {
            known[k].emplace(*kept);
            ++out.registrationsKept;
            continue;
        }
        toAsk.append(keys.at(k));
        askedKey.append(k);
    }

    const integrator::TicketCache tickets = request.tickets;
    const std::function<QCoro::Task<Result<bool>>(const BuyerKey &)> ask = [tickets](const BuyerKey &k) {
        return askRegistration(tickets, k);
    };
    // answers is indexed like toAsk, and askedKey maps each position back to its index in keys.
    BoundedRun<BuyerKey, bool> answers = co_await runBounded<BuyerKey, bool>(toAsk, request.maxInFlight, ask);
    out.registrationCalls = answers.calls;
    for (int a = 0; a < toAsk.size(); ++a) {
        auto &answer = answers.answers[a];
        // A slot without an answer leaves its key unknown; the row loop below turns that into an
        // error.
        if (!answer)
            continue;
        // Only successful answers are cached, and remember itself ignores today's and later dates.
        if (cache && answer->ok())
            cache->remember(toAsk.at(a).id, toAsk.at(a).date, answer->value(), today);
        known[askedKey.at(a)] = std::move(answer);
    }
    if (cache)
        if (const Status saved = cache->save(); !saved)
            out.notes.append(u"Alıcıların kayıt bilgisi saklanamadı: %1"_s.arg(saved.error().fullText()));

    QStringList registeredNumbers;
    out.rows.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto &answer = known.at(keyOfRow.at(r));
        // Rows are copied in database order up to the first row whose buyer has no successful
        // answer. That answer's error, or an internal one when none came, ends the listing with
        // the earlier rows kept.
        if (!answer || !answer->ok()) {
            out.error =
                answer ? answer->error() : makeError(ErrorKind::Internal, u"Alıcı sorgusu yapılmadı."_s);
            break;
        }
        const bool registered = answer->value();
        copyRow(rows, r, out.rows, registered);
        if (registered) {
            registeredNumbers.append(rows.text(r, u"BELGENO"_s));
            ++out.registered;
        }
    }
    // Several rows can carry one invoice number, and each number is bound once. The rows listed
    // before a stop are still marked; a marking failure is reported only when no earlier error was
    // set.
    registeredNumbers.removeDuplicates();
    if (const Status marked = queue::markRegistered(registeredNumbers, request.db); !marked && !out.error)
        out.error = marked.error();

    // Rows whose send is under way or not recorded say so; the send run leaves them alone.
    for (int r = 0; r < out.rows.rowCount(); ++r) {
        // Matched by E_ID: a row found in underWay shows that state text in place of the queue's
        // own DURUM.
        const auto state = underWay.constFind(out.rows.text(r, u"E_ID"_s));
        if (state != underWay.cend())
            out.rows.set(r, u"DURUM"_s, *state);
    }
    co_return out;
}

} // namespace efatura
