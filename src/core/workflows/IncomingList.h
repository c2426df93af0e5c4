#pragma once

#include "data/MemTable.h"

#include <QDateTime>
#include <QString>

namespace efatura {

// The incoming list `hafizagelen` with its fields and widths, in declaration order.
MemTable makeHafizagelen();

// The lists' display form of a service date-time: "05.03.2024 09:07:00" (day, month, hour, minute and
// second with two digits, the year unpadded). The date comes from `date`, the time of day from `time`;
// without a time the date alone ("05.03.2024"); without a date the empty text.
QString listDateTime(const QDateTime &date, const QDateTime &time);

} // namespace efatura
