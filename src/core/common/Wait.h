#pragma once

#include <QCoroTask>

namespace efatura {

// Waits the given time without blocking the thread's event loop. The timer is precise: a coarse one
// may fire up to 5 % early, and the fixed waits before a service call are there to be waited in full.
QCoro::Task<void> waitMs(int ms);

} // namespace efatura
