/*
 * Loads the program's settings from its INI file into a Settings value and saves them back. load
 * copies each known key into its field, checks every number against a range and every switch
 * against a fixed word list, and refuses time limits under which a claimed invoice could be given
 * back while its send may still be running. An absent key leaves its field as it was. save writes
 * every known field into the file it reads first.
 */
#include "Settings.h"

#include "IniFile.h"
#include "SendTimes.h"
#include "common/Files.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString Settings::defaultEndpoint()
{
    return u"https://efatura.entegrator.example/IntegrationService.asmx"_s;
}

QString Settings::defaultPath()
{
    // When the platform gives no configuration location, ~/.config is used.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + u"/.config"_s;
    return joinPath(folder, u"efatura/efatura.ini"_s);
}

namespace {

// Only a present key is read; an absent key leaves target unchanged and is not an error. The value
// must parse as a whole int within minimum..maximum inclusive; otherwise the error quotes the
// section, key, raw value and file.
Status readInt(const IniFile &ini, const QString &section, const QString &key, int minimum, int maximum,
               int &target, const QString &fileName)
{
    if (!ini.contains(section, key))
        return {};
    bool ok = false;
    const int value = ini.value(section, key).toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        return makeError(ErrorKind::Config, u"Ayar dosyasında geçersiz değer: [%1] %2 = \"%3\" (%4)"_s.arg(
                                                section, key, ini.value(section, key), fileName));
    target = value;
    return {};
}

Status readBool(const IniFile &ini, const QString &section, const QString &key, bool &target,
                const QString &fileName)
{
    if (!ini.contains(section, key))
        return {};
    // Compared after lowercasing, so "Evet" and "ON" are accepted. The error quotes the lowercased
    // value.
    const QString v = ini.value(section, key).toLower();
    if (v == u"true"_s || v == u"1"_s || v == u"yes"_s || v == u"on"_s || v == u"evet"_s)
        target = true;
    else if (v == u"false"_s || v == u"0"_s || v == u"no"_s || v == u"off"_s || v == u"hayır"_s)
        target = false;
    else
        return makeError(ErrorKind::Config, u"Ayar dosyasında geçersiz değer: [%1] %2 = \"%3\" (%4)"_s.arg(
                                                section, key, v, fileName));
    return {};
}

// Text keys take any value, including an empty one, without checks.
void readText(const IniFile &ini, const QString &section, const QString &key, QString &target)
{
    if (ini.contains(section, key))
        target = ini.value(section, key);
}

} // namespace

Result<Settings> Settings::load(const QString &requestedPath)
{
    Settings s;
    // A given path is made absolute, so filePath, which save and permissionWarning use later, does
    // not depend on the working directory.
    s.filePath = requestedPath.isEmpty() ? defaultPath() : QFileInfo(requestedPath).absoluteFilePath();
    // A missing file is not an error: the defaults come back with fileExisted false, and a later
    // save creates the file.
    if (!QFileInfo::exists(s.filePath))
        return s;
    s.fileExisted = true;

    // A file that exists but cannot be read or parsed stops the load.
    auto read = IniFile::read(s.filePath);
    if (!read)
        return read.error();
    const IniFile &ini = read.value();
    const QString name = QDir::toNativeSeparators(s.filePath);

    readText(ini, u"database"_s, u"host"_s, s.database.host);
    readText(ini, u"database"_s, u"name"_s, s.database.name);
    readText(ini, u"database"_s, u"user"_s, s.database.user);
    readText(ini, u"database"_s, u"password"_s, s.database.password);
    readText(ini, u"integrator"_s, u"endpoint"_s, s.integrator.endpoint);
    readText(ini, u"integrator"_s, u"ca_file"_s, s.integrator.caFile);
    readText(ini, u"update"_s, u"base_url"_s, s.update.baseUrl);
    readText(ini, u"update"_s, u"folder"_s, s.update.folder);
    readText(ini, u"mail"_s, u"ca_file"_s, s.mail.caFile);
    readText(ini, u"archive"_s, u"folder"_s, s.archive.folder);
    readText(ini, u"archive"_s, u"incoming_folder"_s, s.archive.incomingFolder);
    readText(ini, u"paths"_s, u"program_folder"_s, s.paths.programFolder);

    // Every read runs before any result is looked at. The loop below reports the first failure in
    // this order, and the partly filled Settings is dropped with it.
    const Status checks[] = {
        readInt(ini, u"database"_s, u"port"_s, 1, 65535, s.database.port, name),
        readInt(ini, u"database"_s, u"connect_timeout_s"_s, 1, 600, s.database.connectTimeoutS, name),
        readInt(ini, u"integrator"_s, u"timeout_s"_s, 1, 3600, s.integrator.timeoutS, name),
        readInt(ini, u"integrator"_s, u"max_in_flight"_s, 1, 32, s.integrator.maxInFlight, name),
        readInt(ini, u"integrator"_s, u"max_answer_kb"_s, 1, 1024 * 1024, s.integrator.maxAnswerKB, name),
        readInt(ini, u"integrator"_s, u"release_unfound_after_s"_s, 0, 7 * 24 * 3600,
                s.integrator.releaseUnfoundS, name),
        readBool(ini, u"update"_s, u"enabled"_s, s.update.enabled, name),
        readInt(ini, u"update"_s, u"timeout_s"_s, 1, 600, s.update.timeoutS, name),
        readBool(ini, u"viewer"_s, u"external_pdf"_s, s.viewer.externalPdf, name),
        readBool(ini, u"archive"_s, u"after_send"_s, s.archive.afterSend, name),
        readInt(ini, u"mail"_s, u"timeout_s"_s, 1, 3600, s.mail.timeoutS, name),
        readInt(ini, u"waits"_s, u"send_ms"_s, 0, 600000, s.waits.sendMs, name),
        readInt(ini, u"waits"_s, u"view_ms"_s, 0, 600000, s.waits.viewMs, name),
        readInt(ini, u"waits"_s, u"pdf_ms"_s, 0, 600000, s.waits.pdfMs, name),
        readInt(ini, u"waits"_s, u"archive_ms"_s, 0, 600000, s.waits.archiveMs, name),
    };
    for (const Status &check : checks)
        if (!check)
            return check.error();

    // A claim must outlive every send that may still be under way for it, on any workstation.
    const int minRelease = sendtimes::MinReleaseUnfoundS;
    // The check runs whether or not the file has the key.
    if (s.integrator.releaseUnfoundS < minRelease)
        return makeError(
            ErrorKind::Config,
            u"Ayar dosyasında geçersiz değer: [integrator] release_unfound_after_s = \"%1\" (%2). "
            u"En az %3 saniye olmalı: bir iş istasyonunun [integrator] timeout_s ile sınırlı "
            u"gönderim çağrısı sürerken fatura başka bir iş istasyonunca serbest bırakılıp "
            u"ikinci kez gönderilebilir."_s.arg(ini.value(u"integrator"_s, u"release_unfound_after_s"_s),
                                                name, QString::number(minRelease)));
    // After its claim a send waits send_ms, asks for the buyer's post-box and sends: two calls.
    const qint64 sendSpanS = (qint64(s.waits.sendMs) + 999) / 1000 + 2 * qint64(s.integrator.timeoutS);
    // send_ms is rounded up to whole seconds. Example: send_ms 1500 and timeout_s 120 give 2 + 240
    // = 242, within SendDeadlineS of 450. timeout_s 226 with send_ms 0 gives 452 and is refused.
    if (sendSpanS > sendtimes::SendDeadlineS)
        return makeError(
            ErrorKind::Config,
            u"Ayar dosyasında çelişen değerler (%1): [integrator] timeout_s = %2 ve [waits] send_ms = %3 ile "
            u"bir faturanın gönderimi %4 saniye sürebilir. Başka bir iş istasyonu, sonucu bilinmeyen bir "
            u"gönderimi [integrator] release_unfound_after_s ile en erken %5 saniye sonra serbest "
            u"bırakabildiğinden gönderim %6 saniye içinde bitmeli; timeout_s ya da send_ms değerini "
            u"düşürünüz."_s.arg(name, QString::number(s.integrator.timeoutS), QString::number(s.waits.sendMs),
                                QString::number(sendSpanS), QString::number(minRelease),
                                QString::number(sendtimes::SendDeadlineS)));
    return s;
}

// Unlike load, a named file must exist and be a regular file. An empty path means the default
// file, which may be absent.
Result<Settings> Settings::loadNamed(const QString &path)
{
    if (path.isEmpty())
        return load();
    const QFileInfo file(path);
    if (!file.exists())
        return makeError(ErrorKind::Config, u"Ayar dosyası bulunamadı: %1"_s.arg(
                                                QDir::toNativeSeparators(file.absoluteFilePath())));
    if (!file.isFile())
        return makeError(ErrorKind::Config, u"Ayar dosyası bir dosya değil: %1"_s.arg(
                                                QDir::toNativeSeparators(file.absoluteFilePath())));
    return load(path);
}

// Returns an empty string unless the loaded file existed, a database password is set, and the
// file's group or other read bit is on. Write bits are not looked at.
QString Settings::permissionWarning() const
{
    if (!fileExisted || database.password.isEmpty())
        return {};
    const QFileDevice::Permissions others =
        QFile::permissions(filePath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!others)
        return {};
    const QString name = QDir::toNativeSeparators(filePath);
    return u"Uyarı: %1 veritabanı parolasını içeriyor ve başka kullanıcılar da okuyabiliyor. "
           u"Yalnızca sahibinin okuması için: chmod 600 %1"_s.arg(name);
}

// The path is the one given, else the file the settings came from, else the default file.
Status Settings::save(const QString &requestedPath) const
{
    const QString path =
        requestedPath.isEmpty() ? (filePath.isEmpty() ? defaultPath() : filePath) : requestedPath;
    IniFile ini;
    // An existing file that cannot be read or parsed is not kept: the new file then holds only the
    // keys set below.
    if (QFileInfo::exists(path)) {
        // Keep keys this version does not know.
        auto existing = IniFile::read(path);
        if (existing)
            ini = existing.value();
    }
    // Every known field is written, including empty texts, so the saved file spells out each
    // setting.
    ini.setValue(u"database"_s, u"host"_s, database.host);
    ini.setValue(u"database"_s, u"port"_s, QString::number(database.port));
    ini.setValue(u"database"_s, u"name"_s, database.name);
    ini.setValue(u"database"_s, u"user"_s, database.user);
    ini.setValue(u"database"_s, u"password"_s, database.password);
    ini.setValue(u"database"_s, u"connect_timeout_s"_s, QString::number(database.connectTimeoutS));
    ini.setValue(u"integrator"_s, u"endpoint"_s, integrator.endpoint);
    ini.setValue(u"integrator"_s, u"ca_file"_s, integrator.caFile);
    ini.setValue(u"integrator"_s, u"timeout_s"_s, QString::number(integrator.timeoutS));
    ini.setValue(u"integrator"_s, u"max_in_flight"_s, QString::number(integrator.maxInFlight));
    ini.setValue(u"integrator"_s, u"max_answer_kb"_s, QString::number(integrator.maxAnswerKB));
    ini.setValue(u"integrator"_s, u"release_unfound_after_s"_s, QString::number(integrator.releaseUnfoundS));
    ini.setValue(u"update"_s, u"enabled"_s, update.enabled ? u"true"_s : u"false"_s);
    ini.setValue(u"update"_s, u"base_url"_s, update.baseUrl);
    ini.setValue(u"update"_s, u"folder"_s, update.folder);
    ini.setValue(u"update"_s, u"timeout_s"_s, QString::number(update.timeoutS));
    ini.setValue(u"mail"_s, u"ca_file"_s, mail.caFile);
    ini.setValue(u"mail"_s, u"timeout_s"_s, QString::number(mail.timeoutS));
    ini.setValue(u"archive"_s, u"folder"_s, archive.folder);
    ini.setValue(u"archive"_s, u"after_send"_s, archive.afterSend ? u"true"_s : u"false"_s);
    ini.setValue(u"archive"_s, u"incoming_folder"_s, archive.incomingFolder);
    ini.setValue(u"viewer"_s, u"external_pdf"_s, viewer.externalPdf ? u"true"_s : u"false"_s);
    ini.setValue(u"waits"_s, u"send_ms"_s, QString::number(waits.sendMs));
    ini.setValue(u"waits"_s, u"view_ms"_s, QString::number(waits.viewMs));
    ini.setValue(u"waits"_s, u"pdf_ms"_s, QString::number(waits.pdfMs));
    ini.setValue(u"waits"_s, u"archive_ms"_s, QString::number(waits.archiveMs));
    ini.setValue(u"paths"_s, u"program_folder"_s, paths.programFolder);
    // Goes through IniFile::write, so the file ends up with owner-only permissions.
    return ini.write(path);
}

// An empty setting means the arsiv folder under dataFolder().
QString Settings::archiveFolder() const
{
    if (!archive.folder.isEmpty())
        return archive.folder;
    return joinPath(dataFolder(), u"arsiv"_s);
}

// An empty setting means a fixed path under dataFolder().
QString Settings::incomingArchiveFolder() const
{
    if (!archive.incomingFolder.isEmpty())
        return archive.incomingFolder;
    return joinPath(dataFolder(), u"EFATURA/ZELMAR/GELEN/GELENFATURALAR"_s);
}

} // namespace efatura
