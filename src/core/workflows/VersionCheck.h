#pragma once

#include "common/Result.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace efatura {

// Text written on Windows by hand may come in the Turkish code page instead of UTF-8.
QString decodeWindows1254(const QByteArray &bytes);
// UTF-8 when the bytes are valid UTF-8 (a leading byte-order mark is dropped), else Windows-1254.
QString decodeText(const QByteArray &bytes);
// Lines ended by CR LF, LF or CR; a final line ending adds no empty line.
QStringList splitLines(const QString &text);

// "Versiyon.txt" on the download server: "ok", the newest version, an unused line, then one line
// per entry of the change list.
struct VersionFile {
    QStringList lines;

    static Result<VersionFile> parse(const QByteArray &bytes);

    bool marked() const { return lines.value(0) == QStringLiteral("ok"); }
    QString newest() const { return lines.value(1); }
    QStringList changes() const { return lines.mid(3); }
};

// The maker's download server: the version file and the help archive. Every request is https with
// the peer verified, never served from a cache, and limited in time.
class UpdateServer {
public:
    explicit UpdateServer(const Settings &settings);
    ~UpdateServer();
    UpdateServer(const UpdateServer &) = delete;
    UpdateServer &operator=(const UpdateServer &) = delete;

    Result<QUrl> versionFileUrl() const;
    Result<QUrl> helpArchiveUrl() const;

    // From now on, nothing this server does lasts past the deadline.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }

    // True when the server answers the address with 200 or 302; the redirect itself is looked at,
    // not followed.
    QCoro::Task<bool> CheckUrl(QUrl url);
    // Fetches the address (following https redirects) into the file. Anything but a 2xx answer is
    // a failure, and the file is then left as it was.
    QCoro::Task<Status> GetInetFile(QUrl url, QString file);
    // The same for larger files, up to MaxDownloadBytes and DownloadDeadlineS in all (or the server's
    // deadline when that is sooner).
    QCoro::Task<Status> DownloadFile(QUrl url, QString file);
    static constexpr qint64 MaxDownloadBytes = qint64(128) * 1024 * 1024;
    static constexpr int DownloadDeadlineS = 600;

    // Why the last CheckUrl said no, for the log.
    const Error &lastError() const { return m_lastError; }

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Result<Answer>> get(QUrl url, bool followRedirects, QByteArray agent, qint64 maxBytes,
                                    bool totalDeadline);

    Settings m_settings;
    Result<QSslConfiguration> m_tls;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    Error m_lastError;
};

struct VersionCheckResult {
    enum class Outcome {
        Unreachable, // no 200/302 for the version file: ends quietly
        Offline,     // the system reports no connection
        Failed,      // the file could not be fetched or read: ends quietly, nothing stale is used
        NotMarked,   // the first line is not "ok": only the newest version is shown
        Same,        // the server names the running version
        Newer,       // any other version text
    };
    Outcome outcome = Outcome::Unreachable;
    QString newest;
    QString own;
    QStringList changes;
    Error error;
};

// `YeniVersiyonKontrol` without the window: checks the address, fetches the version file into
// localFile and compares its second line with ownVersion as plain text.
QCoro::Task<VersionCheckResult> YeniVersiyonKontrol(UpdateServer &server, QString localFile,
                                                    QString ownVersion);

} // namespace efatura
