/*
 * Turns each typed service operation into one SOAP POST and its decoded result. The public methods
 * check their own inputs, then call() encodes the values into an envelope, exchange() posts it and
 * sorts the reply into an Answer or a Network Error, and call() decodes the body. Each request
 * goes through a QNetworkAccessManager kept per thread and per caFile. The constructor checks the
 * configuration once into a const Shared block that every copy of the client and every running
 * call holds. A configuration problem does not stop construction; each later call returns it
 * instead, without touching the network.
 */
#include "IntegrationClient.h"

#include "common/Routines.h"
#include "data/DataModule1.h"
#include "net/LowDelay.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <memory>
#include <type_traits>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

// Filled only by the constructor and const afterwards; extraCa holds the certificates read from
// config.caFile, and configError holds the first configuration problem found, which exchange()
// returns for every call.
struct IntegrationClient::Shared {
    Config config;
    QList<QSslCertificate> extraCa;
    std::optional<Error> configError;
};

namespace {

// One manager per thread and trust setting, shared by every client, so a call in flight never depends
// on the client object that started it, and a connection verified with one set of authorities is never
// reused for a client that trusts fewer.
thread_local QHash<QString, QPointer<QNetworkAccessManager>> managers;

// Closes the kept connections while the application object is still whole.
void dropManagers()
{
    // QPointer yields null for a manager already destroyed, and deleting null does nothing, so
    // stale entries need no special case.
    for (const QPointer<QNetworkAccessManager> &m : std::as_const(managers))
        delete m.data();
    managers.clear();
}

// The key is the caFile text, so clients naming the same file share connections and the empty key
// stands for the system authorities alone. A manager is created on first use in a thread, or again
// if the QPointer finds it gone.
QNetworkAccessManager *networkManager(const QString &trustKey)
{
    QPointer<QNetworkAccessManager> &manager = managers[trustKey];
    if (!manager) {
        // The static runs once per process, on the first manager creation. It registers
        // dropManagers only if that creation happens on the application object's thread, and
        // dropManagers clears only the hash of the thread that runs it.
        static const bool registered = [] {
            if (QCoreApplication::instance() &&
                QCoreApplication::instance()->thread() == QThread::currentThread())
                qAddPostRoutine(dropManagers);
            return true;
        }();
        Q_UNUSED(registered);
        // The manager has no parent. Replies are not auto-deleted because exchange() owns each
        // reply through ReplyDeleter. Redirects are not followed, so a 3xx status ends as an HTTP
        // status error.
        manager = new QNetworkAccessManager;
        manager->setAutoDeleteReplies(false);
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager;
}

// deleteLater rather than delete, so a reply is not destroyed while Qt may still be delivering one
// of its signals.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// The input-checking methods return a task without being coroutines themselves; this gives them an
// already-finished task that carries the Error without sending a request.
template<typename T> QCoro::Task<Result<T>> failed(Error error)
{
    co_return error;
}

// `message` holds %1 for the operation's name.
Error transportError(Operation op, const QString &message, const QString &detail, int code = 0)
{
    // replace rather than arg, so a caller can fill %2 itself beforehand and only %1 receives the
    // operation name.
    return makeError(ErrorKind::Network, QString(message).replace(u"%1"_s, operationName(op)), detail, code);
}

} // namespace

bool isAnswerTooLarge(const Error &error)
{
    return error.kind == ErrorKind::Network && error.code == AnswerTooLargeCode;
}

// bytes is positive only when the service announced a Content-Length. exchange() stores
// max(announced, 0), so an answer cut off while it was counted during the download gives -1 here.
qint64 tooLargeAnswerBytes(const Error &error)
{
    return isAnswerTooLarge(error) && error.bytes > 0 ? error.bytes : -1;
}

IntegrationClient::IntegrationClient(Config config)
{
    auto shared = std::make_shared<Shared>();
    shared->config = std::move(config);
    const QString &caFile = shared->config.caFile;
    if (!caFile.isEmpty()) {
        if (!QFileInfo(caFile).isReadable()) {
            shared->configError =
                makeError(ErrorKind::Config, u"Ek sertifika dosyası okunamadı: %1"_s.arg(caFile));
        } else {
            shared->extraCa = QSslCertificate::fromPath(caFile, QSsl::Pem);
            if (shared->extraCa.isEmpty())
                shared->extraCa = QSslCertificate::fromPath(caFile, QSsl::Der);
            if (shared->extraCa.isEmpty())
                shared->configError = makeError(
                    ErrorKind::Config, u"Ek sertifika dosyasında sertifika bulunamadı: %1"_s.arg(caFile));
        }
    }
    const QUrl &url = shared->config.endpoint;
    if (!shared->configError &&
        (!url.isValid() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s) || url.host().isEmpty()))
        shared->configError = makeError(
            ErrorKind::Config, u"Entegratör servis adresi geçersiz: \"%1\""_s.arg(shownUrl(url.toString())));
    m_shared = std::move(shared);
}

// The size is widened to qint64 before multiplying, so 65536 KB becomes 67108864 bytes without int
// arithmetic.
IntegrationClient::IntegrationClient(const Settings::Integrator &settings)
    : IntegrationClient(Config{QUrl(settings.endpoint), settings.caFile, settings.timeoutS * 1000,
                               qint64(settings.maxAnswerKB) * 1024})
{
}

IntegrationClient IntegrationClient::GetIntegrationServiceSoap()
{
    // Reads DataModule1's settings on each call, so a later client reflects settings changed in
    // between.
    return IntegrationClient(DataModule1::instance().settings.integrator);
}

IntegrationClient IntegrationClient::GetIntegrationServiceSoap(const Settings::Integrator &settings)
{
    return IntegrationClient(settings);
}

const IntegrationClient::Config &IntegrationClient::config() const
{
    return m_shared->config;
}

QCoro::Task<Result<QByteArray>> IntegrationClient::post(Operation op, QByteArray envelope) const
{
    // The status is dropped, so a fault body that came with status 500 returns here as a body just
    // like a 200 answer.
    auto answer = co_await exchange(op, std::move(envelope));
    if (!answer)
        co_return answer.error();
    co_return std::move(answer.value().body);
}

QCoro::Task<Result<IntegrationClient::Answer>> IntegrationClient::exchange(Operation op,
                                                                           QByteArray envelope) const
{
    // Holding this copy across the suspension keeps config, and the references taken into it
    // below, valid even if the client is destroyed meanwhile.
    const std::shared_ptr<const Shared> shared = m_shared; // the call must not depend on *this
    // Copies: QCoro 0.8 moves from an lvalue co_returned into a different type.
    if (shared->configError)
        co_return Error(*shared->configError);
    const Config &config = shared->config;

    QNetworkRequest request(config.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    // SOAP 1.1 expects the action as a quoted string, for example "\"GetInvoicePDF\"" for that
    // operation.
    request.setRawHeader(QByteArrayLiteral("SOAPAction"), '"' + soapAction(op).toUtf8() + '"');
    // Caching is turned off both ways, so every call reaches the service and no answer is stored.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Only https gets an SSL configuration: the defaults plus extraCa, or the defaults alone when
    // no caFile was given.
    if (config.endpoint.scheme() == u"https"_s) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!shared->extraCa.isEmpty())
            ssl.addCaCertificates(shared->extraCa);
        request.setSslConfiguration(ssl);
    }

    // The manager is chosen by the same caFile whose certificates are in the request, so a kept
    // connection always matches this trust. The reply is released with deleteLater on every return
    // path.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        networkManager(config.caFile)->post(request, envelope));
    QNetworkReply *r = reply.get();
    bool timedOut = false;
    bool tooLarge = false;
    // These locals are written by the handlers below and read after the co_await. Each handler is
    // connected with r as its context object.
    qint64 announced = -1; // the whole answer's size, when the service said it before sending it
    QStringList sslProblems;

    QTimer timer;
    timer.setSingleShot(true);
    // Aborting finishes the reply, so the co_await resumes. The flag then distinguishes a time-out
    // from any other cancellation.
    QObject::connect(&timer, &QTimer::timeout, r, [r, &timedOut] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r,
                     [r, &tooLarge, &announced, limit = config.maxAnswerBytes] {
                         // A missing header reads as 0 and never exceeds the limit. With the
                         // default 64 MiB limit, a Content-Length of 100000000 aborts before the
                         // body arrives and records that size.
                         if (r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit) {
                             announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                             tooLarge = true;
                             r->abort();
                         }
                     });
    QObject::connect(r, &QNetworkReply::downloadProgress, r,
                     [r, &tooLarge, limit = config.maxAnswerBytes](qint64 received, qint64) {
                         // Catches answers that announced no size, or a smaller one, by counting
                         // what has actually arrived. The flag keeps abort from being called a
                         // second time; announced stays -1 here.
                         if (received > limit && !tooLarge) {
                             tooLarge = true;
                             r->abort();
                         }
                     });
    // A new connection turns Nagle's algorithm off while it connects; should the request be written before
    // that, turning it off once the request is out sends what it held back at once. A kept connection has
    // it off already.
    auto connecting = std::make_shared<bool>(false);
    // The flag is held in a shared_ptr because each lambda keeps its own copy of the pointer.
    // std::exchange below clears it, so only the first requestSent after a new connection acts.
    QObject::connect(r, &QNetworkReply::socketStartedConnecting, r, [connecting] {
        *connecting = true;
        net::turnOffNagle();
    });
    QObject::connect(r, &QNetworkReply::requestSent, r, [connecting] {
        if (std::exchange(*connecting, false))
            net::turnOffNagle();
    });
    // The errors are only collected, not ignored, so the handshake still fails and these texts
    // become the error's detail.
    QObject::connect(r, &QNetworkReply::sslErrors, r, [&sslProblems](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            sslProblems.append(e.errorString());
    });
    // A zero or negative timeoutMs still arms the timer, with 1 ms.
    timer.start(std::max(1, config.timeoutMs));

    co_await r;
    // Stopped right away so it cannot fire, and abort, once the reply has finished.
    timer.stop();

    // Checked first because the abort leaves OperationCanceledError, which would otherwise read as
    // an interrupted call. Seconds are rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
    if (timedOut)
        co_return transportError(op,
                                 u"Entegratör servisi %2 saniye içinde yanıt vermedi (%1)."_s.replace(
                                     u"%2"_s, QString::number((config.timeoutMs + 999) / 1000)),
                                 u"zaman aşımı"_s);
    if (tooLarge) {
        // Carries AnswerTooLargeCode instead of a status, so isAnswerTooLarge recognizes it; the
        // detail names the size only when the service announced one.
        Error e = transportError(op,
                                 u"Entegratör servisinin yanıtı çok büyük (%1): %2 sınırı aşıldı."_s.replace(
                                     u"%2"_s, fileSizeText(config.maxAnswerBytes, QLocale(QLocale::Turkish))),
                                 announced > 0 ? u"yanıt boyutu sınırı; yanıt %1 bayt"_s.arg(announced)
                                               : u"yanıt boyutu sınırı"_s,
                                 AnswerTooLargeCode);
        e.bytes = std::max<qint64>(announced, 0);
        co_return e;
    }

    // A status of 0 means no HTTP status line arrived at all; readAll returns whatever part of the
    // body came.
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray body = r->readAll();
    const QNetworkReply::NetworkError error = r->error();

    // A TLS problem outranks other errors, and the collected SSL error texts replace the reply's
    // own error text as detail. An abort not caused by the timer or the size limit reads as an
    // interrupted call.
    if (error != QNetworkReply::NoError && status == 0) {
        // No HTTP answer at all.
        QString detail = r->errorString();
        if (!sslProblems.isEmpty())
            detail = sslProblems.join(u"; "_s);
        if (error == QNetworkReply::SslHandshakeFailedError || !sslProblems.isEmpty())
            co_return transportError(op, u"Entegratör servisinin sertifikası doğrulanamadı (%1)."_s, detail);
        if (error == QNetworkReply::OperationCanceledError)
            co_return transportError(op, u"Entegratör servisine yapılan çağrı yarıda kaldı (%1)."_s, detail);
        co_return transportError(op, u"Entegratör servisine bağlanılamadı (%1)."_s, detail);
    }
    // The only plain success: status 200 with no transport error.
    if (status == 200 && error == QNetworkReply::NoError)
        co_return Answer{status, std::move(body)};
    // SOAP 1.1 sends faults with status 500; let the decoder read them. A gateway in front of the service
    // answers the same way, so the status stays with the fault.
    if (status >= 400 && SoapCodec::looksLikeFault(body))
        co_return Answer{status, std::move(body)};
    if (status == 200) // the answer broke off after the status line
        co_return transportError(op, u"Entegratör servisinin yanıtı yarıda kesildi (%1)."_s,
                                 r->errorString());
    // The status becomes the error code, so callers see the HTTP status. For example, 503 with
    // reason "Service Unavailable" gives the detail "HTTP 503 Service Unavailable"; without a
    // reason phrase it is "HTTP 503". A 3xx answer or a 500 without a fault ends here too.
    const QString reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    co_return transportError(
        op, u"Entegratör servisi HTTP %2 yanıtı verdi (%1)."_s.replace(u"%2"_s, QString::number(status)),
        reason.isEmpty() ? u"HTTP %1"_s.arg(status) : u"HTTP %1 %2"_s.arg(status).arg(reason), status);
}

template<typename T> QCoro::Task<Result<T>> IntegrationClient::call(Operation op, QStringList values) const
{
    // The time limit holds for the whole call, reading the answer included: an answer built to keep the
    // parser busy ends with an error within it, as a service that does not answer does.
    const QDeadlineTimer deadline(std::max(1, m_shared->config.timeoutMs));
    auto envelope = SoapCodec::encodeRequest(op, values);
    if (!envelope)
        co_return envelope.error();
    auto answer = co_await exchange(op, std::move(envelope.value()));
    if (!answer)
        co_return answer.error();
    Result<T> decoded = SoapCodec::decodeResponse<T>(op, answer.value().body, deadline);
    // An answer that came with a status other than 200 and did not decode gets that status
    // appended, for example " [HTTP 500]". A non-200 answer that does decode is returned
    // unchanged.
    if (!decoded && answer.value().status != 200) {
        Error e = decoded.error();
        e.message += u" [HTTP %1]"_s.arg(answer.value().status);
        co_return e;
    }
    // Only list results record the size of the body as received, in bytes. Nothing is recorded
    // when decoding failed.
    if constexpr (std::is_same_v<T, InvoicePackResult>)
        if (decoded)
            decoded->answerBytes = answer.value().body.size();
    co_return decoded;
}

namespace {

// Any invalid QDateTime, a default-constructed one included, is refused as an Input error naming
// the parameter and the operation, before any request is sent.
std::optional<Error> badDate(Operation op, const QString &name, const QDateTime &value)
{
    if (value.isValid())
        return std::nullopt;
    return makeError(ErrorKind::Input,
                     u"\"%1\" için geçerli bir tarih verilmedi (%2)."_s.arg(name, operationName(op)));
}

// The list operations' StartDate and EndDate, checked in that order.
std::optional<Error> badRange(Operation op, const QDateTime &start, const QDateTime &end)
{
    // Only validity is checked; the order of StartDate and EndDate is not compared.
    if (auto e = badDate(op, u"StartDate"_s, start))
        return e;
    return badDate(op, u"EndDate"_s, end);
}

} // namespace

QCoro::Task<Result<QString>> IntegrationClient::GetFormsAuthenticationTicket(const QString &CorporateCode,
                                                                             const QString &LoginName,
                                                                             const QString &Password) const
{
    // The values go to encodeRequest in the order listed here.
    return call<QString>(Operation::GetFormsAuthenticationTicket, {CorporateCode, LoginName, Password});
}

QCoro::Task<Result<EInvoiceCustomerListResult>>
IntegrationClient::CheckCustomerTaxIdbyDate(const QString &Ticket, const QString &TaxIdOrPersonalId,
                                            const QDateTime &issueDate) const
{
    constexpr Operation op = Operation::CheckCustomerTaxIdbyDate;
    // The date is checked before any request is built; a failure returns a finished task, and no
    // network call is made.
    if (auto e = badDate(op, u"issueDate"_s, issueDate))
        return failed<EInvoiceCustomerListResult>(*e);
    return call<EInvoiceCustomerListResult>(op, {Ticket, TaxIdOrPersonalId, wire::dateTime(issueDate)});
}

QCoro::Task<Result<EArchiveStateResult>>
IntegrationClient::SendBase64StringEArchiveData(const QString &Ticket, const QString &FileType,
                                                const QString &InvoiceRawData, const QString &CorporateCode,
                                                const QString &MapCode) const
{
    return call<EArchiveStateResult>(Operation::SendBase64StringEArchiveData,
                                     {Ticket, FileType, InvoiceRawData, CorporateCode, MapCode});
}

QCoro::Task<Result<EArchiveStateResult>> IntegrationClient::SendBase64StringEArchiveDataWithTemplateCode(
    const QString &Ticket, const QString &FileType, const QString &InvoiceRawData,
    const QString &CorporateCode, const QString &MapCode, const QString &TemplateCode) const
{
    return call<EArchiveStateResult>(
        Operation::SendBase64StringEArchiveDataWithTemplateCode,
        {Ticket, FileType, InvoiceRawData, CorporateCode, MapCode, TemplateCode});
}

QCoro::Task<Result<EnvelopeStateResult>>
IntegrationClient::SendBase64StringInvoice(const QString &Ticket, const QString &FileType,
                                           const QString &InvoiceRawData, const QString &CorporateCode,
                                           const QString &MapCode, const QString &ReceiverPostboxName) const
{
    return call<EnvelopeStateResult>(
        Operation::SendBase64StringInvoice,
        {Ticket, FileType, InvoiceRawData, CorporateCode, MapCode, ReceiverPostboxName});
}

QCoro::Task<Result<EnvelopeStateResult>> IntegrationClient::SendBase64StringInvoiceWithTemplateCode(
    const QString &Ticket, const QString &FileType, const QString &InvoiceRawData,
    const QString &CorporateCode, const QString &MapCode, const QString &ReceiverPostboxName,
    const QString &TemplateCode) const
{
    return call<EnvelopeStateResult>(
        Operation::SendBase64StringInvoiceWithTemplateCode,
        {Ticket, FileType, InvoiceRawData, CorporateCode, MapCode, ReceiverPostboxName, TemplateCode});
}

QCoro::Task<Result<InvoiceInfoResult>>
IntegrationClient::CancelEArchiveInvoice(const QString &Ticket, const QString &Value, const QString &Type_,
                                         const QString &TotalAmount, const QDateTime &CancelDate) const
{
    constexpr Operation op = Operation::CancelEArchiveInvoice;
    // The amount is checked before the date, so when both are bad the caller sees the amount
    // error.
    if (!wire::isDecimal(TotalAmount))
        return failed<InvoiceInfoResult>(makeError(
            ErrorKind::Input,
            u"İptal tutarı ondalık sayı değil: \"%1\" (%2)."_s.arg(TotalAmount, operationName(op))));
    if (auto e = badDate(op, u"CancelDate"_s, CancelDate))
        return failed<InvoiceInfoResult>(*e);
    return call<InvoiceInfoResult>(op, {Ticket, Value, Type_, TotalAmount, wire::dateTime(CancelDate)});
}

QCoro::Task<Result<InvoiceInfoResult>> IntegrationClient::CancelInvoice(const QString &Ticket,
                                                                        const QString &UUID) const
{
    return call<InvoiceInfoResult>(Operation::CancelInvoice, {Ticket, UUID});
}

QCoro::Task<Result<ResponseResult>> IntegrationClient::AcceptInvoice(const QString &Ticket,
                                                                     const QString &UUID) const
{
    return call<ResponseResult>(Operation::AcceptInvoice, {Ticket, UUID});
}

QCoro::Task<Result<ResponseResult>>
IntegrationClient::RejectInvoice(const QString &Ticket, const QString &UUID, const QString &Description) const
{
    return call<ResponseResult>(Operation::RejectInvoice, {Ticket, UUID, Description});
}

QCoro::Task<Result<InvoicePackResult>>
IntegrationClient::GetIncomingInvoicesByIssueDate(const QString &Ticket, const QString &CorporateCode,
                                                  const QDateTime &StartDate, const QDateTime &EndDate) const
{
    constexpr Operation op = Operation::GetIncomingInvoicesByIssueDate;
    if (auto e = badRange(op, StartDate, EndDate))
        return failed<InvoicePackResult>(*e);
    return call<InvoicePackResult>(
        op, {Ticket, CorporateCode, wire::dateTime(StartDate), wire::dateTime(EndDate)});
}

QCoro::Task<Result<InvoicePackResult>>
IntegrationClient::GetAvailableSentInvoicesByDate(const QString &Ticket, const QString &CorporateCode,
                                                  const QDateTime &StartDate, const QDateTime &EndDate) const
{
    constexpr Operation op = Operation::GetAvailableSentInvoicesByDate;
    if (auto e = badRange(op, StartDate, EndDate))
        return failed<InvoicePackResult>(*e);
    return call<InvoicePackResult>(
        op, {Ticket, CorporateCode, wire::dateTime(StartDate), wire::dateTime(EndDate)});
}

QCoro::Task<Result<InvoicePackResult>>
IntegrationClient::GetEArchiveInvoicesByDate(const QString &Ticket, const QDateTime &StartDate,
                                             const QDateTime &EndDate) const
{
    constexpr Operation op = Operation::GetEArchiveInvoicesByDate;
    if (auto e = badRange(op, StartDate, EndDate))
        return failed<InvoicePackResult>(*e);
    return call<InvoicePackResult>(op, {Ticket, wire::dateTime(StartDate), wire::dateTime(EndDate)});
}

QCoro::Task<Result<InvoiceInfoResult>> IntegrationClient::GetInvoicePDF(const QString &Ticket,
                                                                        const QString &UUID) const
{
    return call<InvoiceInfoResult>(Operation::GetInvoicePDF, {Ticket, UUID});
}

QCoro::Task<Result<InvoiceInfoResult>> IntegrationClient::GetInvoiceXML(const QString &Ticket,
                                                                        const QString &UUID) const
{
    return call<InvoiceInfoResult>(Operation::GetInvoiceXML, {Ticket, UUID});
}

QCoro::Task<Result<InvoiceInfoResult>> IntegrationClient::GetEArchiveInvoice(const QString &Ticket,
                                                                             const QString &Value,
                                                                             const QString &ValueType,
                                                                             const QString &FileType) const
{
    return call<InvoiceInfoResult>(Operation::GetEArchiveInvoice, {Ticket, Value, ValueType, FileType});
}

QCoro::Task<Result<InvoiceInfoResult>>
IntegrationClient::GetInvoiceHTML(const QString &Ticket, const QString &uuid, Direction direction) const
{
    // The direction travels as its member name, through toString.
    return call<InvoiceInfoResult>(Operation::GetInvoiceHTML, {Ticket, uuid, toString(direction)});
}

QCoro::Task<Result<SendEMailResult>>
IntegrationClient::SendInvoiceAsEmail(const QString &ticket, const QString &sender, const QString &receiver,
                                      const QString &uuid, Direction direction) const
{
    // As in GetInvoiceHTML, the direction is sent by member name and comes last in the values.
    return call<SendEMailResult>(Operation::SendInvoiceAsEmail,
                                 {ticket, sender, receiver, uuid, toString(direction)});
}

} // namespace efatura::integrator
