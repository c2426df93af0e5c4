#pragma once

// The SOAP 1.1 document/literal envelope of the integrator's service as the client uses it: it encodes
// requests and decodes answers (the service side, for the sandbox and the tests, is in
// tools/soap-service). Writing goes through
// QXmlStreamWriter; reading through libxml2's SAX2 parser, which reads a long list answer many times
// faster than QXmlStreamReader (see bench/integrator). An answer's result is filled while the parser
// goes (AnswerReader), and the records' elements come from their tables (ServiceRecords).
//
// Reading is strict about what it cannot read and relaxed about what does not matter: any namespace
// prefixes, whitespace, comments, unknown extra elements anywhere, known elements in any order and
// xsi:nil are accepted; malformed XML, a DTD, a wrong envelope or service namespace, a missing response
// or Result element, a missing ServiceResult, unreadable numbers, Booleans, date-times, Base64 or
// enumeration names, text where elements belong, and a truncated body are errors naming the operation.

#include "IntegrationTypes.h"
#include "SoapNamespaces.h"
#include "WireValues.h"
#include "common/Result.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace efatura::integrator {

// The 18 operations the program calls, in the order of the service's declaration.
enum class Operation {
    SendBase64StringEArchiveData,
    SendBase64StringEArchiveDataWithTemplateCode,
    CancelEArchiveInvoice,
    SendBase64StringInvoice,
    SendBase64StringInvoiceWithTemplateCode,
    AcceptInvoice,
    RejectInvoice,
    GetIncomingInvoicesByIssueDate,
    GetInvoicePDF,
    GetEArchiveInvoice,
    GetInvoiceXML,
    CheckCustomerTaxIdbyDate,
    GetFormsAuthenticationTicket,
    CancelInvoice,
    GetAvailableSentInvoicesByDate,
    GetEArchiveInvoicesByDate,
    GetInvoiceHTML,
    SendInvoiceAsEmail,
};

QString operationName(Operation op);
std::optional<Operation> operationFromName(QStringView name);
const QList<Operation> &allOperations();
// The SOAPAction header value (without the quotes HTTP puts around it): namespace + operation.
QString soapAction(Operation op);
// The parameter element names of the operation, in wire order.
const QStringList &parameterNames(Operation op);

class SoapCodec {
public:
    // The request envelope: one element per parameter, named by parameterNames(op), holding the values
    // (wire forms) in the same order. Values that XML cannot carry (control characters) are an Input
    // error naming the parameter.
    static Result<QByteArray> encodeRequest(Operation op, const QStringList &values);

    // Decodes the operation's answer. A SOAP fault becomes a Service error carrying the fault string
    // (code: the fault detail's ErrorCode when it has one); anything unreadable a Network error, and so
    // is an answer not read by `deadline` or one with an element of too many attributes (SaxParser.h).
    template<typename T>
    static Result<T> decodeResponse(Operation op, QByteArrayView body,
                                    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Whether the body holds a SOAP 1.1 fault (however the rest of it looks).
    static bool looksLikeFault(QByteArrayView body);
};

extern template Result<QString> SoapCodec::decodeResponse<QString>(Operation, QByteArrayView, QDeadlineTimer);
extern template Result<EInvoiceCustomerListResult>
    SoapCodec::decodeResponse<EInvoiceCustomerListResult>(Operation, QByteArrayView, QDeadlineTimer);
extern template Result<EnvelopeStateResult>
    SoapCodec::decodeResponse<EnvelopeStateResult>(Operation, QByteArrayView, QDeadlineTimer);
extern template Result<EArchiveStateResult>
    SoapCodec::decodeResponse<EArchiveStateResult>(Operation, QByteArrayView, QDeadlineTimer);
extern template Result<InvoiceInfoResult>
    SoapCodec::decodeResponse<InvoiceInfoResult>(Operation, QByteArrayView, QDeadlineTimer);
extern template Result<InvoicePackResult>
    SoapCodec::decodeResponse<InvoicePackResult>(Operation, QByteArrayView, QDeadlineTimer);
extern template Result<ResponseResult> SoapCodec::decodeResponse<ResponseResult>(Operation, QByteArrayView,
                                                                                 QDeadlineTimer);
extern template Result<SendEMailResult> SoapCodec::decodeResponse<SendEMailResult>(Operation, QByteArrayView,
                                                                                   QDeadlineTimer);

} // namespace efatura::integrator
