#pragma once

#include <QString>

namespace efatura {

// The per-user data folder (~/.local/share/efatura on Linux).
QString dataFolder();

// The program folder (`inianayol`): where grid layouts, document folders, the version file and the
// help archive live. An explicit folder from the settings wins; otherwise the executable's folder
// when it is writable, else the per-user data folder. Always ends with '/'.
QString programFolder(const QString &configured = QString());

} // namespace efatura
