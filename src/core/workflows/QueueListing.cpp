#include "QueueListing.h"

#include "Bounded.h"
#include "QueueStore.h"
#include "common/Clock.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::EInvoiceCustomerListResult;
using integrator::IntegrationClient;

namespace {

struct BuyerKey {
    QString id;
    QDate date;
    bool operator==(const BuyerKey &o) const { return id == o.id && date == o.date; }
};

size_t qHash(const BuyerKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.id, k.date);
}

QString buyerId(const MemTable &t, int row)
{
    const QString vkn = t.text(row, u"VKN"_s);
    return vkn.isEmpty() ? t.text(row, u"TCKN"_s) : vkn;
}

QCoro::Task<Result<bool>> askRegistration(integrator::TicketCache tickets, BuyerKey key)
{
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
    co_return !answer->CustomerInfoList.isEmpty() && answer->CustomerInfoList.first().IsExist;
}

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

    if (request.journal) {
        const JournalReplay replay = applyPendingSends(*request.journal, request.db);
        out.notes = replay.messages();
    }

    Result<QString> ticket = co_await request.tickets.obtain();
    if (!ticket) {
        out.error = ticket.error();
        co_return out;
    }
    if (ticket->isEmpty()) {
        out.error = makeError(ErrorKind::Service, noTicketForListing());
        co_return out;
    }
    if (request.journal && !request.journal->inState(SendJournal::State::Started).isEmpty()) {
        co_await resolveUnknownSends(*request.journal, request.tickets);
        const JournalReplay replay = applyPendingSends(*request.journal, request.db);
        out.notes = replay.messages();
    }

    out.replaced = true;
    Result<MemTable> queued = queue::readQueue(request.from, request.to, request.db);
    if (!queued) {
        out.error = queued.error();
        co_return out;
    }
    const MemTable &rows = queued.value();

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

    const integrator::TicketCache tickets = request.tickets;
    const std::function<QCoro::Task<Result<bool>>(const BuyerKey &)> ask = [tickets](const BuyerKey &k) {
        return askRegistration(tickets, k);
    };
    BoundedRun<BuyerKey, bool> answers = co_await runBounded<BuyerKey, bool>(keys, request.maxInFlight, ask);
    out.registrationCalls = answers.calls;

    QStringList registeredNumbers;
    out.rows.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto &answer = answers.answers.at(keyOfRow.at(r));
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
    registeredNumbers.removeDuplicates();
    if (const Status marked = queue::markRegistered(registeredNumbers, request.db); !marked && !out.error)
        out.error = marked.error();

    // Rows whose send is journalled but not in the database say so; the send run leaves them alone.
    if (request.journal) {
        for (int r = 0; r < out.rows.rowCount(); ++r) {
            const auto blocking = request.journal->blocking(out.rows.text(r, u"E_ID"_s));
            if (!blocking)
                continue;
            out.rows.set(r, u"DURUM"_s,
                         blocking->state == SendJournal::State::Sent ? u"Gönderildi, kaydedilmedi"_s
                                                                     : u"Gönderim sonucu bilinmiyor"_s);
        }
    }
    co_return out;
}

namespace {

QCoro::Task<Result<integrator::InvoicePackResult>> sentList(integrator::TicketCache tickets, bool efatura,
                                                            QDateTime start, QDateTime end)
{
    const QString code = tickets.credentials().CorporateCode;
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

} // namespace

QCoro::Task<> resolveUnknownSends(SendJournal &journal, integrator::TicketCache tickets)
{
    for (const SendJournal::Attempt &a : journal.inState(SendJournal::State::Started)) {
        // The lists go by issue or creation date depending on the integrator: ask from the invoice
        // date to the day after the attempt.
        const QDate sent = a.startedAt.isValid() ? a.startedAt.date() : a.sendDate;
        QDate first = a.invoiceDate.isValid() ? std::min(a.invoiceDate, sent) : sent;
        if (!first.isValid())
            continue;
        const QDateTime start(first, QTime(0, 0));
        const QDateTime end(sent.addDays(1), QTime(23, 59, 59));
        Result<integrator::InvoicePackResult> list = co_await sentList(tickets, a.efatura, start, end);
        if (!list || !list->successful())
            continue;
        const integrator::InvoiceInfoResult *found = nullptr;
        for (const auto &entry : list->Invoices)
            if (entry.UUID.compare(a.id, Qt::CaseInsensitive) == 0)
                found = &entry;
        if (found)
            (void)journal.sent(a.id, QString(), found->InvoiceId, found->UUID);
        else
            (void)journal.abandoned(a.id);
    }
}

} // namespace efatura
