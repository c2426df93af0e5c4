/*
 * Drives the efatura-sandbox program as a child process for tests. It starts the program on a free
 * port, learns the address from its first output lines, and then uses its /admin JSON endpoints
 * over libcurl to seed data, inject faults and read back what it received. start() must succeed
 * before the other calls, because request() builds every URL from the m_baseUrl it parses. Most
 * admin helpers return true only when the answer holds the expected key or value, and they leave
 * the reason for a failure in m_error. The temporary folder outlives restarts, while the process
 * is replaced on each start().
 */
#include "TestSandbox.h"

#include "TestAwait.h"
#include "TestPaths.h"
#include "demo/DemoCatalog.h"
#include "mail/CurlLibrary.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace efatura::test {

namespace {

// libcurl write callback. It appends each chunk to the QByteArray given as WRITEDATA and returns
// the full byte count, which tells libcurl the whole chunk was taken. Returning less would abort
// the transfer.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Maps each Fault to the name the sandbox's faults endpoint takes. The empty string after the
// switch is reached only for a value outside the enum.
QString faultName(TestSandbox::Fault kind)
{
    switch (kind) {
    case TestSandbox::Fault::Latency:
        return u"latency"_s;
    case TestSandbox::Fault::Http500:
        return u"http500"_s;
    case TestSandbox::Fault::SoapFault:
        return u"fault"_s;
    case TestSandbox::Fault::Malformed:
        return u"malformed"_s;
    case TestSandbox::Fault::Html:
        return u"html"_s;
    case TestSandbox::Fault::Drop:
        return u"drop"_s;
    case TestSandbox::Fault::ErrorResult:
        return u"error"_s;
    case TestSandbox::Fault::Truncate:
        return u"truncate"_s;
    case TestSandbox::Fault::Expire:
        return u"expire"_s;
    case TestSandbox::Fault::Gateway:
        return u"gateway"_s;
    case TestSandbox::Fault::Lost:
        return u"lost"_s;
    case TestSandbox::Fault::Retried:
        return u"retried"_s;
    case TestSandbox::Fault::GatewayFault:
        return u"gatewayfault"_s;
    case TestSandbox::Fault::Held:
        return u"held"_s;
    }
    return QString();
}

} // namespace

TestSandbox::TestSandbox() : TestSandbox(Options{}) {}

TestSandbox::TestSandbox(Options options) : m_options(std::move(options)) {}

TestSandbox::~TestSandbox()
{
    stop();
}

QString TestSandbox::stateFolder() const
{
    return m_dir ? m_dir->filePath(u"state"_s) : QString();
}

bool TestSandbox::start()
{
    // Stopping any earlier process lets start() act as a restart. Clearing m_error means any later
    // message belongs to this start.
    stop();
    m_error.clear();
    const QString program = binaryPath(u"bin/efatura-sandbox"_s);
    if (!QFileInfo(program).isExecutable()) {
        m_error = u"efatura-sandbox bulunamadı: %1"_s.arg(program);
        return false;
    }
    if (!m_dir) // kept across restarts, so a kept state is found again
        m_dir = std::make_unique<QTemporaryDir>();
    // Port 0 lets the sandbox pick a free port, which is read back from its output. The SMTP port
    // works the same way.
    QStringList args{u"--port"_s, u"0"_s};
    if (m_options.https) {
        // The sandbox writes its CA certificate to this path. request() and integratorSettings()
        // pass it on so that HTTPS calls verify against the sandbox's own certificate.
        m_caFile = m_dir->filePath(u"sandbox-ca.pem"_s);
        args << u"--https"_s << u"--ca-out"_s << m_caFile;
    } else {
        m_caFile.clear();
    }
    if (!m_options.seedFile.isEmpty())
        args << u"--seed"_s << m_options.seedFile;
    if (m_options.ticketLifetimeS > 0)
        args << u"--ticket-lifetime"_s << QString::number(m_options.ticketLifetimeS);
    if (m_options.keepState)
        args << u"--state"_s << stateFolder();
    if (m_options.smtp)
        args << u"--smtp-port"_s << u"0"_s;

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(args);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start();
    // waitForStarted only covers the launch. The address arrives later on standard output.
    if (!m_process->waitForStarted(10000)) {
        m_error = u"efatura-sandbox başlatılamadı: %1"_s.arg(m_process->errorString());
        return false;
    }
    // The first line names the address: "efatura-sandbox: listening on https://127.0.0.1:PORT".
    static const QRegularExpression listening(u"listening on (https?://127\\.0\\.0\\.1:(\\d+))"_s);
    QByteArray output;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            m_error =
                u"efatura-sandbox durdu: %1"_s.arg(QString::fromUtf8(m_process->readAllStandardError()));
            return false;
        }
        m_process->waitForReadyRead(100);
        output += m_process->readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_baseUrl = match.captured(1);
            m_port = quint16(match.captured(2).toUInt());
            break;
        }
    }
    // The SMTP line comes before the service's.
    static const QRegularExpression smtpLine(u"smtp on 127\\.0\\.0\\.1:(\\d+)"_s);
    // Without an SMTP line the capture is empty and converts to port 0.
    m_smtpPort = quint16(smtpLine.match(QString::fromUtf8(output)).captured(1).toUInt());
    // A missing service address fails the start and stops the process. So does a missing SMTP port
    // when SMTP was asked for.
    if (m_baseUrl.isEmpty() || (m_options.smtp && m_smtpPort == 0)) {
        m_error = u"efatura-sandbox adresini bildirmedi"_s;
        stop();
        return false;
    }
    // Unless demo data or a seed file was asked for, the sandbox is reset to empty before any test
    // uses it.
    if (!m_options.demoData && m_options.seedFile.isEmpty() && !resetToEmpty()) {
        stop();
        return false;
    }
    // The health answer also carries the rules state. An empty object from a failed request has no
    // ok flag, so it fails here with the request's own message wrapped in.
    QJsonObject health = adminGet(u"health"_s);
    if (!health.value(u"ok"_s).toBool()) {
        m_error = u"efatura-sandbox yanıt vermiyor: %1"_s.arg(m_error);
        stop();
        return false;
    }
    // GİB's rules take Java seconds to load; a test's first document must not wait for them in its call.
    const QDeadlineTimer rulesDeadline(180000);
    // Polls every 100 ms for up to three minutes. Rules still "starting" at the deadline do not
    // fail start(); only "failed" does.
    while (health.value(u"rules"_s).toString() == u"starting"_s && !rulesDeadline.hasExpired()) {
        QThread::msleep(100);
        health = adminGet(u"health"_s);
    }
    if (health.value(u"rules"_s).toString() == u"failed"_s) {
        m_error = u"efatura-sandbox GİB kurallarını yükleyemedi"_s;
        stop();
        return false;
    }
    return true;
}

void TestSandbox::stop()
{
    if (!m_process)
        return;
    // Asks for a graceful end first and kills the process after 5 s. When a process object exists
    // it is released, so isRunning() then reads false.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

bool TestSandbox::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// serviceUrl() and m_caFile come from the last start(), so these settings point at a live sandbox
// only after a successful start.
Settings::Integrator TestSandbox::integratorSettings(int timeoutS) const
{
    Settings::Integrator s;
    s.endpoint = serviceUrl();
    s.caFile = m_caFile;
    s.timeoutS = timeoutS;
    return s;
}

Settings TestSandbox::settings(int timeoutS) const
{
    Settings s;
    s.integrator = integratorSettings(timeoutS);
    // Update checks are pointed at the same sandbox base URL as the service.
    s.update.baseUrl = m_baseUrl;
    s.update.timeoutS = timeoutS;
    s.waits = {0, 0, 0, 0};
    return s;
}

integrator::IntegrationClient TestSandbox::client(int timeoutS) const
{
    return integrator::IntegrationClient(integratorSettings(timeoutS));
}

integrator::Credentials TestSandbox::demoCredentials()
{
    const demo::Firm &f = demo::firm();
    return {f.corporateCode, f.loginName, f.password};
}

// Returns the first demo buyer that is registered and not a person. qFatal ends the test run if
// the demo catalog has none.
const demo::Buyer &registeredBuyer()
{
    for (const demo::Buyer &b : demo::buyers())
        if (b.registered && !b.isPerson())
            return b;
    qFatal("no registered buyer");
}

// Returns the first demo buyer that is a person and not registered, or ends the run with qFatal.
const demo::Buyer &unregisteredPerson()
{
    for (const demo::Buyer &b : demo::buyers())
        if (!b.registered && b.isPerson())
            return b;
    qFatal("no unregistered person");
}

// Logs in as the demo firm, asks the sandbox for a sample invoice for a fitting buyer, and sends
// it base64-encoded. e-Archive goes to an unregistered person; e-Invoice goes to a registered firm
// through its alias. A failed or empty login returns an empty Sent without sending anything.
TestSandbox::Sent TestSandbox::sendSample(bool earsiv, int lines, const QDate &date)
{
    const integrator::IntegrationClient service = client();
    const integrator::Credentials c = demoCredentials();
    const auto ticket = await(service.GetFormsAuthenticationTicket(c.CorporateCode, c.LoginName, c.Password));
    Sent s;
    if (!ticket || ticket->isEmpty())
        return s;
    const demo::Buyer &buyer = earsiv ? unregisteredPerson() : registeredBuyer();
    s.xml = sampleInvoice(earsiv ? u"earsiv"_s : u"efatura"_s, buyer.identifier(), QString(), QString(), date,
                          lines);
    const QString raw = QString::fromLatin1(s.xml.toBase64());
    // uuid, id and envelope are filled only from a successful answer that lists at least one
    // invoice. Only the first listed invoice is kept.
    const auto keep = [&s](const auto &answer) {
        if (answer && answer->successful() && !answer->Invoices.isEmpty()) {
            s.uuid = answer->Invoices.first().UUID;
            s.id = answer->Invoices.first().InvoiceId;
            s.envelope = answer->InstanceIdentifier;
        }
    };
    using namespace integrator::send;
    if (earsiv)
        keep(await(service.SendBase64StringEArchiveDataWithTemplateCode(
            *ticket, FileTypeTemplate, raw, c.CorporateCode, MapCodeTemplate, u"ZEA"_s)));
    else
        keep(await(service.SendBase64StringInvoiceWithTemplateCode(
            *ticket, FileTypeTemplate, raw, c.CorporateCode, MapCodeTemplate, buyer.alias, u"ZEF"_s)));
    return s;
}

// Makes one blocking HTTP call to the sandbox through libcurl, loaded at run time by
// curlLibrary(). A transport failure leaves status at 0 with the reason in m_error. An HTTP error
// status comes back as is, together with its body.
TestSandbox::Response TestSandbox::request(const QByteArray &method, const QString &path,
                                           const QByteArray &body, const QByteArray &contentType)
{
    Response response;
    const auto library = curlLibrary().get();
    if (!library) {
        m_error = library.error().fullText();
        return response;
    }
    const CurlCalls &api = *library.value();
    CURL *curl = api.easy_init();
    if (!curl) {
        m_error = u"libcurl başlatılamadı"_s;
        return response;
    }
    const QByteArray url = (m_baseUrl + path).toUtf8();
    api.easy_setopt(curl, CURLOPT_URL, url.constData());
    api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    // A 30 s cap per request. NOSIGNAL keeps libcurl from using signals for timeouts.
    api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const QByteArray ca = m_caFile.toLocal8Bit();
    if (!m_caFile.isEmpty())
        api.easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_slist *headers = nullptr;
    // A body is sent when one is given or the method is POST, so even a POST with an empty body
    // gets a Content-Type. adminGet passes a null QByteArray, so no body is sent.
    // CURLOPT_POSTFIELDS does not copy the data; body stays alive until easy_perform because it is
    // a parameter.
    if (!body.isNull() || method == "POST") {
        api.easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        headers =
            api.slist_append(headers, ("Content-Type: " +
                                       (contentType.isEmpty() ? QByteArray("application/json") : contentType))
                                          .constData());
        api.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    const CURLcode rc = api.easy_perform(curl);
    if (rc == CURLE_OK) {
        long status = 0;
        api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
    } else {
        m_error =
            u"%1 %2: %3"_s.arg(QString::fromLatin1(method), path, QString::fromUtf8(api.easy_strerror(rc)));
    }
    // slist_free_all accepts a null list, so this cleanup also runs for calls that set no headers.
    api.slist_free_all(headers);
    api.easy_cleanup(curl);
    return response;
}

// Prefixes /admin/ and returns the parsed object only on HTTP 200. A transport failure keeps
// request()'s message in m_error. A non-200 answer sets m_error from the server's error field.
// Both give an empty object, which the boolean helpers read as false. A 200 answer that is not a
// JSON object also yields an empty object.
QJsonObject TestSandbox::jsonRequest(const QByteArray &method, const QString &path, const QByteArray &body)
{
    const Response r = request(method, u"/admin/"_s + path, body);
    if (r.status == 0)
        return {};
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    if (r.status != 200) {
        m_error = u"%1 /admin/%2: HTTP %3 %4"_s.arg(QString::fromLatin1(method), path)
                      .arg(r.status)
                      .arg(o.value(u"error"_s).toString());
        return {};
    }
    return o;
}

QJsonObject TestSandbox::adminGet(const QString &path)
{
    return jsonRequest("GET", path, QByteArray());
}

QJsonObject TestSandbox::adminPost(const QString &path, const QJsonObject &body)
{
    return jsonRequest("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject TestSandbox::adminDelete(const QString &path)
{
    return jsonRequest("DELETE", path, QByteArray());
}

bool TestSandbox::resetToDemo()
{
    return adminPost(u"reset"_s, {{u"seed"_s, u"demo"_s}}).value(u"ok"_s).toBool();
}

bool TestSandbox::resetToEmpty()
{
    return adminPost(u"reset"_s, {{u"seed"_s, u"empty"_s}}).value(u"ok"_s).toBool();
}

bool TestSandbox::seed(const QJsonObject &seed, bool replace)
{
    // The caller's seed object is copied, and replace travels in the same JSON body as the seed
    // data.
    QJsonObject body = seed;
    body.insert(u"replace"_s, replace);
    return adminPost(u"seed"_s, body).value(u"ok"_s).toBool();
}

bool TestSandbox::addAccount(const QString &corporateCode, const QString &loginName, const QString &password,
                             const QString &vkn, const QString &name)
{
    return adminPost(u"accounts"_s, {{u"corporateCode"_s, corporateCode},
                                     {u"loginName"_s, loginName},
                                     {u"password"_s, password},
                                     {u"vkn"_s, vkn},
                                     {u"name"_s, name}})
        .value(u"ok"_s)
        .toBool();
}

bool TestSandbox::addUser(const QString &identifier, const QString &alias, const QString &name,
                          const QDate &registered, const QString &type)
{
    return adminPost(u"users"_s, {{u"identifier"_s, identifier},
                                  {u"alias"_s, alias},
                                  {u"name"_s, name},
                                  {u"type"_s, type},
                                  {u"registered"_s, registered.toString(Qt::ISODate)}})
        .value(u"ok"_s)
        .toBool();
}

QString TestSandbox::addIncoming(const QJsonObject &document)
{
    // Returns the uuid of the first added document, or an empty string when nothing was added or
    // the call failed.
    const QJsonArray added = adminPost(u"incoming"_s, document).value(u"added"_s).toArray();
    return added.isEmpty() ? QString() : added.first().toObject().value(u"uuid"_s).toString();
}

QJsonArray TestSandbox::received()
{
    return adminGet(u"received"_s).value(u"documents"_s).toArray();
}

QJsonArray TestSandbox::documents(const QString &box)
{
    // An empty box lists every document. box goes into the query without percent-encoding, unlike
    // the uuid in document().
    return adminGet(box.isEmpty() ? u"documents"_s : u"documents?box="_s + box)
        .value(u"documents"_s)
        .toArray();
}

QJsonObject TestSandbox::document(const QString &uuid)
{
    return adminGet(u"documents/"_s + QString::fromLatin1(QUrl::toPercentEncoding(uuid)));
}

QJsonArray TestSandbox::outbox()
{
    return adminGet(u"outbox"_s).value(u"mails"_s).toArray();
}

QJsonArray TestSandbox::smtpMails()
{
    return adminGet(u"smtp/mails"_s).value(u"mails"_s).toArray();
}

bool TestSandbox::clearSmtpMails()
{
    return adminDelete(u"smtp/mails"_s).contains(u"mails"_s);
}

bool TestSandbox::setSmtpFault(const QString &kind)
{
    // This counts as set only when the sandbox echoes the same kind back.
    return adminPost(u"smtp/fault"_s, {{u"kind"_s, kind}}).value(u"fault"_s).toString() == kind;
}

bool TestSandbox::setSmtpCredentials(const QString &user, const QString &password)
{
    return adminPost(u"smtp/credentials"_s, {{u"user"_s, user}, {u"password"_s, password}})
        .contains(u"user"_s);
}

QJsonArray TestSandbox::calls()
{
    return adminGet(u"calls"_s).value(u"calls"_s).toArray();
}

// Filters the full call log by operation name on this side, keeping the server's order.
QJsonArray TestSandbox::calls(const QString &operation)
{
    QJsonArray out;
    for (const QJsonValue &c : calls())
        if (c.toObject().value(u"operation"_s).toString() == operation)
            out.append(c);
    return out;
}

void TestSandbox::clearCalls()
{
    adminDelete(u"calls"_s);
}

bool TestSandbox::injectFault(const QString &operation, Fault kind, int times, int latencyMs,
                              const QString &faultString, int status)
{
    // The kind goes by name through faultName. times, latencyMs, faultString and status are sent
    // on every call, and the sandbox decides which apply to the kind.
    return adminPost(u"faults"_s, {{u"operation"_s, operation},
                                   {u"kind"_s, faultName(kind)},
                                   {u"times"_s, times},
                                   {u"latencyMs"_s, latencyMs},
                                   {u"faultString"_s, faultString},
                                   {u"status"_s, status}})
        .contains(u"faults"_s);
}

void TestSandbox::clearFaults()
{
    adminDelete(u"faults"_s);
}

bool TestSandbox::expireTickets()
{
    return adminPost(u"tickets/expire"_s).contains(u"expired"_s);
}

bool TestSandbox::setTicketLifetime(int seconds)
{
    // Succeeds only when the sandbox reports back the same lifetime that was sent.
    return adminPost(u"settings"_s, {{u"ticketLifetimeS"_s, seconds}}).value(u"ticketLifetimeS"_s).toInt() ==
           seconds;
}

bool TestSandbox::setVersionText(const QString &text)
{
    return adminPost(u"version"_s, {{u"text"_s, text}}).value(u"text"_s).toString() == text;
}

bool TestSandbox::setVersion(const QString &version, const QStringList &changes, const QString &marker)
{
    return adminPost(u"version"_s, {{u"version"_s, version},
                                    {u"marker"_s, marker},
                                    {u"changes"_s, QJsonArray::fromStringList(changes)}})
        .contains(u"text"_s);
}

// Joins the query by plain concatenation, so customer, id and uuid must not need URL escaping. id
// and uuid are left out when empty, and date when invalid. Kind "efatura", customer "1234567890"
// and 2 lines give /admin/sample-invoice?kind=efatura&customer=1234567890&lines=2. Only an HTTP
// 200 body is returned; anything else gives an empty array.
QByteArray TestSandbox::sampleInvoice(const QString &kind, const QString &customer, const QString &id,
                                      const QString &uuid, const QDate &date, int lines)
{
    QString path = u"/admin/sample-invoice?kind=%1&customer=%2&lines=%3"_s.arg(kind, customer).arg(lines);
    if (!id.isEmpty())
        path += u"&id="_s + id;
    if (!uuid.isEmpty())
        path += u"&uuid="_s + uuid;
    if (date.isValid())
        path += u"&date="_s + date.toString(Qt::ISODate);
    const Response r = request("GET", path);
    return r.status == 200 ? r.body : QByteArray();
}

// A plain GET on any path relative to the base URL, returning the status and raw body without JSON
// parsing or the /admin prefix.
TestSandbox::Response TestSandbox::get(const QString &path)
{
    return request("GET", path);
}

} // namespace efatura::test
