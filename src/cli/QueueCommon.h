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

struct QueueRange {
    QDate from;
    QDate to;
};

Result<QueueRange> readRange(ArgReader &args);

void printQueueRows(Context &ctx, const MemTable &rows);
int exitCodeFor(const Error &error);

// The page's listing with the installation's settings and DataModule1's connection and parameters.
QCoro::Task<QueueListing> runListing(Context &ctx, const QueueRange &range, SendJournal &journal);

} // namespace efatura::cli
