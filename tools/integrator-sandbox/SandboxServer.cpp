/*
 * Serves the sandbox over HTTP: the SOAP endpoint, its WSDL, the download and help files, and a
 * JSON admin API. serve routes every request by path and method. SOAP POSTs go to serveSoap, which
 * looks up a fault rule for the operation named in SOAPAction and passes the service's answer to
 * deliver. deliver can replace, delay, truncate or drop that answer before write assembles the
 * status line, headers and body by hand on the raw socket. Requests that may change SandboxState
 * call changed, which restarts a 200 ms single-shot timer so that a burst of changes ends in one
 * atomic write of the state JSON.
 */
#include "SandboxServer.h"

#include "FaultAnswer.h"

#include "Renderer.h"
#include "SoapService.h"
#include "Wsdl.h"
#include "common/Files.h"
#include "demo/DemoCatalog.h"
#include "integrator/SoapCodec.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace efatura::sandbox {

namespace {

// Reason phrase for the status line. Codes not listed here get the generic word, so 401 goes out
// as "HTTP/1.1 401 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// A generic Turkish HTML error page with the status in its title, used by the http500 and html
// faults; it carries no SOAP.
QByteArray errorPage(int status)
{
    return u"<!DOCTYPE html><html><head><title>%1 - Sunucu Hatası</title></head><body><h1>Sunucu Hatası</h1>"
           "<p>İsteğiniz şu anda işlenemiyor. Lütfen daha sonra tekrar deneyiniz.</p></body></html>"_s
               .arg(status)
               .toUtf8();
}

// What a web server or load balancer in front of the service answers when the service behind it took
// too long or went away: its own page, no SOAP.
QByteArray gatewayPage(int status)
{
    return u"<html><head><title>%1 %2</title></head><body><center><h1>%1 %2</h1></center><hr>"
           "<center>gateway</center></body></html>"_s.arg(status)
               .arg(QString::fromLatin1(reason(status)))
               .toUtf8();
}

// Trims the header, removes one pair of surrounding quotes and keeps the text after the last '/'.
// "ns/SendInvoice" in quotes gives SendInvoice, a value with no slash is kept whole, and an empty
// header gives an empty name.
QString operationFromAction(const QByteArray &header)
{
    QByteArray a = header.trimmed();
    if (a.startsWith('"') && a.endsWith('"') && a.size() >= 2)
        a = a.mid(1, a.size() - 2);
    return QString::fromUtf8(a.mid(a.lastIndexOf('/') + 1));
}

} // namespace

// The service is given the same state by reference, so SOAP calls and admin requests work on one
// shared SandboxState.
SandboxServer::SandboxServer(SandboxState &state, QObject *parent)
    : QAbstractHttpServer(parent), m_state(state), m_service(state)
{
    // Each change restarts the timer, so only the last change in a burst leads to a save. A failed
    // save is only logged, and the state stays in memory.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(200);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (const Status s = saveState(); !s)
            qWarning("efatura-sandbox: %s", qPrintable(s.error().fullText()));
    });
}

// With no state file configured, persistence is off and the call reports success without writing
// anything.
Status SandboxServer::saveState()
{
    if (m_stateFile.isEmpty())
        return {};
    return writeFileAtomically(m_stateFile, QJsonDocument(m_state.toJson()).toJson(QJsonDocument::Compact),
                               true);
}

// Schedules a save instead of writing at once, and does nothing when persistence is off.
void SandboxServer::changed()
{
    if (!m_stateFile.isEmpty())
        m_saveTimer.start();
}

// Claims every request, so all routing, including 404 answers, happens in serve.
bool SandboxServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    serve(request, socket);
    return true;
}

void SandboxServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    write(socket, {404, "text/plain; charset=utf-8", "Bulunamadı\n"}, false, false);
}

// Sends the whole response in one write. For HEAD only the headers go out, but Content-Length
// still gives the full body size. A non-negative bodyBytes sends only that many body bytes while
// the header announces the full length, then disconnects. A socket that has already gone away is
// skipped silently.
void SandboxServer::write(QTcpSocket *socket, const Reply &reply, bool head, bool close, qsizetype bodyBytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Server: efatura-sandbox\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!head)
        out += bodyBytes < 0 ? reply.body : reply.body.left(bodyBytes);
    socket->write(out);
    if (close || bodyBytes >= 0)
        socket->disconnectFromHost();
}

// Applies a fault rule to a reply that is ready to send. drop and lost abort the connection with
// no answer at all. The replacement kinds swap the reply, and truncate and latency change how it
// is written. Any other kind falls through to a normal write.
void SandboxServer::deliver(QPointer<QTcpSocket> socket, Reply reply, const std::optional<FaultRule> &rule,
                            bool head, bool close, const QString &operation)
{
    if (rule) {
        const QString &kind = rule->kind;
        if (kind == u"drop"_s || kind == u"lost"_s) {
            if (socket)
                socket->abort();
            return;
        }
        // A status of 0 becomes HTTP 500 for the response itself, while errorPage is given the
        // rule's status unchanged.
        if (kind == u"http500"_s)
            reply = {rule->status > 0 ? rule->status : 500, "text/html; charset=utf-8",
                     errorPage(rule->status)};
        else if (kind == u"gateway"_s)
            reply = {rule->status, "text/html", gatewayPage(rule->status)};
        else if (kind == u"gatewayfault"_s)
            // An ESB's own SOAP fault for a backend that did not answer in time, after it forwarded the call.
            reply = {rule->status, "text/xml; charset=utf-8",
                     integrator::SoapService::encodeFault(
                         {u"soap:Server"_s, rule->faultString.isEmpty()
                                                ? u"Backend service did not respond in time (gateway)"_s
                                                : rule->faultString})};
        else if (kind == u"html"_s)
            reply = {200, "text/html; charset=utf-8", errorPage(200)};
        else if (kind == u"malformed"_s)
            // The operation's own answer, broken off in the middle of the first entry.
            reply = {200, "text/xml; charset=utf-8",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" +
                         QByteArray(integrator::EnvelopeNs) + "\"><soap:Body><" + operation.toUtf8() +
                         "Response xmlns=\"" + QByteArray(integrator::ServiceNs) + "\"><" +
                         operation.toUtf8() +
                         "Result><ServiceResult>Successful</"
                         "ServiceResult><Invoices><InvoiceInfoResult><UUID>7D3A"};
        else if (kind == u"error"_s) // an answer with ServiceResult Error; `status` is its ErrorCode
            reply = {200, "text/xml; charset=utf-8", errorAnswer(operation, rule->status, rule->faultString)};
        else if (kind == u"fault"_s)
            reply = {500, "text/xml; charset=utf-8",
                     integrator::SoapService::encodeFault(
                         {u"soap:Server"_s,
                          rule->faultString.isEmpty() ? u"Sunucu hatası (sandbox)"_s : rule->faultString})};
        // A 1000-byte body goes out as its first 500 bytes under a header that claims 1000,
        // followed by a disconnect.
        if (kind == u"truncate"_s) {
            write(socket, reply, head, true, reply.body.size() / 2);
            return;
        }
        // The write is delayed by latencyMs. Because the socket is a QPointer, a client that
        // leaves in the meantime leaves it null, and write then does nothing. A latency rule with
        // 0 ms is written at once.
        if (kind == u"latency"_s && rule->latencyMs > 0) {
            QTimer::singleShot(rule->latencyMs, this,
                               [socket, reply, head, close] { write(socket, reply, head, close); });
            return;
        }
    }
    write(socket, reply, head, close);
}

// The service path is matched without regard to case, and the other paths exactly. HEAD is handled
// like GET, but no body is sent.
void SandboxServer::serve(const QHttpServerRequest &request, QTcpSocket *rawSocket)
{
    QPointer<QTcpSocket> socket(rawSocket);
    const QString path = request.url().path();
    const auto method = request.method();
    const bool head = method == QHttpServerRequest::Method::Head;
    const bool get = method == QHttpServerRequest::Method::Get || head;
    // Only an exact "close", in any letter case, asks for the connection to be closed after the
    // reply.
    const bool close = request.value("Connection").toLower() == "close";

    if (path.compare(u"/IntegrationService.asmx"_s, Qt::CaseInsensitive) == 0) {
        if (method == QHttpServerRequest::Method::Post) {
            serveSoap(request, socket, close);
            return;
        }
        // "?wsdl" in any letter case returns the service description, which carries m_serviceUrl
        // as its address.
        if (get && request.url().query().compare(u"wsdl"_s, Qt::CaseInsensitive) == 0) {
            write(socket, {200, "text/xml; charset=utf-8", wsdl(m_serviceUrl)}, head, close);
            return;
        }
        // Any other GET on the endpoint gets a readable page that lists every operation name.
        if (get) {
            QString page =
                u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>IntegrationService</title></head>"
                "<body><h1>IntegrationService (efatura-sandbox)</h1><p><a href=\"IntegrationService.wsdl\">"
                "Hizmet tanımı (WSDL)</a></p><ul>"_s;
            for (integrator::Operation op : integrator::allOperations())
                page += u"<li>%1</li>"_s.arg(integrator::operationName(op));
            page += u"</ul></body></html>"_s;
            write(socket, {200, "text/html; charset=utf-8", page.toUtf8()}, head, close);
            return;
        }
        write(socket, {405, "text/plain; charset=utf-8", "POST bekleniyor\n"}, head, close);
        return;
    }
    if (path.compare(u"/IntegrationService.wsdl"_s, Qt::CaseInsensitive) == 0 && get) {
        write(socket, {200, "text/xml; charset=utf-8", wsdl(m_serviceUrl)}, head, close);
        return;
    }
    if (path.startsWith(u"/download/"_s) && get) {
        // Accepts exactly one segment between /download/ and the file name:
        // /download/x/Versiyon.txt has three slashes and is served, while
        // /download/x/y/Versiyon.txt has four and gets 404.
        if (path.endsWith(u"/Versiyon.txt"_s) && path.count(u'/') == 3) {
            serveFile(u"download"_s, {200, "text/plain; charset=utf-8", m_state.versionText.toUtf8()}, socket,
                      head, close);
            return;
        }
        write(socket, {404, "text/plain; charset=utf-8", "Bulunamadı\n"}, head, close);
        return;
    }
    if (path == u"/yardim.zip"_s && get) {
        serveFile(u"help"_s, {200, "application/zip", m_state.helpArchive}, socket, head, close);
        return;
    }
    // The "/admin/" prefix, seven characters, is removed. Every admin request other than GET,
    // including HEAD and rejected ones, schedules a save.
    if (path.startsWith(u"/admin/"_s)) {
        Reply reply = admin(request, path.mid(7));
        write(socket, reply, head, close);
        if (method != QHttpServerRequest::Method::Get)
            changed();
        return;
    }
    write(socket, {404, "text/plain; charset=utf-8", "Bulunamadı\n"}, head, close);
}

// File faults are keyed "download" or "help". An http500 rule with status 404 becomes a plain 404,
// and any other rule goes through deliver.
void SandboxServer::serveFile(const QString &faultKey, Reply reply, QPointer<QTcpSocket> socket, bool head,
                              bool close)
{
    const auto rule = m_state.takeFault(faultKey);
    if (rule && rule->kind == u"http500"_s && rule->status == 404)
        reply = {404, "text/plain; charset=utf-8", "Bulunamadı\n"};
    deliver(socket, reply, rule, head, close);
}

void SandboxServer::serveSoap(const QHttpServerRequest &request, QPointer<QTcpSocket> socket, bool close)
{
    // Faults are keyed by the operation name taken from SOAPAction. An expire rule marks every
    // ticket as expired one second ago before the call runs, so the request itself meets an
    // expired ticket.
    const QByteArray action = request.value("SOAPAction");
    const auto rule = m_state.takeFault(operationFromAction(action));
    if (rule && rule->kind == u"expire"_s)
        for (Ticket &t : m_state.tickets)
            t.expires = QDateTime::currentDateTime().addSecs(-1);
    // For these kinds the service is never called: the operation leaves the state untouched and no
    // save is scheduled.
    const bool replaced =
        rule && (rule->kind == u"drop"_s || rule->kind == u"http500"_s || rule->kind == u"html"_s ||
                 rule->kind == u"malformed"_s || rule->kind == u"fault"_s || rule->kind == u"error"_s);
    // The body is copied into the lambda because the request does not outlive this call. The
    // delayed answer is written directly and does not pass through deliver; a held rule with 0 ms
    // falls through to normal handling.
    if (rule && rule->kind == u"held"_s && rule->latencyMs > 0) {
        // A queue in front of the service that hands the request on only after a while.
        QTimer::singleShot(rule->latencyMs, this, [this, socket, close, action, body = request.body()] {
            const SoapReply soap = m_service.handle(action, body);
            changed();
            write(socket, {soap.status, "text/xml; charset=utf-8", soap.body}, false, close);
        });
        return;
    }
    // When the reply is replaced it stays empty here, and deliver swaps it or aborts the
    // connection.
    Reply reply;
    if (!replaced) {
        SoapReply soap = m_service.handle(action, request.body());
        // A gateway that took the first answer for lost and sent the request once more: the service
        // did the work the first time and answers the repeat as a repeat.
        if (rule && rule->kind == u"retried"_s)
            soap = m_service.handle(action, request.body());
        reply = {soap.status, "text/xml; charset=utf-8", soap.body};
        changed();
    }
    deliver(socket, reply, rule, false, close, operationFromAction(action));
}

// Admin API, given the path without its prefix. PUT counts as POST and HEAD as GET. The body is
// parsed only for POST or PUT with non-blank content, otherwise it stays an empty object, and
// anything that is not a JSON object is rejected with 400.
SandboxServer::Reply SandboxServer::admin(const QHttpServerRequest &request, const QString &path)
{
    const auto method = request.method();
    const bool get = method == QHttpServerRequest::Method::Get || method == QHttpServerRequest::Method::Head;
    const bool post = method == QHttpServerRequest::Method::Post || method == QHttpServerRequest::Method::Put;
    const bool del = method == QHttpServerRequest::Method::Delete;
    const QUrlQuery query(request.url());
    const auto ok = [](const QJsonObject &o) { return Reply{200, "application/json", json(o)}; };
    const auto bad = [](const QString &message, int status = 400) {
        return Reply{status, "application/json", json({{u"error"_s, message}})};
    };

    QJsonObject body;
    if (post && !request.body().trimmed().isEmpty()) {
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(request.body(), &e);
        if (e.error != QJsonParseError::NoError || !d.isObject())
            return bad(u"Gövde bir JSON nesnesi değil: %1"_s.arg(e.errorString()));
        body = d.object();
    }
    // POST /admin/users with {"identifier": ...} becomes {"users": [{...}]}, while a body that
    // already holds "users" passes through unchanged.
    const auto wrap = [&](const QString &key) {
        // One object or a list under `key`.
        if (body.contains(key))
            return QJsonObject{{key, body.value(key)}};
        return QJsonObject{{key, QJsonArray{body}}};
    };

    // health is answered before the optional SMTP handler, which gets the first chance at every
    // other path.
    if (path == u"health"_s && get)
        return ok({{u"ok"_s, true}, {u"rules"_s, m_service.rulesState()}});
    if (m_smtp)
        if (auto a = m_smtp->handleAdmin(path, get, post, del, body))
            return Reply{a->status, "application/json", json(a->body)};

    if (path == u"state"_s && get) {
        QJsonArray accounts;
        for (const Account &a : m_state.accounts)
            accounts.append(QJsonObject{{u"corporateCode"_s, a.corporateCode},
                                        {u"loginName"_s, a.loginName},
                                        {u"vkn"_s, a.vkn},
                                        {u"name"_s, a.name},
                                        {u"alias"_s, a.alias}});
        // Documents are counted per box name, and generatedIncoming is the sum of the generated
        // counts rather than the number of entries.
        QJsonObject boxes{{u"efatura"_s, 0}, {u"earsiv"_s, 0}, {u"incoming"_s, 0}};
        for (const Document &d : m_state.documents)
            boxes.insert(boxName(d.box), boxes.value(boxName(d.box)).toInt() + 1);
        qint64 generated = 0;
        for (const GeneratedIncoming &g : m_state.generated)
            generated += g.count;
        boxes.insert(u"generatedIncoming"_s, generated);
        QJsonArray faults;
        for (const FaultRule &f : m_state.faults)
            faults.append(toJson(f));
        return ok({{u"accounts"_s, accounts},
                   {u"users"_s, int(m_state.users.size())},
                   {u"documents"_s, boxes},
                   {u"outbox"_s, int(m_state.outbox.size())},
                   {u"tickets"_s, int(m_state.tickets.size())},
                   {u"ticketLifetimeS"_s, m_state.ticketLifetimeS},
                   {u"faults"_s, faults}});
    }

    if (path == u"reset"_s && post) {
        // A seed of "empty" clears the state, and any other value, or none, loads the demo data.
        // The version text is reset in both cases.
        if (body.value(u"seed"_s).toString(u"demo"_s) == u"empty"_s)
            m_state.clear();
        else
            m_state.seedDemo();
        m_state.versionText = SandboxState::defaultVersionText();
        return ok({{u"ok"_s, true}});
    }

    if (path == u"seed"_s && post) {
        // "replace" defaults to false, which merges the seed into the current state.
        const Status s = m_state.applySeed(body, body.value(u"replace"_s).toBool(false));
        return s ? ok({{u"ok"_s, true}}) : bad(s.error().message);
    }
    if (path == u"users"_s && get) {
        QJsonArray list;
        for (const RegisteredUser &u : m_state.users)
            list.append(QJsonObject{{u"identifier"_s, u.identifier},
                                    {u"alias"_s, u.alias},
                                    {u"type"_s, u.type},
                                    {u"name"_s, u.name},
                                    {u"registered"_s, u.registered.toString(Qt::ISODate)}});
        return ok({{u"users"_s, list}});
    }
    if ((path == u"accounts"_s || path == u"users"_s) && post) {
        const Status s = m_state.applySeed(wrap(path), false);
        return s ? ok({{u"ok"_s, true}}) : bad(s.error().message);
    }
    // Reports every document from the old count onward, so newly added documents are taken to be
    // appended at the end.
    if (path == u"incoming"_s && post) {
        const qsizetype before = m_state.documents.size();
        const Status s = m_state.applySeed(wrap(u"incoming"_s), false);
        if (!s)
            return bad(s.error().message);
        QJsonArray added;
        for (qsizetype i = before; i < m_state.documents.size(); ++i)
            added.append(QJsonObject{{u"uuid"_s, m_state.documents.at(i).uuid()},
                                     {u"id"_s, m_state.documents.at(i).id()}});
        return ok({{u"added"_s, added}});
    }

    // received leaves out the Incoming box. box and account filter only when given, and the mere
    // presence of "xml" includes the XML in each entry.
    if ((path == u"documents"_s || path == u"received"_s) && get) {
        const QString box = query.queryItemValue(u"box"_s);
        const QString account = query.queryItemValue(u"account"_s);
        QJsonArray list;
        for (const Document &d : m_state.documents) {
            if (path == u"received"_s && d.box == Box::Incoming)
                continue;
            if ((!box.isEmpty() && boxName(d.box) != box) || (!account.isEmpty() && d.account != account))
                continue;
            list.append(toJson(d, query.hasQueryItem(u"xml"_s)));
        }
        return ok({{u"documents"_s, list}});
    }
    // The UUID is matched without regard to case; format=html returns the renderHtml view instead
    // of JSON.
    if (path.startsWith(u"documents/"_s) && get) {
        const QString uuid = path.mid(10);
        for (const Document &d : m_state.documents)
            if (d.uuid().compare(uuid, Qt::CaseInsensitive) == 0) {
                if (query.queryItemValue(u"format"_s) == u"html"_s)
                    return {200, "text/html; charset=utf-8", renderHtml(d.xml).html};
                return ok(toJson(d, true));
            }
        return bad(u"Belge bulunamadı: %1"_s.arg(uuid), 404);
    }

    // GET lists the mails; DELETE lists them, then clears the outbox, so the answer shows what was
    // removed.
    if (path == u"outbox"_s && (get || del)) {
        QJsonArray list;
        for (const Mail &m : m_state.outbox)
            list.append(toJson(m));
        if (del)
            m_state.outbox.clear();
        return ok({{u"mails"_s, list}});
    }
    // The same list-then-clear behaviour as the outbox, applied to the recorded calls.
    if (path == u"calls"_s && (get || del)) {
        QJsonArray list;
        for (const CallRecord &c : m_state.calls)
            list.append(toJson(c));
        if (del)
            m_state.calls.clear();
        return ok({{u"calls"_s, list}});
    }

    // POST adds one rule, defaulting operation to "*", times to 0, and status to 504 for the
    // gateway kinds and 500 otherwise. The kind and the operation are checked before the rule is
    // stored. DELETE clears every rule, and every method returns the current list.
    if (path == u"faults"_s) {
        if (post) {
            FaultRule f;
            f.operation = body.value(u"operation"_s).toString(u"*"_s);
            f.kind = body.value(u"kind"_s).toString();
            f.latencyMs = body.value(u"latencyMs"_s).toInt();
            f.times = body.value(u"times"_s).toInt(0);
            f.faultString = body.value(u"faultString"_s).toString();
            f.status = body.value(u"status"_s)
                           .toInt(f.kind == u"gateway"_s || f.kind == u"gatewayfault"_s ? 504 : 500);
            static const QStringList kinds{u"latency"_s, u"http500"_s, u"fault"_s,        u"malformed"_s,
                                           u"html"_s,    u"drop"_s,    u"truncate"_s,     u"expire"_s,
                                           u"error"_s,   u"gateway"_s, u"gatewayfault"_s, u"lost"_s,
                                           u"retried"_s, u"held"_s};
            if (!kinds.contains(f.kind))
                return bad(u"Bilinmeyen hata türü \"%1\" (%2)"_s.arg(f.kind, kinds.join(u", "_s)));
            const bool known = f.operation == u"*"_s || f.operation == u"download"_s ||
                               f.operation == u"help"_s ||
                               integrator::operationFromName(f.operation).has_value();
            if (!known)
                return bad(u"Bilinmeyen işlem \"%1\""_s.arg(f.operation));
            m_state.faults.append(f);
        } else if (del) {
            m_state.faults.clear();
        }
        QJsonArray list;
        for (const FaultRule &f : m_state.faults)
            list.append(toJson(f));
        return ok({{u"faults"_s, list}});
    }

    // Expires every ticket at once, the same way the expire fault does.
    if (path == u"tickets/expire"_s && post) {
        for (Ticket &t : m_state.tickets)
            t.expires = QDateTime::currentDateTime().addSecs(-1);
        return ok({{u"expired"_s, int(m_state.tickets.size())}});
    }
    // A non-numeric ticketLifetimeS keeps the old value. fullAnswers is a static setting of
    // SoapService and applies to the whole process.
    if (path == u"settings"_s && post) {
        if (body.contains(u"ticketLifetimeS"_s))
            m_state.ticketLifetimeS = body.value(u"ticketLifetimeS"_s).toInt(m_state.ticketLifetimeS);
        if (body.contains(u"fullAnswers"_s))
            integrator::SoapService::setFullAnswers(body.value(u"fullAnswers"_s).toBool());
        return ok({{u"ticketLifetimeS"_s, m_state.ticketLifetimeS},
                   {u"fullAnswers"_s, integrator::SoapService::fullAnswers()}});
    }

    if (path == u"version"_s) {
        if (post) {
            if (body.contains(u"text"_s)) {
                m_state.versionText = body.value(u"text"_s).toString();
            } else {
                // {"version":"V","changes":["a"]} gives "ok\nV\n\na\n": the marker (default "ok"),
                // the version, a blank line, then one line per change.
                QStringList lines{body.value(u"marker"_s).toString(u"ok"_s),
                                  body.value(u"version"_s).toString(), QString()};
                for (const QJsonValue &c : body.value(u"changes"_s).toArray())
                    lines.append(c.toString());
                m_state.versionText = lines.join(u'\n') + u'\n';
            }
        } else if (del) {
            m_state.versionText = SandboxState::defaultVersionText();
        }
        return ok({{u"text"_s, m_state.versionText}});
    }

    // The account is chosen by code or, without one, is the first account. The demo firm's VKN
    // brings its full address, and a customer found among the demo buyers brings its details,
    // otherwise a placeholder name is used.
    if (path == u"sample-invoice"_s && get) {
        const QString code = query.queryItemValue(u"account"_s);
        const Account *a = code.isEmpty() ? (m_state.accounts.isEmpty() ? nullptr : &m_state.accounts.first())
                                          : m_state.account(code);
        if (!a)
            return bad(u"Hesap bulunamadı"_s);
        const bool earsiv = query.queryItemValue(u"kind"_s) == u"earsiv"_s;
        const QString customer = query.queryItemValue(u"customer"_s);
        SampleInvoice s;
        s.profileId = earsiv ? u"EARSIVFATURA"_s : u"TICARIFATURA"_s;
        s.id = query.queryItemValue(u"id"_s);
        s.uuid = query.queryItemValue(u"uuid"_s);
        s.issueDate = QDate::fromString(query.queryItemValue(u"date"_s), Qt::ISODate);
        s.supplier = {a->vkn, a->name, QString(), QString(), QString(), QString(), a->email};
        if (a->vkn == demo::firm().vkn)
            s.supplier = {demo::firm().vkn,      demo::firm().name, demo::firm().address,
                          demo::firm().district, demo::firm().city, demo::firm().taxOffice,
                          demo::firm().email};
        s.customer = {customer, u"Deneme Alıcı"_s, QString(), QString(), QString(), QString(), QString()};
        for (const demo::Buyer &b : demo::buyers())
            if (b.identifier() == customer)
                s.customer = {b.identifier(), b.name, b.address, b.district, b.city, b.taxOffice, b.email};
        // A missing or zero "lines" still gives one line, and "lines=3" gives three, numbered 1 to
        // 3.
        const int lines = std::max(1, query.queryItemValue(u"lines"_s).toInt());
        for (int i = 0; i < lines; ++i)
            s.lines.append({u"Araç kiralama hizmeti %1"_s.arg(i + 1), 1.0 + i, 1250.0 + i, 20});
        return {200, "application/xml", makeInvoiceXml(s)};
    }

    // Every unmatched path and method answers 404, naming both.
    return bad(
        u"Bilinmeyen yönetim isteği: %1 %2"_s.arg(
            QString::fromLatin1(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method))),
            path),
        404);
}

} // namespace efatura::sandbox
