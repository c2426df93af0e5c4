#include "RulesArchive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace efatura::rulesarchive {

namespace {

// While the archive is being made, and for a day after an attempt that did not make it.
QString markerOf(const QString &archive)
{
    return archive + u".yapiliyor"_s;
}

} // namespace

QString pathFor(const QString &java, const QStringList &classPath)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || java.isEmpty())
        return QString();
    // Java refuses an archive made with other jars; a new Java or jar gets an archive of its own.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &file : QStringList{java} + classPath) {
        const QFileInfo info(file);
        hash.addData(info.canonicalFilePath().toUtf8());
        hash.addData(QByteArray::number(info.size()) + ' ' +
                     QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n');
    }
    return cache + u"/efatura/kurallar-"_s + QString::fromLatin1(hash.result().toHex().left(16)) + u".jsa"_s;
}

QString useOption(const QString &archive)
{
    return u"-XX:SharedArchiveFile="_s + archive;
}

void makeInBackground(const QString &archive, const QString &java, const QStringList &arguments)
{
    if (archive.isEmpty() || QFileInfo::exists(archive))
        return;
    const QString marker = markerOf(archive);
    if (const QFileInfo made(marker);
        made.exists() && made.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600)
        return;
    const QDir folder = QFileInfo(archive).absoluteDir();
    if (!folder.mkpath(u"."_s))
        return;
    // Archives of earlier Javas and jars (an update makes a new one), and pieces of makers that did not
    // finish, once unused for a month; a month, so that two installations on one account do not take turns.
    const QDateTime monthAgo = QDateTime::currentDateTime().addDays(-30);
    for (const QFileInfo &old : folder.entryInfoList(
             {u"kurallar-*.jsa"_s, u"kurallar-*.gecici"_s, u"kurallar-*.yapiliyor"_s}, QDir::Files))
        if (old.absoluteFilePath() != archive && old.lastModified() < monthAgo)
            QFile::remove(old.absoluteFilePath());
    QFile mark(marker);
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    mark.close();
    // Java writes the archive as it ends; it is renamed into place only when whole, since Java cannot
    // tell a cut-short archive (it fails on it). The marker goes when the archive is made, and stays a day
    // when it is not.
    const QString partial = archive + u".%1.gecici"_s.arg(QCoreApplication::applicationPid());
    QProcess maker;
    maker.setProgram(u"/bin/sh"_s);
    maker.setArguments(QStringList{u"-c"_s,
                                   u"M=\"$1\" T=\"$2\" F=\"$3\"; shift 3; "
                                   "nice -n 19 \"$@\" </dev/null >/dev/null 2>&1 && [ -s \"$T\" ] && "
                                   "mv -f -- \"$T\" \"$F\" && rm -f -- \"$M\"; rm -f -- \"$T\""_s,
                                   u"sh"_s, marker, partial, archive, java,
                                   u"-XX:ArchiveClassesAtExit="_s + partial} +
                       arguments);
    maker.setStandardInputFile(QProcess::nullDevice());
    maker.setStandardOutputFile(QProcess::nullDevice());
    maker.setStandardErrorFile(QProcess::nullDevice());
    if (!maker.startDetached())
        QFile::remove(marker);
}

void discard(const QString &archive)
{
    if (!archive.isEmpty())
        QFile::remove(archive);
}

void refuse(const QString &archive)
{
    if (archive.isEmpty())
        return;
    QFile::remove(archive);
    QFile mark(markerOf(archive));
    if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        mark.close();
}

bool saysUnused(const QByteArray &javaErrors)
{
    return javaErrors.contains("Unable to use shared archive") || javaErrors.contains("shared archive file");
}

} // namespace efatura::rulesarchive
