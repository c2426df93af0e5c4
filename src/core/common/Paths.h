#pragma once

#include <QString>

namespace efatura {

// The per-user data folder (~/.local/share/efatura on Linux).
QString dataFolder();

// The program folder (`inianayol`): where grid layouts, document folders, the version file and the
// help archive live. An explicit folder from the settings wins; otherwise the executable's folder
// when it is writable, else the per-user data folder. Always ends with '/'.
QString programFolder(const QString &configured = QString());

// The folder of the read-only files the program ships (GİB's schemas, rules and style sheets under
// "ubl-tr/"): $EFATURA_RESOURCE_DIR when set, else <prefix>/share/efatura next to an installed
// executable, else the source tree's resources folder of a build that was never installed.
// Always ends with '/'.
QString resourceFolder();

} // namespace efatura
