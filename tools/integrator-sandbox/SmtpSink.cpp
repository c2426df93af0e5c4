/*
 * Receives mail over SMTP on a local TCP port and keeps each accepted message in memory, then
 * decodes stored messages for the admin interface. onConnection gives each socket its own Session
 * and splits the incoming bytes into lines. handleLine runs each line through the session's state:
 * plain commands, the AUTH PLAIN and LOGIN exchanges, or the DATA body up to the lone dot. An
 * accepted message is appended to m_mails and announced through received(). The set credentials
 * and fault (m_user, m_password, m_fault) apply to every session from their next command on.
 * summarizeMime, collectParts and decodeHeaderText turn a stored message into headers, text parts
 * and attachments for toJson, mailsJson and handleAdmin.
 */
#include "SmtpSink.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace efatura::sandbox {

namespace {

// Cap on one message body; the same number is advertised in the EHLO SIZE line.
constexpr qsizetype kMaxMessageBytes = 64 * 1024 * 1024;
// Cap on bytes still waiting in the buffer with no line end; above it the connection is closed.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// Every reply gets the CRLF line ending SMTP needs, so callers pass the text only.
void reply(QTcpSocket *socket, const QByteArray &line)
{
    socket->write(line + "\r\n");
}

// Pulls the mailbox out of a MAIL or RCPT argument. Text between angle brackets wins. Without a
// matching pair it falls back to the trimmed text after the first colon, so "TO: a@b" gives "a@b".
// With no colon either, indexOf gives -1 and mid(0) returns the whole argument.
QByteArray addressOf(const QByteArray &argument)
{
    // "FROM:<a@b> SIZE=123" -> "a@b"
    const qsizetype open = argument.indexOf('<');
    // The search for '>' starts just after '<', so a '>' before the '<' is not taken as the
    // closing bracket.
    const qsizetype close = argument.indexOf('>', open + 1);
    if (open < 0 || close < 0)
        return argument.mid(argument.indexOf(':') + 1).trimmed();
    return argument.mid(open + 1, close - open - 1);
}

} // namespace

// Per-connection protocol state. It is kept apart from the sink so that several clients can be in
// different steps at once.
struct SmtpSink::Session {
    // Command is the normal state. Data collects the message body. The three Auth states wait for
    // the next Base64 line of an AUTH exchange.
    enum class State { Command, Data, AuthPlain, AuthLoginUser, AuthLoginPassword };
    State state = State::Command;
    // Bytes received but not yet ending in '\n'.
    QByteArray buffer;
    QString from;
    QStringList recipients;
    QByteArray data;
    bool greeted = false;
    // Set only by a successful checkLogin. MAIL FROM checks it only while credentials are
    // configured.
    bool authenticated = false;
    // Set once the body would pass kMaxMessageBytes. The rest of the body is still read and
    // dropped until the final dot, which is then answered with 552.
    bool oversized = false;
    QString authUser;
    // User name from AUTH LOGIN, held until the password line arrives.
    QString pendingUser;
};

// The server is a child of the sink, so Qt destroys it together with the sink.
SmtpSink::SmtpSink(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SmtpSink::onConnection);
}

SmtpSink::~SmtpSink() = default;

// QTcpServer takes the address first, so the arguments are swapped here.
bool SmtpSink::listen(quint16 port, const QHostAddress &address)
{
    return m_server->listen(address, port);
}

quint16 SmtpSink::port() const
{
    return m_server->serverPort();
}

QString SmtpSink::errorString() const
{
    return m_server->errorString();
}

void SmtpSink::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

// Maps the admin names to Fault values. On an unknown name it returns false and leaves *fault
// untouched.
bool SmtpSink::faultFromName(const QString &name, Fault *fault)
{
    static const QHash<QString, Fault> names{{u"none"_s, Fault::None},
                                             {u"reject-recipient"_s, Fault::RejectRecipient},
                                             {u"reject-data"_s, Fault::RejectData},
                                             {u"drop"_s, Fault::Drop}};
    const auto it = names.find(name);
    if (it == names.end())
        return false;
    *fault = it.value();
    return true;
}

// Drains every pending connection, because one newConnection signal can stand for several sockets.
void SmtpSink::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The session is held only by the lambda's capture. It lives as long as that connection,
        // which goes when the socket is deleted.
        auto session = std::make_shared<Session>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, session] {
            // A read may end in the middle of a line. The remainder stays in the buffer until its
            // '\n' arrives.
            session->buffer += socket->readAll();
            qsizetype end;
            // The state check stops line handling once a command such as QUIT or the Drop fault
            // has closed the socket, even if more lines are already buffered.
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   (end = session->buffer.indexOf('\n')) >= 0) {
                QByteArray line = session->buffer.left(end);
                session->buffer.remove(0, end + 1);
                // A bare '\n' is accepted as a line end as well as CRLF.
                if (line.endsWith('\r'))
                    line.chop(1);
                handleLine(*session, socket, line);
            }
            // Checked after all complete lines are taken, so only an unterminated line longer than
            // kMaxLineBytes triggers the 500 reply and the disconnect.
            if (session->buffer.size() > kMaxLineBytes) {
                reply(socket, "500 Line too long");
                socket->disconnectFromHost();
            }
        });
        // deleteLater runs after the signal returns, so the readyRead lambda never sees a freed
        // socket mid-call.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The greeting goes out as soon as the client connects, before the client sends anything.
        reply(socket, "220 efatura-sandbox ESMTP ready");
    }
}

// Handles one line without its line ending. In Data state the line is body text. In an Auth state
// it is a Base64 credential. Otherwise it is a command whose verb is matched case-insensitively.
void SmtpSink::handleLine(Session &s, QTcpSocket *socket, const QByteArray &line)
{
    using State = Session::State;
    if (s.state == State::Data) {
        // A lone dot ends the body. The envelope and body are reset whatever the outcome, so the
        // next MAIL starts clean, but authentication is kept.
        if (line == ".") {
            s.state = State::Command;
            // Oversize is checked before the RejectData fault, so an oversized message always gets
            // 552.
            if (s.oversized) {
                reply(socket, "552 Message too large");
            } else if (m_fault == Fault::RejectData) {
                reply(socket, "554 Transaction failed (sandbox fault)");
            } else {
                m_mails.append({s.from, s.recipients, s.authUser, s.data, QDateTime::currentDateTime()});
                // The queue number is 1-based (the new count), while received() gets the 0-based
                // index of the same mail.
                reply(socket, "250 OK queued as " + QByteArray::number(m_mails.size()));
                emit received(int(m_mails.size() - 1));
            }
            s.from.clear();
            s.recipients.clear();
            s.data.clear();
            s.oversized = false;
            return;
        }
        // The check leaves out the CRLF added below, so the stored body can end a little past the
        // cap.
        if (s.data.size() + line.size() > kMaxMessageBytes) {
            s.oversized = true;
            return;
        }
        // Undoes dot-stuffing: a client sends a body line that starts with '.' with one extra dot
        // in front, so "..x" is stored as ".x".
        s.data += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
        return;
    }

    // With no user configured, any name and password are accepted and the name is recorded as
    // authUser. Success or failure, the exchange ends back in Command state.
    const auto checkLogin = [&](const QString &user, const QString &password) {
        if (!m_user.isEmpty() && (user != m_user || password != m_password)) {
            reply(socket, "535 5.7.8 Authentication credentials invalid");
        } else {
            s.authenticated = true;
            s.authUser = user;
            reply(socket, "235 2.7.0 Authentication successful");
        }
        s.state = State::Command;
    };
    const auto plainLogin = [&](const QByteArray &base64) {
        // AUTH PLAIN decodes to authorization identity, NUL, user, NUL, password. The first field
        // is ignored, and anything other than exactly three fields gets 501.
        const QList<QByteArray> parts = QByteArray::fromBase64(base64).split('\0');
        if (parts.size() != 3) {
            reply(socket, "501 Malformed AUTH PLAIN");
            s.state = State::Command;
            return;
        }
        checkLogin(QString::fromUtf8(parts.at(1)), QString::fromUtf8(parts.at(2)));
    };

    // Lines that continue an AUTH exchange are handled before any verb parsing, because they are
    // bare Base64 with no command word.
    switch (s.state) {
    case State::AuthPlain:
        plainLogin(line);
        return;
    case State::AuthLoginUser:
        // The 334 reply below moves the exchange to its password step, which reads the next line
        // in AuthLoginPassword.
        s.pendingUser = QString::fromUtf8(QByteArray::fromBase64(line));
        s.state = State::AuthLoginPassword;
        reply(socket, "334 UGFzc3dvcmQ6");
        return;
    case State::AuthLoginPassword:
        checkLogin(s.pendingUser, QString::fromUtf8(QByteArray::fromBase64(line)));
        return;
    default:
        break;
    }

    // For "MAIL FROM:<a@b>" the verb is "MAIL" and the argument is "FROM:<a@b>". A line with no
    // space is all verb and has an empty argument.
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();

    if (verb == "EHLO") {
        s.greeted = true;
        reply(socket, "250-efatura-sandbox");
        reply(socket, "250-8BITMIME");
        // The client sees the same size limit the Data state enforces.
        reply(socket, "250-SIZE " + QByteArray::number(kMaxMessageBytes));
        reply(socket, "250 AUTH PLAIN LOGIN");
    } else if (verb == "HELO") {
        s.greeted = true;
        reply(socket, "250 efatura-sandbox");
    } else if (verb == "AUTH") {
        // AUTH may carry the first response inline, as in "AUTH PLAIN <base64>". In that case the
        // 334 prompt is skipped.
        const QList<QByteArray> words = argument.split(' ');
        const QByteArray mechanism = words.value(0).toUpper();
        if (mechanism == "PLAIN") {
            if (words.size() > 1) {
                plainLogin(words.at(1));
            } else {
                s.state = State::AuthPlain;
                reply(socket, "334 ");
            }
        } else if (mechanism == "LOGIN") {
            if (words.size() > 1) {
                s.pendingUser = QString::fromUtf8(QByteArray::fromBase64(words.at(1)));
                s.state = State::AuthLoginPassword;
                reply(socket, "334 UGFzc3dvcmQ6");
            } else {
                s.state = State::AuthLoginUser;
                reply(socket, "334 VXNlcm5hbWU6");
            }
        } else {
            reply(socket, "504 Unrecognized authentication type");
        }
    } else if (verb == "MAIL") {
        // Authentication is required only while credentials are set. An empty user name leaves the
        // sink open to anyone.
        if (!m_user.isEmpty() && !s.authenticated) {
            reply(socket, "530 5.7.0 Authentication required");
            return;
        }
        // Drop aborts rather than closing cleanly, so the client sees the connection reset right
        // after MAIL FROM.
        if (m_fault == Fault::Drop) {
            socket->abort();
            return;
        }
        // A new MAIL starts a new envelope: the recipients of any earlier transaction are dropped.
        s.from = QString::fromUtf8(addressOf(argument));
        s.recipients.clear();
        reply(socket, "250 OK");
    } else if (verb == "RCPT") {
        if (m_fault == Fault::RejectRecipient) {
            reply(socket, "550 5.1.1 Mailbox unavailable (sandbox fault)");
            return;
        }
        const QByteArray address = addressOf(argument);
        // The only check on a recipient is that it is non-empty and contains '@'. A rejected
        // address does not end the transaction.
        if (address.isEmpty() || !address.contains('@')) {
            reply(socket, "501 Bad recipient address");
            return;
        }
        s.recipients.append(QString::fromUtf8(address));
        reply(socket, "250 OK");
    } else if (verb == "DATA") {
        // DATA needs at least one accepted RCPT. Without one the session stays in Command state.
        if (s.recipients.isEmpty()) {
            reply(socket, "554 No valid recipients");
            return;
        }
        s.state = Session::State::Data;
        reply(socket, "354 End data with <CR><LF>.<CR><LF>");
    } else if (verb == "RSET") {
        s.from.clear();
        s.recipients.clear();
        s.data.clear();
        reply(socket, "250 OK");
    } else if (verb == "NOOP") {
        reply(socket, "250 OK");
    } else if (verb == "QUIT") {
        reply(socket, "221 Bye");
        socket->disconnectFromHost();
    } else {
        reply(socket, "502 Command not implemented");
    }
}

// ---- reading messages back for the admin interface ----

namespace {

// Decodes quoted-printable text. With header set, '_' stands for a space, as in encoded words.
// "=XY" with two hex digits becomes one byte. "=" followed by a line end is a soft break and is
// removed. An '=' not followed by valid hex, or too near the end for two digits, is kept as it is.
QByteArray decodeQ(const QByteArray &text, bool header)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '_' && header) {
            out += ' ';
            continue;
        }
        if (c != '=') {
            out += c;
            continue;
        }
        if (text.mid(i + 1, 2) == "\r\n") {
            i += 2; // soft line break
            continue;
        }
        if (text.mid(i + 1, 1) == "\n") {
            i += 1;
            continue;
        }
        bool ok = false;
        const int v = text.mid(i + 1, 2).toInt(&ok, 16);
        // The bound check needs two characters after '='. "=4" at the very end keeps the '=' and
        // then copies the '4' as an ordinary character.
        if (ok && i + 2 < text.size()) {
            out += char(v);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Header names are stored lower-case, so lookups must use lower-case names such as "content-type".
struct Headers {
    QHash<QByteArray, QByteArray> values; // lower-case names, unfolded values
    QByteArray value(const char *name) const { return values.value(QByteArray(name)); }
};

// Splits a part into its headers and body at the first empty line.
Headers parseHeaders(const QByteArray &part, QByteArray *body)
{
    Headers h;
    // Header and body split at the first CRLF blank line, or a bare-LF one if there is none.
    // Without a blank line the whole part is headers and the body is empty.
    qsizetype end = part.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (end < 0) {
        end = part.indexOf("\n\n");
        skip = 2;
    }
    const QByteArray head = end < 0 ? part : part.left(end);
    *body = end < 0 ? QByteArray() : part.mid(end + skip);
    QByteArray name;
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A line starting with white space continues the previous header and is joined with one
        // space. Continuation lines before any header are ignored.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !name.isEmpty()) {
            h.values[name] += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one starting with a colon, is skipped.
        if (colon <= 0)
            continue;
        name = line.left(colon).trimmed().toLower();
        // A header that appears again replaces the earlier value, so only the last one is kept.
        h.values[name] = line.mid(colon + 1).trimmed();
    }
    return h;
}

// Finds name=value in a header such as Content-Type, case-insensitively. A quoted value is
// returned without its quotes, and an unquoted one runs to the next ';' or white space. For
// example, boundary="abc" gives abc. A missing parameter gives an empty array.
QByteArray parameter(const QByteArray &headerValue, const QByteArray &name)
{
    const QRegularExpression re(u"(?:^|;)\\s*"_s + QString::fromLatin1(name) +
                                    u"\\s*=\\s*(\"([^\"]*)\"|[^;\\s]+)"_s,
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(headerValue));
    if (!m.hasMatch())
        return {};
    // Group 2 is null when the unquoted branch matched, so group 1 holds the value then.
    return (m.captured(2).isNull() ? m.captured(1) : m.captured(2)).toLatin1();
}

// Undoes the Content-Transfer-Encoding. Any value other than base64 or quoted-printable, including
// an empty one, leaves the body as it is.
QByteArray decodeBody(const QByteArray &body, const QByteArray &encoding)
{
    const QByteArray e = encoding.trimmed().toLower();
    if (e == "base64")
        return QByteArray::fromBase64(body);
    if (e == "quoted-printable")
        return decodeQ(body, false);
    return body;
}

// Walks a MIME part. A multipart part is split at its boundary lines and each piece is handled
// recursively. Any other part is decoded and added to summary as either an attachment or a text.
// Beyond depth 8, a multipart part is handled as a leaf part.
void collectParts(const QByteArray &part, MimeSummary &summary, int depth)
{
    QByteArray body;
    const Headers h = parseHeaders(part, &body);
    const QByteArray type = h.value("content-type");
    const QByteArray mediaType = type.split(';').value(0).trimmed().toLower();
    if (mediaType.startsWith("multipart/") && depth < 8) {
        // Each delimiter line in the body is "--" followed by the boundary parameter.
        const QByteArray boundary = "--" + parameter(type, "boundary");
        qsizetype pos = body.indexOf(boundary);
        while (pos >= 0) {
            pos += boundary.size();
            // "--" right after a delimiter marks the closing delimiter, so the walk stops there.
            if (body.mid(pos, 2) == "--")
                break;
            const qsizetype next = body.indexOf(boundary, pos);
            // A piece with no following delimiter is not collected.
            if (next < 0)
                break;
            QByteArray sub = body.mid(pos, next - pos);
            // Drops the line break after the delimiter and the one before the next delimiter,
            // which belong to the delimiter lines rather than to the sub-part.
            if (sub.startsWith("\r\n"))
                sub.remove(0, 2);
            if (sub.endsWith("\r\n"))
                sub.chop(2);
            collectParts(sub, summary, depth + 1);
            pos = next;
        }
        return;
    }
    const QByteArray disposition = h.value("content-disposition");
    QByteArray fileName = parameter(disposition, "filename");
    if (fileName.isEmpty())
        fileName = parameter(type, "name");
    const QByteArray data = decodeBody(body, h.value("content-transfer-encoding"));
    // A part counts as an attachment when it is marked as one or carries a file name in either
    // header. All other leaf parts are read as UTF-8 text.
    if (disposition.trimmed().toLower().startsWith("attachment") || !fileName.isEmpty()) {
        summary.attachments.append({decodeHeaderText(fileName), QString::fromLatin1(mediaType), data});
    } else {
        summary.texts.append(QString::fromUtf8(data));
    }
}

} // namespace

// The charset label of each encoded word is not used: decoded bytes are always read as UTF-8. Text
// outside encoded words passes through as Latin-1. For example, "=?UTF-8?Q?a_b?= =?UTF-8?Q?c?="
// becomes "a bc".
QString decodeHeaderText(const QByteArray &value)
{
    // Group 1 is the charset, group 2 the encoding letter (B or Q, either case) and group 3 the
    // payload.
    static const QRegularExpression word(u"=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="_s);
    const QString text = QString::fromLatin1(value);
    QString out;
    qsizetype last = 0;
    // Tracks whether the text before a gap was an encoded word, so that white space between two
    // adjacent encoded words can be dropped.
    bool previousWasWord = false;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(last, m.capturedStart() - last);
        // White space between two encoded words is not part of the text.
        if (!(previousWasWord && between.trimmed().isEmpty()))
            out += between;
        const QByteArray payload = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(u"B"_s, Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(payload)
                                     : decodeQ(payload, true);
        out += QString::fromUtf8(bytes);
        last = m.capturedEnd();
        previousWasWord = true;
    }
    // Adds whatever text follows the last encoded word.
    out += text.mid(last);
    return out;
}

// Only the top-level headers supply Subject, From and To.
MimeSummary summarizeMime(const QByteArray &message)
{
    MimeSummary summary;
    QByteArray body;
    const Headers h = parseHeaders(message, &body);
    summary.subject = decodeHeaderText(h.value("subject"));
    summary.from = decodeHeaderText(h.value("from"));
    summary.to = decodeHeaderText(h.value("to"));
    // The whole message is passed, not the body, because collectParts parses the headers again to
    // learn the top-level Content-Type.
    collectParts(message, summary, 0);
    return summary;
}

// The message is parsed again on every call. Attachment bytes are written both as a size and as
// Base64 content.
QJsonObject SmtpSink::toJson(const Mail &mail)
{
    const MimeSummary m = summarizeMime(mail.data);
    QJsonArray attachments;
    for (const MimeSummary::Attachment &a : m.attachments)
        attachments.append(QJsonObject{{u"fileName"_s, a.fileName},
                                       {u"contentType"_s, a.contentType},
                                       {u"size"_s, qint64(a.data.size())},
                                       {u"base64"_s, QString::fromLatin1(a.data.toBase64())}});
    // mailFrom and rcptTo come from the SMTP envelope, while from and to are the message's own
    // headers, and the two can differ.
    return QJsonObject{{u"mailFrom"_s, mail.from},
                       {u"rcptTo"_s, QJsonArray::fromStringList(mail.recipients)},
                       {u"authUser"_s, mail.authUser},
                       {u"receivedAt"_s, mail.receivedAt.toString(Qt::ISODate)},
                       {u"subject"_s, m.subject},
                       {u"from"_s, m.from},
                       {u"to"_s, m.to},
                       {u"texts"_s, QJsonArray::fromStringList(m.texts)},
                       {u"attachments"_s, attachments},
                       {u"raw"_s, QString::fromUtf8(mail.data)}};
}

// Routes an admin path under smtp to the matching action. An unknown path or method under smtp
// gets 404. For other paths it returns nullopt, so the caller can pass them to another handler.
std::optional<SmtpSink::AdminAnswer> SmtpSink::handleAdmin(const QString &path, bool get, bool post, bool del,
                                                           const QJsonObject &body)
{
    static const QHash<Fault, QString> faultNames{{Fault::None, u"none"_s},
                                                  {Fault::RejectRecipient, u"reject-recipient"_s},
                                                  {Fault::RejectData, u"reject-data"_s},
                                                  {Fault::Drop, u"drop"_s}};
    // Exact path and method must both match. A POST to "smtp", for example, falls through to the
    // 404 below.
    if (path == u"smtp"_s && get)
        return AdminAnswer{200,
                           {{u"port"_s, int(port())},
                            {u"fault"_s, faultNames.value(m_fault)},
                            {u"mails"_s, int(m_mails.size())},
                            {u"user"_s, m_user}}};
    // The list is built before the clear, so a DELETE returns the mails it removed.
    if (path == u"smtp/mails"_s && (get || del)) {
        const QJsonObject list = mailsJson();
        if (del)
            clear();
        return AdminAnswer{200, list};
    }
    if (path == u"smtp/fault"_s && post) {
        Fault fault;
        // An unknown kind, including a missing one, gets 400 and leaves the current fault as it
        // is.
        if (!faultFromName(body.value(u"kind"_s).toString(), &fault))
            return AdminAnswer{400,
                               {{u"error"_s, u"Bilinmeyen SMTP hata türü \"%1\" (none, reject-recipient, "
                                             u"reject-data, drop)"_s.arg(body.value(u"kind"_s).toString())}}};
        m_fault = fault;
        return AdminAnswer{200, {{u"fault"_s, faultNames.value(m_fault)}}};
    }
    if (path == u"smtp/credentials"_s && post) {
        // An empty user turns authentication off again, because the MAIL check and checkLogin only
        // act on a non-empty m_user.
        setCredentials(body.value(u"user"_s).toString(), body.value(u"password"_s).toString());
        return AdminAnswer{200, {{u"user"_s, m_user}}};
    }
    if (path == u"smtp"_s || path.startsWith(u"smtp/"_s))
        return AdminAnswer{404, {{u"error"_s, u"Bilinmeyen SMTP yönetim isteği: %1"_s.arg(path)}}};
    return std::nullopt;
}

// Each mail is fully decoded by toJson, attachments included, so the answer grows with the stored
// messages.
QJsonObject SmtpSink::mailsJson() const
{
    QJsonArray list;
    for (const Mail &m : m_mails)
        list.append(toJson(m));
    return QJsonObject{{u"port"_s, int(port())}, {u"mails"_s, list}};
}

} // namespace efatura::sandbox
