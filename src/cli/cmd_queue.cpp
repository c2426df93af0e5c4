// "queue": the queued invoices of a date range with the e-Fatura / e-Arşiv decision, as the queue page
// lists them (the headers of registered buyers are marked the same way).
#include "Command.h"
#include "QueueCommon.h"
#include "common/TurkishFormat.h"
#include "workflows/QueueListing.h"
#include "workflows/RegistrationCache.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

// Prints one fixed-width line per queue row: number, date, invoice type, identity number, amount
// (right-aligned to 14 characters) and customer name. It reads the columns by name, so it depends
// on the listing's column names.
void printQueueRows(Context &ctx, const MemTable &rows)
{
    for (int r = 0; r < rows.rowCount(); ++r) {
        // The VKN is preferred. The TCKN is shown only when the VKN cell is empty, as it is for a
        // buyer that is a person.
        const QString id =
            rows.text(r, u"VKN"_s).isEmpty() ? rows.text(r, u"TCKN"_s) : rows.text(r, u"VKN"_s);
        ctx.out << rows.text(r, u"BELGENO"_s).leftJustified(18) << ' ' << formatDate(rows.date(r, u"TARIH"_s))
                << ' ' << rows.text(r, u"FATURA_TIPI"_s).leftJustified(9) << ' ' << id.leftJustified(11)
                << ' ' << formatAmount(rows.real(r, u"GENELTOPLAM"_s)).rightJustified(14) << "  "
                << rows.text(r, u"MUSTERI_ADI"_s) << '\n';
    }
}

// Fills the listing request from the settings and the already opened connection; the caller must
// have connected first. The journal is passed as a pointer, so it must outlive the awaited call.
QCoro::Task<QueueListing> runListing(Context &ctx, const DateRange &range, SendJournal &journal)
{
    QueueListingRequest request;
    request.from = range.from;
    request.to = range.to;
    request.maxInFlight = ctx.settings.integrator.maxInFlight;
    request.releaseUnfoundS = ctx.settings.integrator.releaseUnfoundS;
    request.db = Database::Baglanti();
    request.journal = &journal;
    request.registrationCache = RegistrationCache::defaultPath();
    co_return co_await listQueue(request);
}

// Returns std::nullopt when the listing succeeded and every requested number was found; `listing`
// then holds the rows with SECIM ticked. Any other value is the exit code the caller should stop
// with.
QCoro::Task<std::optional<int>> listChosen(Context &ctx, const DateRange &range, SendJournal &journal,
                                           bool all, const QStringList &numbers, QueueListing &listing)
{
    if (const Status c = ctx.connectDatabase(); !c)
        co_return ctx.fail(c.error());
    listing = co_await runListing(ctx, range, journal);
    // Notes go to the error stream so that standard output keeps only the results.
    for (const QString &note : listing.notes)
        ctx.err << note << '\n';
    // Here any listing error stops the command, unlike "queue", which still shows the rows listed
    // before the error.
    if (listing.error)
        co_return ctx.fail(listing.error.value());
    QStringList missing = numbers;
    for (int r = 0; r < listing.rows.rowCount(); ++r) {
        const QString belgeno = listing.rows.text(r, u"BELGENO"_s);
        // Every row gets SECIM "True" or "False". For example, with numbers A and B and a queue
        // holding A and C: A is True, C is False, and B stays in `missing`.
        const bool chosen = all || numbers.contains(belgeno);
        listing.rows.set(r, u"SECIM"_s, chosen ? u"True"_s : u"False"_s);
        if (chosen)
            missing.removeAll(belgeno);
    }
    // One requested number that is not in this range's queue fails the whole command before
    // anything is sent.
    if (!missing.isEmpty())
        co_return ctx.fail(makeError(
            ErrorKind::Input,
            u"Bu tarih aralığında gönderilecek faturalar arasında yok: %1"_s.arg(missing.join(u", "_s))));
    co_return std::nullopt;
}

namespace {

QCoro::Task<int> queueCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    auto range = readDateRange(args);
    if (!range)
        co_return ctx.usage(range.error().message);
    if (!args.unknownOption().isEmpty() || !args.positional().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli queue --from TARİH --to TARİH"_s);
    if (const Status c = ctx.connectDatabase(); !c)
        co_return ctx.fail(c.error());
    SendJournal journal(SendJournal::defaultPath(ctx.settings.database));
    const QueueListing listing = co_await runListing(ctx, range.value(), journal);
    // A failure that still replaced the listing keeps its rows for display. Only when nothing was
    // replaced does the command fail at once.
    if (!listing.replaced && listing.error)
        co_return ctx.fail(listing.error.value());

    if (ctx.json) {
        QJsonObject o{{u"notes"_s, QJsonArray::fromStringList(listing.notes)},
                      {u"registrationCalls"_s, listing.registrationCalls}};
        if (listing.error)
            o.insert(u"error"_s, listing.error->fullText());
        // In JSON mode the exit code comes from the listing's error when there is one, so partial
        // rows can still end with a failure code.
        co_return ctx.printRowsJson(o, u"rows"_s, listing.rows,
                                    listing.error ? exitCodeFor(listing.error.value()) : int(Success));
    }
    for (const QString &note : listing.notes)
        ctx.out << note << '\n';
    // The rows listed before a failure stay shown, as on the page; a count would read as the whole queue.
    printQueueRows(ctx, listing.rows);
    ctx.out.flush();
    // The failure is reported only after the partial rows have been printed and flushed.
    if (listing.error)
        co_return ctx.fail(listing.error.value());
    // The e-Arşiv count is the rows that are not registered. For example, 10 rows with 7
    // registered print "10 fatura (7 e-Fatura, 3 e-Arşiv)".
    ctx.out << u"%1 fatura (%2 e-Fatura, %3 e-Arşiv)"_s.arg(listing.rows.rowCount())
                   .arg(listing.registered)
                   .arg(listing.rows.rowCount() - listing.registered)
            << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"queue"_s, u"queue --from TARİH --to TARİH"_s,
                     u"Gönderilecek faturaları e-Fatura / e-Arşiv kararıyla listeler"_s, queueCommand});

} // namespace efatura::cli
