#pragma once

// What the queue and send commands share.
#include "Command.h"
#include "data/Database.h"
#include "data/MemTable.h"
#include "workflows/QueueListing.h"
#include "workflows/SendJournal.h"

#include <QDate>
#include <QJsonObject>

#include <optional>

namespace efatura::cli {

void printQueueRows(Context &ctx, const MemTable &rows);

// Connects the database, lists the range (its notes on standard error) and ticks every row (all) or the
// rows whose BELGENO is named. An exit code when that fails: no database, no listing, or a named invoice
// that is not in the queue.
QCoro::Task<std::optional<int>> listChosen(Context &ctx, const DateRange &range, SendJournal &journal,
                                           bool all, const QStringList &numbers, QueueListing &listing);

// The page's listing with the installation's settings and DataModule1's connection and parameters.
QCoro::Task<QueueListing> runListing(Context &ctx, const DateRange &range, SendJournal &journal);

} // namespace efatura::cli
