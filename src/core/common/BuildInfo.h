#pragma once

#include <QString>

namespace efatura {

struct BuildInfo {
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;

    // "%d.%d.%d.%d"
    QString text() const;
};

// The program's own version, as the build recorded it.
BuildInfo GetBuildInfo();

} // namespace efatura
