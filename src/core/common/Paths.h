#pragma once

#include <QString>

namespace efatura {

// The per-user data folder (~/.local/share/efatura on Linux).
QString dataFolder();

// The program folder (`inianayol`): where grid layouts, document folders, the version file and the
// help archive live. An explicit folder from the settings wins. An installed program (one with
// <prefix>/share/efatura beside its folder) writes only to the per-user data folder, even where it
// could write to /usr/bin (as root); a build that was never installed uses the executable's folder
// when it is writable, else the per-user data folder. Always ends with '/'.
QString programFolder(const QString &configured = QString());
// The same for a given executable folder.
QString programFolder(const QString &configured, const QString &executableFolder);

// The read-only share folder of an installation whose executables live in executableFolder
// (<prefix>/bin -> <prefix>/share/efatura/), or empty when that folder holds no installation.
QString installedShareFolder(const QString &executableFolder);

// The folder of the read-only files the program ships (GİB's schemas, rules and style sheets under
// "ubl-tr/"): $EFATURA_RESOURCE_DIR when set, else <prefix>/share/efatura next to an installed
// executable, else the source tree's resources folder of a build that was never installed.
// Always ends with '/'.
QString resourceFolder();

} // namespace efatura
