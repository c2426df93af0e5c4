// efatura-sandbox: a local integrator for the demo, the tests and the benchmarks.
#include "SandboxServer.h"
#include "SandboxState.h"
#include "SmtpSink.h"
#include "SoapService.h"
#include "common/BuildInfo.h"
#include "common/Files.h"
#include "document/RulesCheck.h"
#include "document/UblValidator.h"
#include "integrator/SoapCodec.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::sandbox;

namespace {

// The two ends of a socket pair: the signal handler writes to end 1 and a QSocketNotifier reads
// end 0. Both stay -1 unless socketpair succeeds, and handlers are installed only after it does.
int signalPipe[2] = {-1, -1};

// Only writes one byte, which is allowed inside a signal handler. The byte wakes the notifier in
// the event loop, which quits the application, so main's state saving after exec() still runs. The
// write result is deliberately ignored.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// A self-signed certificate for 127.0.0.1 and localhost, made with the openssl tool. Kept in the state
// folder when there is one, so restarts keep the same certificate.
Result<std::pair<QSslCertificate, QSslKey>> certificate(const QString &stateFolder)
{
    // Made even when a state folder is given. Without one, the files live in this temporary folder
    // and vanish when the function returns, which is harmless because the certificate and key are
    // already loaded into memory.
    QTemporaryDir temp;
    const QString folder = stateFolder.isEmpty() ? temp.path() : stateFolder;
    const QString certPath = QDir(folder).filePath(u"sandbox-cert.pem"_s);
    const QString keyPath = QDir(folder).filePath(u"sandbox-key.pem"_s);
    // Yields nothing when either file cannot be opened, holds no certificate, holds a key that
    // reads as neither EC nor RSA PEM, or when the certificate expires within a day. Any of these
    // leads to a new pair that overwrites the files.
    const auto load = [&]() -> std::optional<std::pair<QSslCertificate, QSslKey>> {
        QFile c(certPath), k(keyPath);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QSslCertificate> certs = QSslCertificate::fromData(c.readAll(), QSsl::Pem);
        const QByteArray keyData = k.readAll();
        // Tried as EC first, the kind openssl makes below; RSA is the fallback, so an RSA key
        // placed in the folder also loads.
        QSslKey key(keyData, QSsl::Ec, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyData, QSsl::Rsa, QSsl::Pem);
        if (certs.isEmpty() || key.isNull() ||
            certs.first().expiryDate() < QDateTime::currentDateTime().addDays(1))
            return std::nullopt;
        return std::pair{certs.first(), key};
    };
    if (auto existing = load())
        return *existing;
    // Self-signed X.509 on a P-256 key, unencrypted, valid 825 days, with both loopback names in
    // subjectAltName. If openssl cannot be started, waitForFinished returns false and the error
    // branch reports it.
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s, keyPath, u"-out"_s, certPath,
                   u"-days"_s, u"825"_s, u"-subj"_s, u"/CN=efatura-sandbox"_s, u"-addext"_s,
                   u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return makeError(ErrorKind::Config,
                         u"Sertifika üretilemedi (openssl): %1"_s.arg(
                             QString::fromLocal8Bit(openssl.readAllStandardError().trimmed())));
    // The key file is limited to owner read and write; a failure here is not checked.
    QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Reloading confirms that openssl really wrote readable files.
    if (auto made = load())
        return *made;
    return makeError(ErrorKind::Config, u"Üretilen sertifika okunamadı"_s);
}

} // namespace

int main(int argc, char *argv[])
{
    // PDF renderings need fonts and a paint device, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"efatura-sandbox"_s);
    // The build info text becomes what --version prints.
    QCoreApplication::setApplicationVersion(GetBuildInfo().text());

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Yerel entegratör: IntegrationService.asmx SOAP hizmeti, indirme "
                                     u"sunucusu (Versiyon.txt, yardim.zip) ve "
                                     "/admin/ altında JSON yönetim arabirimi."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    // Defaults to 8443; 0 lets the system pick a free port, which then shows up in the printed
    // address.
    const QCommandLineOption port(u"port"_s,
                                  u"Dinlenecek port (0: boş bir port; seçilen adres ilk satırda yazılır)."_s,
                                  u"PORT"_s, u"8443"_s);
    const QCommandLineOption https(u"https"_s,
                                   u"HTTPS ile hizmet ver (başlangıçta kendinden imzalı sertifika)."_s);
    const QCommandLineOption caOut(
        u"ca-out"_s, u"HTTPS sertifikasının yazılacağı dosya (istemcinin güveneceği CA)."_s, u"DOSYA"_s);
    const QCommandLineOption stateDir(u"state"_s, u"Durumun saklanacağı klasör (yoksa her şey bellekte)."_s,
                                      u"KLASÖR"_s);
    const QCommandLineOption seed(
        u"seed"_s, u"Demo verisi yerine yüklenecek JSON dosyası (README'ye bakınız)."_s, u"DOSYA"_s);
    const QCommandLineOption ticketLifetime(
        u"ticket-lifetime"_s, u"Oturum biletinin ömrü, saniye (varsayılan 3600)."_s, u"SANİYE"_s);
    const QCommandLineOption smtpPort(
        u"smtp-port"_s,
        u"SMTP alıcısının portu (0: boş bir port); gelen postalar /admin/smtp/mails altında."_s, u"PORT"_s);
    const QCommandLineOption fullAnswers(
        u"full-answers"_s, u"Yanıtlarda boş metin elemanlarını da yaz (gerçek servis bunları yazmaz)."_s);
    parser.addOptions({port, https, caOut, stateDir, seed, ticketLifetime, smtpPort, fullAnswers});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Every setup failure goes through here and makes main exit with code 2 before the event loop
    // starts.
    const auto fail = [&](const QString &message) {
        err << "efatura-sandbox: " << message << '\n';
        err.flush();
        return 2;
    };

    bool portOk = false;
    // A non-numeric value fails toInt, so it is rejected along with values outside 0 to 65535.
    const int portNumber = parser.value(port).toInt(&portOk);
    if (!portOk || portNumber < 0 || portNumber > 65535)
        return fail(u"geçersiz port: %1"_s.arg(parser.value(port)));

    SandboxState state;
    QString stateFile;
    // The folder is created if missing; the state lives in state.json inside it. Without --state,
    // stateFile stays empty.
    if (parser.isSet(stateDir)) {
        const QString folder = parser.value(stateDir);
        if (const Status s = ensureFolder(folder); !s)
            return fail(s.error().fullText());
        stateFile = QDir(folder).filePath(u"state.json"_s);
    }
    bool loaded = false;
    // Precedence: an existing state file wins unless --seed is given, then the seed file, then the
    // demo data. E.g. --state dir --seed x.json ignores dir/state.json and loads x.json.
    if (!stateFile.isEmpty() && QFile::exists(stateFile) && !parser.isSet(seed)) {
        QFile f(stateFile);
        if (!f.open(QIODevice::ReadOnly))
            return fail(u"durum dosyası okunamadı: %1"_s.arg(stateFile));
        const QJsonDocument d = QJsonDocument::fromJson(f.readAll());
        if (!d.isObject())
            return fail(u"durum dosyası bozuk: %1"_s.arg(stateFile));
        if (const Status s = state.fromJson(d.object()); !s)
            return fail(u"durum dosyası okunamadı: %1"_s.arg(s.error().fullText()));
        loaded = true;
    }
    if (!loaded && parser.isSet(seed)) {
        QFile f(parser.value(seed));
        if (!f.open(QIODevice::ReadOnly))
            return fail(u"tohum dosyası okunamadı: %1"_s.arg(parser.value(seed)));
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &e);
        if (!d.isObject())
            return fail(u"tohum dosyası JSON değil: %1"_s.arg(e.errorString()));
        if (const Status s = state.applySeed(d.object(), true); !s)
            return fail(u"tohum dosyası: %1"_s.arg(s.error().fullText()));
        loaded = true;
    }
    if (!loaded)
        state.seedDemo();
    // A non-numeric or zero value makes toInt give 0 or less, which is raised to 1 second.
    if (parser.isSet(ticketLifetime))
        state.ticketLifetimeS = std::max(1, parser.value(ticketLifetime).toInt());
    // The validator is preloaded before serving, and a failure stops startup. Missing rules, by
    // contrast, only produce a warning, and documents are then checked against the schema alone.
    if (const Status s = UblValidator::preload(); !s)
        return fail(s.error().fullText());
    integrator::SoapService::setFullAnswers(parser.isSet(fullAnswers));
    if (const QString missing = RulesChecker::unavailableReason(); !missing.isEmpty())
        err << "efatura-sandbox: GİB kuralları denetlenmeyecek, yalnızca şema: " << missing << '\n';

    SandboxServer server(state);
    server.setStateFile(stateFile);
    server.startRules();
    const bool tls = parser.isSet(https);
    QByteArray certificatePem;
    // The certificate comes from the state folder when there is one. Its PEM is kept so it can be
    // written to --ca-out once listening has succeeded.
    if (tls) {
        auto cert = certificate(parser.isSet(stateDir) ? parser.value(stateDir) : QString());
        if (!cert)
            return fail(cert.error().fullText());
        server.sslSetup(cert->first, cert->second);
        certificatePem = cert->first.toPem();
    }
    // Binds to loopback only; listen returns the bound port or 0 on failure.
    const quint16 chosen = server.listen(QHostAddress::LocalHost, quint16(portNumber));
    if (chosen == 0)
        return fail(u"127.0.0.1:%1 dinlenemiyor (port kullanımda olabilir)"_s.arg(portNumber));
    const QString base = u"%1://127.0.0.1:%2"_s.arg(tls ? u"https"_s : u"http"_s).arg(chosen);
    server.setServiceUrl(base + u"/IntegrationService.asmx"_s);
    // --ca-out is ignored without --https.
    if (tls && parser.isSet(caOut)) {
        if (const Status s = writeFileAtomically(parser.value(caOut), certificatePem); !s)
            return fail(s.error().fullText());
    }

    // If socketpair fails, no handlers are installed, so SIGTERM and SIGINT end the process in the
    // default way, without the state saving below.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    // Ignored so that writing to a socket the peer has closed returns an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    SmtpSink smtp;
    // The SMTP receiver listens only when --smtp-port is given; 0 picks a free port, which is
    // printed.
    if (parser.isSet(smtpPort)) {
        const int p = parser.value(smtpPort).toInt(&portOk);
        if (!portOk || p < 0 || p > 65535 || !smtp.listen(quint16(p)))
            return fail(u"SMTP için 127.0.0.1:%1 dinlenemiyor"_s.arg(parser.value(smtpPort)));
        server.setSmtpSink(&smtp);
        out << "efatura-sandbox: smtp on 127.0.0.1:" << smtp.port() << '\n';
    }
    out << "efatura-sandbox: listening on " << base << '\n';
    out << "efatura-sandbox: service " << base << "/IntegrationService.asmx, download " << base
        << "/download/\n";
    // Flushed before the event loop so a parent process reading stdout sees the addresses at once.
    out.flush();

    // Once the loop ends, for example through the signal pipe, the state is saved. A save failure
    // is printed but does not change the exit code, which is the event loop's.
    const int rc = app.exec();
    if (const Status s = server.saveState(); !s)
        err << "efatura-sandbox: " << s.error().fullText() << '\n';
    return rc;
}
