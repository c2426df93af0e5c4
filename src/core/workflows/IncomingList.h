#pragma once

#include "data/MemTable.h"

#include <QDateTime>
#include <QString>

namespace efatura {

// The incoming list `hafizagelen` with its fields and widths, in declaration order.
MemTable makeHafizagelen();

} // namespace efatura
