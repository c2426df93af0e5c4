#pragma once

#include "common/Result.h"

#include <QString>

namespace efatura {

// The installation's settings, one INI file per user (or the file named by --settings).
// The database password and the integrator's address live here, never in the company database.
struct Settings {
    struct Database {
        QString host = QStringLiteral("127.0.0.1");
        int port = 1416;
        QString name = QStringLiteral("efatura");
        QString user = QStringLiteral("efatura");
        QString password;
        int connectTimeoutS = 5;
    } database;

    struct Integrator {
        QString endpoint = defaultEndpoint();
        QString caFile;      // trusted in addition to the system's authorities
        int timeoutS = 60;   // every call
        int maxInFlight = 4; // registration queries of one listing running side by side
        // One answer larger than this is refused; a list asks for its range in parts instead.
        int maxAnswerKB = 64 * 1024;
        // A send whose outcome is unknown and that the integrator's sent lists do not show is given
        // back to the queue only this long after it started: the integrator may still be at work on it.
        int releaseUnfoundS = 900;
    } integrator;

    struct Update {
        bool enabled = true;
        QString baseUrl = QStringLiteral("https://guncelleme.zelmaryazilim.example");
        QString folder = QStringLiteral("dornfeld"); // the installation's folder on the download server
        int timeoutS = 10;
    } update;

    struct Mail {
        QString caFile;    // trusted besides the system's authorities by the mail server's TLS
        int timeoutS = 60; // one mail, from connecting to the server's last answer
    } mail;

    struct Archive {
        QString folder; // the firm's archive of sent and accepted documents; empty: the default below
        // The scheduled service archives the day before after its send run.
        bool afterSend = true;
        // Where "KABUL ET" kept accepted incoming XML before the archive folder held it: still read.
        QString incomingFolder;
    } archive;

    struct Viewer {
        bool externalPdf = false; // incoming PDFs in the desktop's PDF program instead of the program's own
    } viewer;

    struct Waits {
        int sendMs = 2000;
        int viewMs = 3000;
        int pdfMs = 4000;
        int archiveMs = 5000;
    } waits;

    struct Paths {
        QString programFolder; // empty: the program's own folder when writable, else the data folder
    } paths;

    // Where the file was read from, and whether it existed.
    QString filePath;
    bool fileExisted = false;

    static QString defaultEndpoint();
    static QString defaultPath();

    // Reads the file. A missing file gives the defaults; a damaged one is an error naming it.
    static Result<Settings> load(const QString &path = QString());
    // A file the user named (--settings): its absence is an error naming it, never the defaults.
    static Result<Settings> loadNamed(const QString &path);
    Status save(const QString &path = QString()) const;

    // The file holds the database password and others may read it: the warning to show, naming the file
    // and the fix; empty when there is nothing to say.
    QString permissionWarning() const;

    // The archive folder with the default filled in (~/.local/share/efatura/arsiv).
    QString archiveFolder() const;
    // The old folder of accepted incoming XML with the default filled in.
    QString incomingArchiveFolder() const;
};

} // namespace efatura
