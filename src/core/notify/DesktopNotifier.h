#pragma once

#include "common/Result.h"

#include <QString>

// A notice on the user's desktop through its notification service (org.freedesktop.Notifications on the
// session bus), for the runs that have no window: the scheduled send tells what it left undone.
namespace efatura {

struct DesktopNotice {
    QString summary;
    QString body;
    bool urgent = false;
};

// Whether a session bus can be reached (a desktop session, or a user manager that has one).
bool hasSessionBus();

// Shows the notice and returns the id the service gave it. Errors: no session bus, no notification
// service on it, or the service's refusal. The call waits at most `timeoutMs`.
Result<uint> notifyDesktop(const DesktopNotice &notice, int timeoutMs = 5000);

} // namespace efatura
