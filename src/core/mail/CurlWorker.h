#pragma once

#include <QCoroTask>

#include "CurlLibrary.h"

#include <memory>

namespace efatura {

// Runs one prepared libcurl transfer on a worker thread and resumes the awaiting coroutine on the calling
// thread when it has ended. libcurl's SMTP waits for the server's final answer inside the transfer, so the
// transfer cannot share the window's thread; the window keeps repainting meanwhile.
// `owner` keeps the handle and everything it points to alive until the transfer has ended, even when the
// awaiting side has gone.
QCoro::Task<CURLcode> performOnWorker(const CurlCalls &curl, CURL *easy, std::shared_ptr<void> owner);

// Transfers that have not ended yet (for tests).
int runningTransfers();

} // namespace efatura
