/*
 * Turns the version numbers fixed at build time into a BuildInfo and writes its four parts joined
 * by dots, such as 2.1.0.15.
 */
#include "BuildInfo.h"

#include "common/Version.h"

namespace efatura {

QString BuildInfo::text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}

BuildInfo GetBuildInfo()
{
    return BuildInfo{EFATURA_VERSION_MAJOR, EFATURA_VERSION_MINOR, EFATURA_VERSION_RELEASE + 0,
                     EFATURA_VERSION_BUILD + 0};
}

} // namespace efatura
