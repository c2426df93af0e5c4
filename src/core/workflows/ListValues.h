#pragma once

#include "common/Result.h"
#include "data/MemTable.h"
#include "integrator/IntegrationTypes.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Values of the service's lists in the form the grids and the export use, the same on every
// workstation whatever its own locale.
namespace efatura {

// The forms in which the integrator renders a listed document.
enum class Rendering { Html, Pdf, Xml };

// The lists' display form of a service date-time: "05.03.2024 09:07:00" (day, month, hour, minute and
// second with two digits, the year unpadded). The date comes from `date`, the time of day from `time`;
// without a time the date alone ("05.03.2024"); without a date the empty text.
QString listDateTime(const QDateTime &date, const QDateTime &time);

// The date of a list's `Issuedate` display text ("05.03.2024 09:07:00", or the date alone). An invalid
// date when the text holds none.
QDate listDate(const QString &issuedate);

// A decimal text of the service ("1234.50") as a number; the Turkish form ("1.234,50") is accepted
// too. Nothing for an empty or unreadable text.
std::optional<double> serviceDecimal(const QString &text);

// An amount of a listed entry as a number, 0 when absent. One that is not a number is an error naming
// the document and the list (`listName` "Gelen" or "Gönderilen"), so the caller keeps its previous list.
Result<double> listAmount(const integrator::InvoiceInfoResult &entry, const QString &text, const char *field,
                          const QString &listName);

// What a list operation gave: the whole new list, or the service's error result that leaves the
// caller's list as it was.
struct InvoiceListing {
    bool listed = false; // false: the service answered with an error result
    MemTable table;      // the whole new list when listed
    QString description; // the service's ServiceResultDescription when not listed
    int errorCode = 0;
    qint64 answerBytes = 0; // the size of the service's answer, when known
};

// The error of a listing the service refused (`which`: "gelen", "gönderilen"), with its words and code.
Error listRefused(const InvoiceListing &listing, const QString &which);

// The service's answer to a list operation as a listing, its entries turned into a table by `fill`
// (whose error is the result's).
Result<InvoiceListing> toListing(const integrator::InvoicePackResult &answer,
                                 Result<MemTable> (*fill)(const QList<integrator::InvoiceInfoResult> &));

} // namespace efatura
