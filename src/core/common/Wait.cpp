#include "Wait.h"

#include <QCoroTimer>
#include <QTimer>

namespace efatura {

QCoro::Task<void> waitMs(int ms)
{
    if (ms <= 0)
        co_return;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace efatura
