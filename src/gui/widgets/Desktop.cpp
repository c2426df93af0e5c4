/*
 * Sends a file to the desktop's handler through QDesktopServices unless a Hook is current; the
 * newest Hook constructed takes the shared slot, and a destructor clears it only while still
 * current.
 */
#include "Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace efatura::gui {

namespace {

Desktop::Hook *&currentHook()
{
    static Desktop::Hook *hook = nullptr;
    return hook;
}

} // namespace

Desktop::Hook::Hook()
{
    currentHook() = this;
}

Desktop::Hook::~Hook()
{
    if (currentHook() == this)
        currentHook() = nullptr;
}

bool Desktop::openFile(const QString &path)
{
    if (Hook *hook = currentHook()) {
        hook->opened.append(path);
        return hook->result;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace efatura::gui
