#pragma once

#include "ListValues.h"
#include "common/Result.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <functional>
#include <memory>

// A list of the integrator asked for a range of days, in as many parts as its size needs. The service's
// answer to one call is limited in size (Config::maxAnswerBytes): a busy firm's month is larger. Where
// earlier listings' answer sizes (AnswerSizes) say the whole would be too large, the range is asked in
// parts from the start. An answer refused as too large is asked for again as two halves of its range,
// down to single days, and the parts are put together in the order of their days, each part in the
// service's order, a document listed twice kept once.
namespace efatura {

class AnswerSizes;
namespace integrator {
class TicketCache;
}

struct RangeProgress {
    QDate first; // the part just listed
    QDate last;
    int daysDone = 0;
    int daysTotal = 0;
    int rows = 0;  // listed so far
    int calls = 0; // answers asked for so far, those refused as too large included
};

struct RangeListingOptions {
    QString keyField; // the document's UUID in the table: a row whose key was listed already is left out
    QString listName; // "gelen", "gönderilen": for the message when one day is too large
    qint64 maxAnswerBytes = 0;                           // the client's limit, named in that message
    std::function<void(const RangeProgress &)> progress; // after every part
    // Earlier listings' answer sizes, loaded here; this listing's are added and saved (a failure to save
    // them costs only a slower listing next time and is not reported). Null: the range is asked whole.
    std::shared_ptr<AnswerSizes> sizes;
};

// One call of the list operation for the days `first` to `last`, its answer as a listing.
using RangeAsk = std::function<QCoro::Task<Result<InvoiceListing>>(QDate first, QDate last)>;

// The whole list from `start` to `end`. The service's refusal of any part (ServiceResult Error) is the
// result, unlisted, so the caller keeps its previous list; so is every other error. A single day whose
// answer is still too large is an error naming the day and the limit. A reversed range is asked as it is.
QCoro::Task<Result<InvoiceListing>> listByRanges(QDate start, QDate end, RangeAsk ask,
                                                 RangeListingOptions options);

// The sizes of the list `list` in the file `path`, for the account of `cache`; null when `path` is empty.
std::shared_ptr<AnswerSizes> answerSizesFor(const integrator::TicketCache &cache, const QString &path,
                                            const QString &list);

// "12 / 31 gün, 77.419 fatura": how far a listing in parts has come, for a status line.
QString progressText(const RangeProgress &progress);

// The message for a day whose list alone is larger than the limit.
QString dayTooLarge(const QDate &day, const QString &listName, qint64 maxAnswerBytes);

} // namespace efatura
