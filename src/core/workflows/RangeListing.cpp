/*
 * Lists a range of days from the integrator in as many calls as the answer size needs.
 * listByRanges loads past answer sizes to plan parts ahead, and listParts then works through a
 * stack of spans, earliest on top. A span refused as too large is split, and the refused size is
 * used to halve at once down to parts that should fit. Successful parts are appended in day order,
 * dropping rows whose key was already listed. Progress is reported after each part, and the
 * updated sizes are saved at the end.
 */
#include "RangeListing.h"

#include "AnswerSizes.h"
#include "common/Clock.h"
#include "common/Routines.h"
#include "integrator/IntegrationClient.h"
#include "integrator/Ticket.h"

#include <QList>
#include <QLocale>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

using Span = AnswerSizes::Span;

// The span in halves, each halved again while longer than `days` (at least one halving).
void split(const Span &span, int days, QList<Span> &out)
{
    // middle ends the first half, which takes the extra day of an odd span: a span of days 1 to 5
    // gives days 1 to 3 and days 4 to 5.
    const QDate middle = span.first.addDays((span.days() - 1) / 2);
    for (const Span &half : {Span{span.first, middle}, Span{middle.addDays(1), span.last}}) {
        // A one-day half is never split again, so the recursion ends even when days is 0 or 1.
        if (half.days() > days && half.days() > 1)
            split(half, days, out);
        else
            out.append(half);
    }
}

} // namespace

QString dayTooLarge(const QDate &day, const QString &listName, qint64 maxAnswerBytes)
{
    return u"Entegratörün %1 tarihli %2 fatura listesi tek başına yanıt sınırını (%3) aşıyor; liste "
           "alınamadı. Ayarlardaki [integrator] max_answer_kb değeri büyütülmelidir."_s.arg(
               day.toString(u"dd.MM.yyyy"_s), listName,
               fileSizeText(maxAnswerBytes, QLocale(QLocale::Turkish)));
}

// An empty path turns the size history off. Otherwise the owner passed on is the endpoint,
// corporate code and login name, so each account keeps its own sizes.
std::shared_ptr<AnswerSizes> answerSizesFor(const integrator::TicketCache &cache, const QString &path,
                                            const QString &list)
{
    if (path.isEmpty())
        return {};
    const integrator::Credentials &account = cache.credentials();
    return std::make_shared<AnswerSizes>(path,
                                         AnswerSizes::Owner{cache.client().config().endpoint.toString(),
                                                            account.CorporateCode, account.LoginName},
                                         list);
}

QString progressText(const RangeProgress &progress)
{
    const QLocale turkish(QLocale::Turkish);
    return u"%1 / %2 gün, %3 fatura"_s.arg(progress.daysDone)
        .arg(progress.daysTotal)
        .arg(turkish.toString(progress.rows));
}

namespace {

// The parts `pending` (the earliest last) and whatever a refusal splits them into, put together.
QCoro::Task<Result<InvoiceListing>> listParts(QDate start, QDate end, QList<Span> pending, RangeAsk ask,
                                              RangeListingOptions options)
{
    InvoiceListing merged;
    merged.listed = true;
    QSet<QString> keys;
    bool first = true;
    int keyField = -1;
    RangeProgress progress;
    // An invalid or reversed range counts as one day and is asked whole; a too-large refusal for
    // it is returned as it came.
    const bool splittable = start.isValid() && end.isValid() && start <= end;
    progress.daysTotal = splittable ? int(start.daysTo(end)) + 1 : 1;

    while (!pending.isEmpty()) {
        // pending is a stack with the earliest span last, so takeLast yields the spans in day
        // order.
        const Span span = pending.takeLast();
        Result<InvoiceListing> part = co_await ask(span.first, span.last);
        ++progress.calls;
        if (!part) {
            // Only a too-large refusal on a splittable range is retried; any other error ends the
            // whole listing.
            if (!integrator::isAnswerTooLarge(part.error()) || !splittable)
                co_return part.error();
            if (span.days() <= 1)
                co_return makeError(ErrorKind::Network,
                                    dayTooLarge(span.first, options.listName, options.maxAnswerBytes),
                                    part.error().detail);
            // With the refused answer's size, halves that would be too large as well are halved at once
            // rather than asked for: a month costs one refused answer, not one per halving.
            const qint64 size = integrator::tooLargeAnswerBytes(part.error());
            // Take a 30-day span refused at 6,000,000 bytes: that is 200,000 per day. With a
            // 1,000,000 limit, 90% of it fits 4 days, so split halves down to spans of at most 4
            // days. Without a size, fitDays is 0 and the span is halved just once.
            const qint64 perDay = size > 0 ? size / span.days() : 0;
            const int fitDays =
                perDay > 0 && options.maxAnswerBytes > 0 ? int(options.maxAnswerBytes * 9 / 10 / perDay) : 0;
            QList<Span> halves;
            split(span, fitDays > 0 ? fitDays : span.days(), halves);
            // Halves are pushed in reverse so that the earliest is taken next.
            for (qsizetype i = halves.size() - 1; i >= 0; --i)
                pending.append(halves.at(i));
            continue;
        }
        // An unlisted part is returned as it came, so the caller keeps its previous list.
        if (!part->listed)
            co_return part;
        if (options.sizes && splittable)
            options.sizes->record(span, part->answerBytes);
        // Only when the first successful part covered everything left to ask: it is returned with
        // no copy and no key filter.
        if (first && pending.isEmpty()) {
            // The whole range in one answer, as it came.
            progress.first = span.first;
            progress.last = span.last;
            progress.daysDone = progress.daysTotal;
            progress.rows = part->table.rowCount();
            if (options.progress)
                options.progress(progress);
            co_return part;
        }

        MemTable &table = part->table;
        // The merged table takes the first part's fields, and the key column is looked up there
        // once; it is -1 when no key field is set.
        if (first) {
            merged.table = MemTable(table.fields());
            keyField = options.keyField.isEmpty() ? -1 : table.fieldIndex(options.keyField);
            first = false;
        }
        // A document the service lists under two parts is kept where it came first.
        merged.table.appendRows(std::move(table), [&keys, keyField](const MemTable &t, int row) {
            // A row is always kept when there is no key column or its key is empty.
            if (keyField < 0)
                return true;
            const QString key = t.value(row, keyField).toString();
            if (key.isEmpty())
                return true;
            if (keys.contains(key))
                return false;
            keys.insert(key);
            return true;
        });

        progress.first = span.first;
        progress.last = span.last;
        // An invalid or reversed range counts each part as one day, matching its daysTotal of 1.
        progress.daysDone += splittable ? span.days() : 1;
        progress.rows = merged.table.rowCount();
        if (options.progress)
            options.progress(progress);
    }
    co_return merged;
}

} // namespace

QCoro::Task<Result<InvoiceListing>> listByRanges(QDate start, QDate end, RangeAsk ask,
                                                 RangeListingOptions options)
{
    // Parts to ask, the earliest last, so that the list grows in the order of its days.
    QList<Span> pending{{start, end}};
    const std::shared_ptr<AnswerSizes> sizes = options.sizes;
    if (sizes) {
        sizes->load();
        // The plan is used only for a valid range with a known limit, with the same 10% headroom
        // as listParts. It is reversed into the stack order listParts takes from.
        if (start.isValid() && end.isValid() && start <= end && options.maxAnswerBytes > 0) {
            pending = sizes->plan(start, end, options.maxAnswerBytes * 9 / 10, Clock::today());
            std::reverse(pending.begin(), pending.end());
        }
    }
    Result<InvoiceListing> listing =
        co_await listParts(start, end, std::move(pending), ask, std::move(options));
    // Sizes are saved whatever the outcome, and a failed save is ignored.
    if (sizes)
        (void)sizes->save();
    co_return listing;
}

} // namespace efatura
