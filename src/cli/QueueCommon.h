#pragma once

// What the queue and send commands share.
#include "Command.h"
#include "data/Database.h"
#include "data/MemTable.h"
#include "workflows/QueueListing.h"
#include "workflows/SendJournal.h"

#include <QDate>
#include <QJsonObject>

namespace efatura::cli {

void printQueueRows(Context &ctx, const MemTable &rows);

// The page's listing with the installation's settings and DataModule1's connection and parameters.
QCoro::Task<QueueListing> runListing(Context &ctx, const DateRange &range, SendJournal &journal);

} // namespace efatura::cli
