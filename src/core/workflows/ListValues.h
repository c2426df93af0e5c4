#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// Values of the service's lists in the form the grids and the export use, the same on every
// workstation whatever its own locale.
namespace efatura {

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

} // namespace efatura
