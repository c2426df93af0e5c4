/*
 * Builds the SOAP answer an operation gives when the integrator refuses a request. The operation
 * name is mapped to its enum, and the result type that operation's answer carries is chosen. That
 * result is filled with ServiceResult Error, the error code and the description, then encoded
 * through SoapService::encodeResponse.
 */
#include "FaultAnswer.h"

#include "SoapService.h"
#include "integrator/SoapCodec.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::sandbox {

using namespace integrator;

namespace {

// T must have ServiceResult, ErrorCode and ServiceResultDescription members. The result's other
// members are left as a default-constructed T holds them.
template<typename T> QByteArray encoded(Operation op, int errorCode, const QString &description)
{
    T result;
    result.ServiceResult = ResultCode::Error;
    result.ErrorCode = errorCode;
    result.ServiceResultDescription = description;
    return SoapService::encodeResponse(op, result);
}

} // namespace

QByteArray errorAnswer(const QString &operation, int errorCode, const QString &description)
{
    const auto op = operationFromName(operation);
    if (!op)
        return {};
    // An empty description is replaced with a fixed text, so every error answer carries some
    // description.
    const QString text = description.isEmpty() ? u"İşlem reddedildi (sandbox)"_s : description;
    switch (*op) {
    case Operation::GetFormsAuthenticationTicket:
        // The ticket answer is a plain string with no result code, so errorCode and the
        // description are not used. An empty ticket is what marks the refusal.
        return SoapService::encodeResponse(*op, QString());
    case Operation::CheckCustomerTaxIdbyDate:
        return encoded<EInvoiceCustomerListResult>(*op, errorCode, text);
    case Operation::SendBase64StringInvoice:
    case Operation::SendBase64StringInvoiceWithTemplateCode:
        return encoded<EnvelopeStateResult>(*op, errorCode, text);
    case Operation::SendBase64StringEArchiveData:
    case Operation::SendBase64StringEArchiveDataWithTemplateCode:
        return encoded<EArchiveStateResult>(*op, errorCode, text);
    case Operation::GetIncomingInvoicesByIssueDate:
    case Operation::GetAvailableSentInvoicesByDate:
    case Operation::GetEArchiveInvoicesByDate:
        return encoded<InvoicePackResult>(*op, errorCode, text);
    case Operation::AcceptInvoice:
    case Operation::RejectInvoice:
        return encoded<ResponseResult>(*op, errorCode, text);
    case Operation::SendInvoiceAsEmail:
        return encoded<SendEMailResult>(*op, errorCode, text);
    case Operation::CancelEArchiveInvoice:
    case Operation::GetInvoicePDF:
    case Operation::GetEArchiveInvoice:
    case Operation::GetInvoiceXML:
    case Operation::CancelInvoice:
    case Operation::GetInvoiceHTML:
        return encoded<InvoiceInfoResult>(*op, errorCode, text);
    }
    // Reached only when the enum holds a value that none of the cases lists.
    return {};
}

} // namespace efatura::sandbox
