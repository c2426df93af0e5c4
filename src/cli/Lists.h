#pragma once

// The working window's lists as its pages list them, for the commands that print or export them.
#include "Command.h"
#include "data/MemTable.h"
#include "workflows/SentInvoices.h"

#include <QCoroTask>

namespace efatura::cli {

// `hafizagelen`: the incoming list of the range. The service's refusal is an error with its words.
QCoro::Task<Result<MemTable>> fetchIncoming(DateRange range);

// `hafizagidenfaturalar`: the sent list of a kind for the range, likewise.
QCoro::Task<Result<MemTable>> fetchSent(SentKind kind, DateRange range);

} // namespace efatura::cli
