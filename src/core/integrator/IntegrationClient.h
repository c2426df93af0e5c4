#pragma once

// The integrator's SOAP service `IntegrationServiceSoap` as typed asynchronous calls.
//
//   IntegrationClient webservis = IntegrationClient::GetIntegrationServiceSoap();
//   auto ticket = co_await webservis.GetFormsAuthenticationTicket(code, user, password);
//   if (!ticket)                       // transport error, SOAP fault, unreadable answer
//       show(ticket.error().message);
//   else if (ticket->isEmpty())        // the service granted no ticket
//       show(u"Entegratör Firmadan Onay Alınamadı"_s);
//
// Every method posts one request and returns the operation's result, or an Error:
// - ErrorKind::Service: a SOAP fault; message names the operation and carries the fault string (and the
//   HTTP status when it was not 200), detail is the fault string, code the fault detail's ErrorCode (0
//   when none). A fault may come from a gateway in front of the service as well as from the service: for
//   a call that changes something it does not say the change was not made;
// - ErrorKind::Network: no answer (connection, TLS, time-out, HTTP status other than 200 without a fault,
//   an answer larger than the limit) or an answer that cannot be read; code is the HTTP status when
//   there was one. The message names the operation. An answer refused for its size carries
//   AnswerTooLargeCode instead (isAnswerTooLarge), so that a list can ask again for less.
// An answer whose ServiceResult is Error is not an Error of the call: it comes back as the result and
// the caller decides (result.successful()).
//
// A client is a small value: copies share their configuration, it keeps no state between calls, and
// calls may run side by side. A call in flight does not need the client object to stay alive.
// Tickets and passwords are never logged and never appear in an Error.
//
// Use TicketCache (Ticket.h) to obtain, keep and renew the ticket around these calls.

#include "IntegrationTypes.h"
#include "SoapCodec.h"
#include "common/Result.h"
#include "settings/Settings.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>

namespace efatura::integrator {

// The code of the Network error for an answer larger than Config::maxAnswerBytes; never an HTTP status.
inline constexpr int AnswerTooLargeCode = -413;
bool isAnswerTooLarge(const Error &error);
// The size the refused answer announced (its Content-Length), or -1 when it did not say.
qint64 tooLargeAnswerBytes(const Error &error);

class IntegrationClient {
public:
    struct Config {
        QUrl endpoint;
        QString caFile;                                   // trusted besides the system's authorities
        int timeoutMs = 60000;                            // the whole call, from sending to the last byte
        qint64 maxAnswerBytes = qint64(64) * 1024 * 1024; // larger answers are refused
    };

    explicit IntegrationClient(Config config);
    explicit IntegrationClient(const Settings::Integrator &settings);

    // A new client for the installation's endpoint (DataModule1's settings).
    static IntegrationClient GetIntegrationServiceSoap();
    static IntegrationClient GetIntegrationServiceSoap(const Settings::Integrator &settings);

    const Config &config() const;

    // The ticket; an empty text when the service granted none.
    QCoro::Task<Result<QString>> GetFormsAuthenticationTicket(const QString &CorporateCode,
                                                              const QString &LoginName,
                                                              const QString &Password) const;

    QCoro::Task<Result<EInvoiceCustomerListResult>>
    CheckCustomerTaxIdbyDate(const QString &Ticket, const QString &TaxIdOrPersonalId,
                             const QDateTime &issueDate) const;

    // The send operations. FileType and MapCode: send::FileTypePlain / send::MapCodePlain ("Ubl", "") for
    // the plain operations, send::FileTypeTemplate / send::MapCodeTemplate ("UBL", "-1") for the
    // template-code ones. InvoiceRawData is the Base64 text of the document's UTF-8 bytes.
    QCoro::Task<Result<EArchiveStateResult>> SendBase64StringEArchiveData(const QString &Ticket,
                                                                          const QString &FileType,
                                                                          const QString &InvoiceRawData,
                                                                          const QString &CorporateCode,
                                                                          const QString &MapCode) const;
    QCoro::Task<Result<EArchiveStateResult>>
    SendBase64StringEArchiveDataWithTemplateCode(const QString &Ticket, const QString &FileType,
                                                 const QString &InvoiceRawData, const QString &CorporateCode,
                                                 const QString &MapCode, const QString &TemplateCode) const;
    QCoro::Task<Result<EnvelopeStateResult>>
    SendBase64StringInvoice(const QString &Ticket, const QString &FileType, const QString &InvoiceRawData,
                            const QString &CorporateCode, const QString &MapCode,
                            const QString &ReceiverPostboxName) const;
    QCoro::Task<Result<EnvelopeStateResult>>
    SendBase64StringInvoiceWithTemplateCode(const QString &Ticket, const QString &FileType,
                                            const QString &InvoiceRawData, const QString &CorporateCode,
                                            const QString &MapCode, const QString &ReceiverPostboxName,
                                            const QString &TemplateCode) const;

    // Type_ travels as `Type`; TotalAmount is a decimal text with a point ("18.00").
    QCoro::Task<Result<InvoiceInfoResult>> CancelEArchiveInvoice(const QString &Ticket, const QString &Value,
                                                                 const QString &Type_,
                                                                 const QString &TotalAmount,
                                                                 const QDateTime &CancelDate) const;
    QCoro::Task<Result<InvoiceInfoResult>> CancelInvoice(const QString &Ticket, const QString &UUID) const;

    QCoro::Task<Result<ResponseResult>> AcceptInvoice(const QString &Ticket, const QString &UUID) const;
    QCoro::Task<Result<ResponseResult>> RejectInvoice(const QString &Ticket, const QString &UUID,
                                                      const QString &Description) const;

    // Lists; the range's ends are sent as the local date-times given.
    QCoro::Task<Result<InvoicePackResult>> GetIncomingInvoicesByIssueDate(const QString &Ticket,
                                                                          const QString &CorporateCode,
                                                                          const QDateTime &StartDate,
                                                                          const QDateTime &EndDate) const;
    QCoro::Task<Result<InvoicePackResult>> GetAvailableSentInvoicesByDate(const QString &Ticket,
                                                                          const QString &CorporateCode,
                                                                          const QDateTime &StartDate,
                                                                          const QDateTime &EndDate) const;
    QCoro::Task<Result<InvoicePackResult>> GetEArchiveInvoicesByDate(const QString &Ticket,
                                                                     const QDateTime &StartDate,
                                                                     const QDateTime &EndDate) const;

    // Fetches; the document's content is the result's ReturnValue.
    QCoro::Task<Result<InvoiceInfoResult>> GetInvoicePDF(const QString &Ticket, const QString &UUID) const;
    QCoro::Task<Result<InvoiceInfoResult>> GetInvoiceXML(const QString &Ticket, const QString &UUID) const;
    QCoro::Task<Result<InvoiceInfoResult>> GetEArchiveInvoice(const QString &Ticket, const QString &Value,
                                                              const QString &ValueType,
                                                              const QString &FileType) const;
    QCoro::Task<Result<InvoiceInfoResult>> GetInvoiceHTML(const QString &Ticket, const QString &uuid,
                                                          Direction direction) const;

    QCoro::Task<Result<SendEMailResult>> SendInvoiceAsEmail(const QString &ticket, const QString &sender,
                                                            const QString &receiver, const QString &uuid,
                                                            Direction direction) const;

    // One call on the wire: posts the envelope and returns the answer's body, or the transport's
    // Error. Exposed for tools that need the raw exchange; the typed methods above are built on it.
    QCoro::Task<Result<QByteArray>> post(Operation op, QByteArray envelope) const;

private:
    struct Answer {
        int status = 0; // 200, or the status a SOAP fault came with
        QByteArray body;
    };
    QCoro::Task<Result<Answer>> exchange(Operation op, QByteArray envelope) const;
    template<typename T> QCoro::Task<Result<T>> call(Operation op, QStringList values) const;

    struct Shared;
    std::shared_ptr<const Shared> m_shared;
};

} // namespace efatura::integrator
