/*
 * Runs a throwaway Exim daemon on a loopback port as an SMTP server. It offers AUTH only over TLS,
 * accepts PLAIN or LOGIN only for the given user and password, and queues accepted mail instead of
 * delivering it. start() makes a self-signed certificate with openssl, writes the configuration,
 * launches the daemon and waits until the port answers. stop() signals the pid read from the pid
 * file, and accepted() parses the spool files back into messages. Everything lives in one
 * temporary folder, so accepted() sees only this instance's mail.
 */
#include "LoopbackMailServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// First of exim4 or exim found in the sbin and bin folders, or an empty string.
QString eximBinary()
{
    for (const QString &name : {u"exim4"_s, u"exim"_s}) {
        const QString found =
            QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/usr/bin"_s, u"/sbin"_s});
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Listening on port 0 lets the OS pick a free localhost port, which is released when probe is
// destroyed; 0 means listening failed.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Exim's string expansion treats these specially inside the braces of ${if eq{...}{...}}.
QString eximLiteral(const QString &text)
{
    // Backslash-escapes the four characters, so a$b becomes a\$b.
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'$' || c == u'{' || c == u'}')
            out += u'\\';
        out += c;
    }
    return out;
}

// The header part of a spool "-H" file: each header is "NNNX " (length, flag) and its text, continued on
// lines that start with white space.
QByteArray headersOf(const QList<QByteArray> &lines, int from)
{
    QByteArray out;
    for (int i = from; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            continue;
        // Continuation lines keep their leading white space.
        if (line.at(0) == ' ' || line.at(0) == '\t') {
            out += line + "\r\n";
            continue;
        }
        // "NNNF Header: value": its length in digits, a flag (a blank for most), a blank, the header.
        int digits = 0;
        while (digits < line.size() && line.at(digits) >= '0' && line.at(digits) <= '9')
            ++digits;
        // Lines with no length prefix, or too short for a flag and a blank, are skipped.
        if (digits == 0 || digits + 2 > line.size())
            continue;
        // "*" marks a header Exim dropped (replaced by its own); the rest are as sent.
        if (line.at(digits) == '*')
            continue;
        // Drops the digits, the flag and the blank; "023  Subject: hi" gives "Subject: hi".
        out += line.mid(digits + 2) + "\r\n";
    }
    return out;
}

} // namespace

LoopbackMailServer::LoopbackMailServer(QString user, QString password)
    : m_user(std::move(user)), m_password(std::move(password))
{
}

LoopbackMailServer::~LoopbackMailServer()
{
    // A second stop() is harmless because stop() resets m_pid.
    stop();
}

bool LoopbackMailServer::installed()
{
    return !eximBinary().isEmpty();
}

// The certificate start() writes; it exists only after openssl succeeded.
QString LoopbackMailServer::caFile() const
{
    return m_dir.filePath(u"cert.pem"_s);
}

bool LoopbackMailServer::start()
{
    const QString exim = eximBinary();
    if (exim.isEmpty()) {
        m_error = u"exim4 is not installed (scripts/setup installs exim4-daemon-light)"_s;
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return false;
    }
    const QString dir = m_dir.path();
    QDir().mkpath(dir + u"/spool"_s);
    QDir().mkpath(dir + u"/log"_s);
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                                 u"2"_s, u"-subj"_s, u"/CN=localhost"_s, u"-addext"_s,
                                 u"subjectAltName=DNS:localhost,IP:127.0.0.1"_s, u"-keyout"_s,
                                 dir + u"/key.pem"_s, u"-out"_s, dir + u"/cert.pem"_s});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        m_error = u"openssl: "_s + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    m_port = freePort();
    // Escaped because they are placed inside the braces of the authenticators' eq conditions.
    const QString user = eximLiteral(m_user);
    const QString password = eximLiteral(m_password);
    // auth_advertise_hosts expands to * only when the session has a TLS cipher, so AUTH appears
    // after STARTTLS. The rcpt ACL denies every unauthenticated recipient. PLAIN reads the name
    // and password from $auth2 and $auth3, LOGIN from $auth1 and $auth2. queue_only keeps accepted
    // mail in spool/input.
    const QString config = uR"(primary_hostname = localhost
spool_directory = %1/spool
log_file_path = %1/log/%slog
pid_file_path = %1/exim.pid
exim_user = root
exim_group = root
keep_environment =
daemon_smtp_ports = %2
local_interfaces = 127.0.0.1
tls_advertise_hosts = *
tls_certificate = %1/cert.pem
tls_privatekey = %1/key.pem
auth_advertise_hosts = ${if eq{$tls_in_cipher}{}{}{*}}
queue_only = true
acl_smtp_rcpt = acl_check_rcpt
begin acl
acl_check_rcpt:
  deny message = Authentication required
       !authenticated = *
  accept
begin routers
begin transports
begin authenticators
plain:
  driver = plaintext
  public_name = PLAIN
  server_prompts = :
  server_condition = ${if and {{eq{$auth2}{%3}}{eq{$auth3}{%4}}}}
  server_set_id = $auth2
login:
  driver = plaintext
  public_name = LOGIN
  server_prompts = Username:: : Password::
  server_condition = ${if and {{eq{$auth1}{%3}}{eq{$auth2}{%4}}}}
  server_set_id = $auth1
)"_s.arg(dir)
                               .arg(m_port)
                               .arg(user, password);
    QFile file(dir + u"/exim.conf"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = u"cannot write the configuration"_s;
        return false;
    }
    file.close();

    QProcess daemon;
    daemon.setProgram(exim);
    // -C selects this configuration, -bd runs the listening daemon and -oP names the pid file.
    daemon.setArguments({u"-C"_s, file.fileName(), u"-bd"_s, u"-oP"_s, dir + u"/exim.pid"_s});
    daemon.setStandardOutputFile(dir + u"/log/stdout"_s);
    daemon.setStandardErrorFile(dir + u"/log/stderr"_s);
    qint64 launcher = 0;
    if (!daemon.startDetached(&launcher)) {
        m_error = u"exim did not start"_s;
        return false;
    }
    // The daemon forks; its own pid is in the pid file once it listens.
    const QDeadlineTimer deadline(15000);
    // Polls for up to 15 s, each try waiting at most 200 ms to connect and then 50 ms more.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            QFile pid(dir + u"/exim.pid"_s);
            if (pid.open(QIODevice::ReadOnly))
                m_pid = pid.readAll().trimmed().toLongLong();
            return true;
        }
        QThread::msleep(50);
    }
    // On timeout, the daemon's stderr and Exim's main log go into m_error.
    QFile log(dir + u"/log/stderr"_s);
    log.open(QIODevice::ReadOnly);
    QFile mainlog(dir + u"/log/mainlog"_s);
    mainlog.open(QIODevice::ReadOnly);
    m_error = u"exim did not listen on port %1: %2 %3"_s.arg(m_port).arg(
        QString::fromLocal8Bit(log.readAll()), QString::fromLocal8Bit(mainlog.readAll()));
    return false;
}

void LoopbackMailServer::stop()
{
    // Sends SIGTERM, then probes with signal 0 every 20 ms for up to 5 s until the process is
    // gone. m_pid is cleared either way.
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        // Gone once the port is free again.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && ::kill(pid_t(m_pid), 0) == 0)
            QThread::msleep(20);
        m_pid = 0;
    }
}

QList<LoopbackMailServer::Message> LoopbackMailServer::accepted() const
{
    QList<Message> messages;
    const QDir input(m_dir.filePath(u"spool/input"_s));
    // Each queued message is a pair, name-H for the envelope and headers and name-D for the body,
    // taken in name order.
    for (const QString &name : input.entryList({u"*-H"_s}, QDir::Files, QDir::Name)) {
        QFile h(input.filePath(name));
        // Replaces the two-character "-H" suffix with "-D".
        QFile d(input.filePath(name.left(name.size() - 2) + u"-D"_s));
        if (!h.open(QIODevice::ReadOnly) || !d.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = h.readAll().split('\n');
        Message m;
        // Line 3 is the envelope sender in angle brackets, line 4 the time received; "-name value" lines
        // follow; then the count of recipients and the recipients; then a blank line and the headers.
        if (lines.size() > 2)
            m.sender = QString::fromUtf8(lines.at(2).trimmed()).remove(u'<').remove(u'>');
        // Starts after the time line and reads option lines until the first that does not begin
        // with '-'.
        int i = 4;
        for (; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            if (line.startsWith("--auth_id "))
                m.authenticatedAs = QString::fromUtf8(line.mid(10));
            else if (line.startsWith("-tls_cipher "))
                m.tlsCipher = QString::fromUtf8(line.mid(12));
            else if (!line.startsWith('-'))
                break;
        }
        // "XX" (the non-recipients tree) comes first, then the count.
        if (i < lines.size() && lines.at(i).startsWith("XX"))
            ++i;
        // A missing count line gives zero recipients, and the loop also stops at the end of the
        // file.
        const int count = i < lines.size() ? lines.at(i).trimmed().toInt() : 0;
        for (int r = 1; r <= count && i + r < lines.size(); ++r)
            m.recipients.append(QString::fromUtf8(lines.at(i + r).trimmed()));
        const QByteArray body = d.readAll();
        // The data file's first line is its own id line and is dropped. The headers start after
        // the recipients, and headersOf skips the blank line.
        m.raw = headersOf(lines, i + count + 1) + "\r\n" + body.mid(body.indexOf('\n') + 1);
        messages.append(m);
    }
    return messages;
}
