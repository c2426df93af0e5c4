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

QString programFolder(const QString &configured)
{
    if (!configured.isEmpty())
        return withSlash(QFileInfo(configured).absoluteFilePath());
    const QString exeFolder = QCoreApplication::applicationDirPath();
    if (!exeFolder.isEmpty()) {
        const QFileInfo info(exeFolder);
        if (info.isDir() && info.isWritable())
            return withSlash(exeFolder);
    }
    return withSlash(dataFolder());
}

QString resourceFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("EFATURA_RESOURCE_DIR");
    if (!fromEnvironment.isEmpty())
        return withSlash(fromEnvironment);
    const QString exeFolder = QCoreApplication::applicationDirPath();
    if (!exeFolder.isEmpty()) {
        const QString installed = exeFolder + u"/../share/efatura"_s;
        if (QFileInfo(installed + u"/ubl-tr"_s).isDir())
            return withSlash(installed);
    }
    return withSlash(QStringLiteral(EFATURA_SOURCE_RESOURCES));
}

} // namespace efatura
