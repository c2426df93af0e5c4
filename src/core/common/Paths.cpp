#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString dataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return QDir::cleanPath(base + u"/efatura"_s);
}

namespace {
QString withSlash(QString folder)
{
    folder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

QString installedShareFolder(const QString &executableFolder)
{
    if (executableFolder.isEmpty())
        return QString();
    const QString share = executableFolder + u"/../share/efatura"_s;
    if (!QFileInfo(share + u"/ubl-tr"_s).isDir())
        return QString();
    return withSlash(share);
}

QString programFolder(const QString &configured, const QString &executableFolder)
{
    if (!configured.isEmpty())
        return withSlash(QFileInfo(configured).absoluteFilePath());
    if (!executableFolder.isEmpty() && installedShareFolder(executableFolder).isEmpty()) {
        const QFileInfo info(executableFolder);
        if (info.isDir() && info.isWritable())
            return withSlash(executableFolder);
    }
    return withSlash(dataFolder());
}

QString programFolder(const QString &configured)
{
    return programFolder(configured, QCoreApplication::applicationDirPath());
}

QString resourceFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("EFATURA_RESOURCE_DIR");
    if (!fromEnvironment.isEmpty())
        return withSlash(fromEnvironment);
    const QString installed = installedShareFolder(QCoreApplication::applicationDirPath());
    if (!installed.isEmpty())
        return installed;
    return withSlash(QStringLiteral(EFATURA_SOURCE_RESOURCES));
}

} // namespace efatura
