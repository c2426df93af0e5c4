/*
 * Builds absolute paths under the source and build directories that the build passes in as
 * EFATURA_SOURCE_DIR and EFATURA_BINARY_DIR. dataPath points into tests/data.
 */
#pragma once

#include <QString>

namespace efatura::test {

inline QString sourcePath(const QString &relative)
{
    return QStringLiteral(EFATURA_SOURCE_DIR "/") + relative;
}

inline QString binaryPath(const QString &relative)
{
    return QStringLiteral(EFATURA_BINARY_DIR "/") + relative;
}

inline QString dataPath(const QString &relative)
{
    return sourcePath(QStringLiteral("tests/data/") + relative);
}

} // namespace efatura::test
