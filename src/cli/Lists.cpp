/*
 * Fetches the incoming or sent invoice list for a date range as a table. Each fetch makes a fresh
 * ticket cache, awaits the workflow's listing and passes it to listedTable, which turns it into a
 * plain result.
 */
#include "Lists.h"

#include "data/DataModule1.h"
#include "integrator/Ticket.h"
#include "workflows/AnswerSizes.h"
#include "workflows/IncomingInvoices.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

Result<MemTable> listedTable(Result<InvoiceListing> listing, const QString &which)
{
    if (!listing)
        return listing.error();
    // A call that succeeded but was not listed becomes an error through listRefused, named by
    // which; only a listed answer yields its table.
    if (!listing->listed)
        return listRefused(listing.value(), which);
    return std::move(listing).value().table;
}

} // namespace

QCoro::Task<Result<MemTable>> fetchIncoming(DateRange range)
{
    integrator::TicketCache cache;
    const QString tempFolder = DataModule1::instance().programPath(u"Temp"_s);
    auto listing =
        co_await listIncoming(cache, range.from, range.to, tempFolder, {}, AnswerSizes::defaultPath());
    co_return listedTable(std::move(listing), u"gelen"_s);
}

QCoro::Task<Result<MemTable>> fetchSent(SentKind kind, DateRange range)
{
    integrator::TicketCache cache;
    auto listing = co_await listSent(cache, kind, range.from, range.to, {}, AnswerSizes::defaultPath());
    co_return listedTable(std::move(listing), u"gönderilen"_s);
}

} // namespace efatura::cli
