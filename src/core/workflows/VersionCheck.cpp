/*
 * Looks up the maker's download server, fetches small files and larger downloads over https into
 * local files, and runs the version check. Every request goes through UpdateServer::get, which
 * applies the TLS settings, the user agent, the size cap and the time limits. It turns a reply
 * into an answer holding the status and body, or into an error. CheckUrl, GetInetFile and
 * DownloadFile share one network manager and the deadline set on the server, and DownloadFile
 * narrows that deadline only while it runs. YeniVersiyonKontrol chains them in a fixed order: URL,
 * reachability, connectivity, download, reading the file back, then parsing and comparing.
 */
#include "VersionCheck.h"

#include "common/Files.h"
#include "common/Routines.h"
#include "net/Connectivity.h"
#include "net/Https.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString decodeWindows1254(const QByteArray &bytes)
{
    // Bytes 0x80 to 0x9F are looked up in this table, indexed from 0x80, and six further bytes are
    // mapped one by one below. Every other byte keeps its own value as the code point, so ASCII
    // and the rest of the upper half pass through unchanged.
    static const char16_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0xFFFD, 0x0178,
    };
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        char16_t c = b;
        if (b >= 0x80 && b < 0xA0)
            c = high[b - 0x80];
        else if (b == 0xD0)
            c = 0x011E; // Ğ
        else if (b == 0xDD)
            c = 0x0130; // İ
        else if (b == 0xDE)
            c = 0x015E; // Ş
        else if (b == 0xF0)
            c = 0x011F; // ğ
        else if (b == 0xFD)
            c = 0x0131; // ı
        else if (b == 0xFE)
            c = 0x015F; // ş
        out += QChar(c);
    }
    return out;
}

// A single UTF-8 error anywhere sends the whole input to Windows-1254. A file is never decoded
// half one way and half the other.
QString decodeText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1254(bytes);
}

QStringList splitLines(const QString &text)
{
    QString normal = text;
    // CR LF is replaced before a lone CR, so a Windows line end becomes one line break, not two.
    // For example, "a\r\nb\r" becomes "a\nb\n", loses its final "\n" and splits into ["a", "b"].
    normal.replace(u"\r\n"_s, u"\n"_s);
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Empty text gives no lines at all, not one empty line. Text of only "\n\n" gives ["", ""].
    if (normal.isEmpty())
        return {};
    if (normal.endsWith(QLatin1Char('\n')))
        normal.chop(1);
    return normal.split(QLatin1Char('\n'));
}

Result<VersionFile> VersionFile::parse(const QByteArray &bytes)
{
    VersionFile file;
    file.lines = splitLines(decodeText(bytes));
    // Fewer than two lines means newest() has nothing to read. The error's detail carries the line
    // count found. A file of exactly two lines is accepted and simply has an empty change list.
    if (file.lines.size() < 2)
        return makeError(ErrorKind::Input, u"Sürüm dosyası eksik: en az iki satır olmalı."_s,
                         u"%1 satır"_s.arg(file.lines.size()));
    return file;
}

// The TLS configuration is built once here. If it fails, the failure is kept, and every request
// returns it before anything is sent.
UpdateServer::UpdateServer(const Settings &settings)
    : m_settings(settings), m_tls(net::tlsConfiguration(settings.integrator.caFile))
{
}

UpdateServer::~UpdateServer() = default;

namespace {

// Trailing slashes are stripped from the base URL's path before the fixed path is appended, so no
// double slash appears. For example, a base path "/files//" with "/yardim.zip" gives
// "/files/yardim.zip".
Result<QUrl> onServer(const QString &baseUrl, const QString &path)
{
    auto base = net::httpsUrl(baseUrl);
    if (!base)
        return base.error();
    QUrl url = base.value();
    QString prefix = url.path(QUrl::FullyDecoded);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path, QUrl::DecodedMode);
    return url;
}

} // namespace

Result<QUrl> UpdateServer::versionFileUrl() const
{
    return onServer(m_settings.update.baseUrl, u"/download/%1/Versiyon.txt"_s.arg(m_settings.update.folder));
}

Result<QUrl> UpdateServer::helpArchiveUrl() const
{
    return onServer(m_settings.update.baseUrl, u"/yardim.zip"_s);
}

// Checks run in order before any request: the TLS setup, the https scheme and an already expired
// total deadline. The network manager is created on the first request and reused after that.
QCoro::Task<Result<UpdateServer::Answer>> UpdateServer::get(QUrl url, bool followRedirects, QByteArray agent,
                                                            qint64 maxBytes, bool totalDeadline)
{
    if (!m_tls)
        co_return m_tls.error();
    if (url.scheme() != u"https"_s)
        co_return makeError(ErrorKind::Config,
                            u"Sunucu adresi https ile başlamalıdır: %1"_s.arg(shownUrl(url.toString())));
    if (totalDeadline && m_deadline.hasExpired())
        co_return makeError(ErrorKind::Network,
                            u"Sunucu zamanında cevap vermedi: %1"_s.arg(shownUrl(url.toString())));
    if (!m_nam)
        m_nam = std::make_unique<QNetworkAccessManager>();

    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls.value());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    // One or two requests per check: a connection kept open would only be found closed next time.
    request.setRawHeader("Connection", "close");
    // The transfer timeout is the per-request limit from settings. The total deadline, when asked
    // for, is enforced separately by the wait below.
    request.setTransferTimeout(m_settings.update.timeoutS * 1000);

    QPointer<QNetworkReply> reply = m_nam->get(request);
    // When the bytes received pass maxBytes, the reply is aborted and this flag is set. A maxBytes
    // of zero or less puts no cap on the size. The reply is the connection's context, so the
    // handler stops with it.
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&tooLarge, reply, maxBytes](qint64 received, qint64) {
                         if (maxBytes > 0 && received > maxBytes && reply) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    // The remaining time is raised to at least 1 ms, so a deadline about to expire still waits
    // briefly. Without a total deadline, or with a deadline of forever, -1 asks the waiter for no
    // total limit.
    const auto wait = totalDeadline && !m_deadline.isForever()
                          ? std::chrono::milliseconds(std::max<qint64>(1, m_deadline.remainingTime()))
                          : std::chrono::milliseconds(-1);
    auto waiter = qCoro(reply.data());
    auto finishing = waiter.waitForFinished(wait);
    const bool finished = co_await finishing;
    // The reply can be deleted while the coroutine is suspended. The QPointer then reads null, and
    // this is reported as a cancelled request.
    if (!reply)
        co_return makeError(ErrorKind::Network, u"İstek iptal edildi: %1"_s.arg(shownUrl(url.toString())));
    const auto cleanup = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    if (!finished) {
        // Signals are disconnected before the abort, so the progress handler cannot run again
        // against this frame.
        reply->disconnect();
        reply->abort();
        co_return makeError(ErrorKind::Network,
                            u"Sunucu zamanında cevap vermedi: %1"_s.arg(shownUrl(url.toString())));
    }
    // This is checked before the error code, because the abort it caused would otherwise be
    // reported as an unreachable server.
    if (tooLarge)
        co_return makeError(ErrorKind::Network,
                            u"Sunucunun cevabı beklenenden büyük (%1 sınırı aşıldı): %2"_s.arg(
                                fileSizeText(maxBytes, QLocale(QLocale::Turkish)), shownUrl(url.toString())));

    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error status is an answer (the caller judges it); a broken transfer is not, even when the
    // status line had arrived.
    const QNetworkReply::NetworkError error = reply->error();
    // Qt's content and server error ranges stand for HTTP error statuses. For example, a 404 falls
    // in them, so its status and body are returned to the caller. A TLS or connection failure
    // falls outside them and becomes an error here, as does any reply with no status line (status
    // 0).
    const bool httpStatusError =
        (error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError) ||
        error >= QNetworkReply::InternalServerError;
    if (answer.status == 0 || (error != QNetworkReply::NoError && !httpStatusError))
        co_return makeError(ErrorKind::Network, u"Sunucuya ulaşılamadı: %1"_s.arg(shownUrl(url.toString())),
                            reply->errorString());
    answer.body = reply->readAll();
    co_return answer;
}

QCoro::Task<bool> UpdateServer::CheckUrl(QUrl url)
{
    // Calls are made in a statement of their own, then awaited: GCC 12 destroys the temporaries of a
    // call written inside a co_await expression twice.
    const QByteArray agent("InetURL:/1.0");
    // No redirects are followed, so a 302 is seen as such and not chased. The answer is capped at
    // 1 << 20 bytes (1 MiB), and the server's total deadline applies.
    auto request = get(url, false, agent, 1 << 20, true);
    auto answer = co_await request;
    if (!answer) {
        // Only failures set m_lastError. A successful check leaves the previous error in place.
        m_lastError = answer.error();
        co_return false;
    }
    if (answer->status == 200 || answer->status == 302)
        co_return true;
    m_lastError =
        makeError(ErrorKind::Network,
                  u"Sunucu %1 durum kodu döndü: %2"_s.arg(answer->status).arg(shownUrl(url.toString())));
    co_return false;
}

namespace {

Status storeAnswer(const QUrl &url, int status, const QByteArray &body, const QString &file)
{
    // A status outside 200 to 299 stops the store before the folder or the file is touched.
    if (status < 200 || status >= 300)
        return makeError(ErrorKind::Network,
                         u"Dosya indirilemedi (HTTP %1): %2"_s.arg(status).arg(shownUrl(url.toString())));
    if (const Status folder = ensureFolder(QFileInfo(file).absolutePath()); !folder)
        return folder;
    return writeFileAtomically(file, body);
}

} // namespace

QCoro::Task<Status> UpdateServer::GetInetFile(QUrl url, QString file)
{
    // The user agent is the executable's file name. "efatura" is used when that name is empty.
    QByteArray agent = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    if (agent.isEmpty())
        agent = "efatura";
    // Redirects are followed, and the answer is capped at 1 MiB like CheckUrl.
    auto request = get(url, true, agent, 1 << 20, true);
    auto answer = co_await request;
    if (!answer)
        co_return answer.error();
    co_return storeAnswer(url, answer->status, answer->body, file);
}

QCoro::Task<Status> UpdateServer::DownloadFile(QUrl url, QString file)
{
    const QByteArray agent("efatura");
    // The server's deadline is saved and replaced by whichever is sooner: its own value or 600
    // seconds from now. For example, a server deadline with 30 s left stays at 30 s, while a
    // forever deadline becomes 600 s. The saved value is put back after the request, so later
    // calls see the server's deadline again.
    const QDeadlineTimer serverDeadline = m_deadline;
    const QDeadlineTimer own(qint64(DownloadDeadlineS) * 1000);
    if (m_deadline.isForever() || own < m_deadline)
        m_deadline = own;
    auto request = get(url, true, agent, MaxDownloadBytes, true);
    auto answer = co_await request;
    m_deadline = serverDeadline;
    if (!answer)
        co_return answer.error();
    co_return storeAnswer(url, answer->status, answer->body, file);
}

QCoro::Task<VersionCheckResult> YeniVersiyonKontrol(UpdateServer &server, QString localFile,
                                                    QString ownVersion)
{
    VersionCheckResult result;
    result.own = ownVersion;
    const auto url = server.versionFileUrl();
    if (!url) {
        result.error = url.error();
        co_return result;
    }
    auto check = server.CheckUrl(url.value());
    // When the check fails, the outcome is left as Unreachable.
    if (!co_await check) {
        result.error = server.lastError();
        co_return result;
    }
    if (!net::KullaniciOnlinemi()) {
        result.outcome = VersionCheckResult::Outcome::Offline;
        co_return result;
    }
    // Every early return from here on reports Failed with its error.
    result.outcome = VersionCheckResult::Outcome::Failed;
    auto download = server.GetInetFile(url.value(), localFile);
    if (const Status got = co_await download; !got) {
        result.error = got.error();
        co_return result;
    }
    // The file is read back from disk after a successful download. A failed download returns
    // above, so an older copy of localFile is never parsed.
    QFile local(localFile);
    if (!local.open(QIODevice::ReadOnly)) {
        result.error = makeError(ErrorKind::File,
                                 u"Sürüm dosyası okunamadı: %1"_s.arg(QDir::toNativeSeparators(localFile)),
                                 local.errorString());
        co_return result;
    }
    const auto file = VersionFile::parse(local.readAll());
    if (!file) {
        result.error = file.error();
        co_return result;
    }
    result.newest = file->newest();
    // NotMarked still carries the newest version, but not the change list.
    if (!file->marked()) {
        result.outcome = VersionCheckResult::Outcome::NotMarked;
        co_return result;
    }
    result.changes = file->changes();
    // The comparison is exact text. For example, "2.4.1" against "2.4.1 " counts as Newer.
    result.outcome =
        result.newest == ownVersion ? VersionCheckResult::Outcome::Same : VersionCheckResult::Outcome::Newer;
    co_return result;
}

} // namespace efatura
