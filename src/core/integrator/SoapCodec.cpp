/*
 * Holds the service's operation table and turns operations, result codes and directions to and
 * from their wire names. decode<T>() rejects an empty body, then hands the answer to readAnswer,
 * with T's field table for record results or a plain string for QString results. looksLikeFault()
 * checks an envelope for a SOAP Fault without a full decode. encodeRequest() pairs the caller's
 * values with an operation's parameter names by position and writes the request through SoapOut.
 */
#include "SoapCodec.h"

#include "AnswerReader.h"
#include "SaxParser.h"
#include "ServiceRecords.h"
#include "SoapEnvelope.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <array>
#include <cstring>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

// ---------------------------------------------------------------------------------------------------
// Operations

namespace {

// One row per operation: its enum value, its wire name, and its request parameters in the order
// they are sent.
struct OperationInfo {
    Operation op;
    QString name;
    QStringList parameters;
};

const std::array<OperationInfo, 18> &operationTable()
{
    // Row i must hold the operation whose enum value is i, since info() indexes by that value.
    // allOperations() and operationFromName() follow the row order.
    static const std::array<OperationInfo, 18> table{{
        {Operation::SendBase64StringEArchiveData,
         u"SendBase64StringEArchiveData"_s,
         {u"Ticket"_s, u"FileType"_s, u"InvoiceRawData"_s, u"CorporateCode"_s, u"MapCode"_s}},
        {Operation::SendBase64StringEArchiveDataWithTemplateCode,
         u"SendBase64StringEArchiveDataWithTemplateCode"_s,
         {u"Ticket"_s, u"FileType"_s, u"InvoiceRawData"_s, u"CorporateCode"_s, u"MapCode"_s,
          u"TemplateCode"_s}},
        {Operation::CancelEArchiveInvoice,
         u"CancelEArchiveInvoice"_s,
         {u"Ticket"_s, u"Value"_s, u"Type"_s, u"TotalAmount"_s, u"CancelDate"_s}},
        {Operation::SendBase64StringInvoice,
         u"SendBase64StringInvoice"_s,
         {u"Ticket"_s, u"FileType"_s, u"InvoiceRawData"_s, u"CorporateCode"_s, u"MapCode"_s,
          u"ReceiverPostboxName"_s}},
        {Operation::SendBase64StringInvoiceWithTemplateCode,
         u"SendBase64StringInvoiceWithTemplateCode"_s,
         {u"Ticket"_s, u"FileType"_s, u"InvoiceRawData"_s, u"CorporateCode"_s, u"MapCode"_s,
          u"ReceiverPostboxName"_s, u"TemplateCode"_s}},
        {Operation::AcceptInvoice, u"AcceptInvoice"_s, {u"Ticket"_s, u"UUID"_s}},
        {Operation::RejectInvoice, u"RejectInvoice"_s, {u"Ticket"_s, u"UUID"_s, u"Description"_s}},
        {Operation::GetIncomingInvoicesByIssueDate,
         u"GetIncomingInvoicesByIssueDate"_s,
         {u"Ticket"_s, u"CorporateCode"_s, u"StartDate"_s, u"EndDate"_s}},
        {Operation::GetInvoicePDF, u"GetInvoicePDF"_s, {u"Ticket"_s, u"UUID"_s}},
        {Operation::GetEArchiveInvoice,
         u"GetEArchiveInvoice"_s,
         {u"Ticket"_s, u"Value"_s, u"ValueType"_s, u"FileType"_s}},
        {Operation::GetInvoiceXML, u"GetInvoiceXML"_s, {u"Ticket"_s, u"UUID"_s}},
        {Operation::CheckCustomerTaxIdbyDate,
         u"CheckCustomerTaxIdbyDate"_s,
         {u"Ticket"_s, u"TaxIdOrPersonalId"_s, u"issueDate"_s}},
        {Operation::GetFormsAuthenticationTicket,
         u"GetFormsAuthenticationTicket"_s,
         {u"CorporateCode"_s, u"LoginName"_s, u"Password"_s}},
        {Operation::CancelInvoice, u"CancelInvoice"_s, {u"Ticket"_s, u"UUID"_s}},
        {Operation::GetAvailableSentInvoicesByDate,
         u"GetAvailableSentInvoicesByDate"_s,
         {u"Ticket"_s, u"CorporateCode"_s, u"StartDate"_s, u"EndDate"_s}},
        {Operation::GetEArchiveInvoicesByDate,
         u"GetEArchiveInvoicesByDate"_s,
         {u"Ticket"_s, u"StartDate"_s, u"EndDate"_s}},
        {Operation::GetInvoiceHTML, u"GetInvoiceHTML"_s, {u"Ticket"_s, u"uuid"_s, u"direction"_s}},
        {Operation::SendInvoiceAsEmail,
         u"SendInvoiceAsEmail"_s,
         {u"ticket"_s, u"sender"_s, u"receiver"_s, u"uuid"_s, u"direction"_s}},
    }};
    return table;
}

const OperationInfo &info(Operation op)
{
    // std::array::at throws std::out_of_range for a value of 18 or more.
    return operationTable().at(static_cast<size_t>(op));
}

} // namespace

QString operationName(Operation op)
{
    return info(op).name;
}

std::optional<Operation> operationFromName(QStringView name)
{
    // An exact, case-sensitive match, so "getinvoicepdf" finds nothing.
    for (const OperationInfo &i : operationTable())
        if (i.name == name)
            return i.op;
    return std::nullopt;
}

const QList<Operation> &allOperations()
{
    // Built once, in table order.
    static const QList<Operation> list = [] {
        QList<Operation> l;
        for (const OperationInfo &i : operationTable())
            l.append(i.op);
        return l;
    }();
    return list;
}

QString soapAction(Operation op)
{
    // The SOAPAction is the service namespace with the operation name appended.
    return ServiceNamespace + info(op).name;
}

const QStringList &parameterNames(Operation op)
{
    // The names keep their case as written: GetInvoiceHTML sends "uuid" where AcceptInvoice sends
    // "UUID".
    return info(op).parameters;
}

// ---------------------------------------------------------------------------------------------------
// Enumerations and simple types

namespace {

const std::array<QString, 16> &directionNames()
{
    // Position i names the Direction whose value is i; toString() and directionIn() rely on this
    // order.
    static const std::array<QString, 16> names{
        u"Incoming"_s,
        u"Outgoing"_s,
        u"AllDirection"_s,
        u"EArchive"_s,
        u"EDefter"_s,
        u"ETicket"_s,
        u"Despatch"_s,
        u"ReceiptAdvice"_s,
        u"DespatchOutgoingForMailSender"_s,
        u"DespatchIncomingForMailSender"_s,
        u"ReceiptAdviceOutgoingForMailSender"_s,
        u"ReceiptAdviceIncomingForMailSender"_s,
        u"Receipt"_s,
        u"ReceiptReport"_s,
        u"SeVoucher"_s,
        u"SeVoucherReport"_s,
    };
    return names;
}

} // namespace

QString toString(ResultCode code)
{
    // Only Successful prints as "Successful"; every other code prints "Error".
    return code == ResultCode::Successful ? u"Successful"_s : u"Error"_s;
}

QString toString(Direction direction)
{
    const auto i = static_cast<size_t>(direction);
    // A value outside the 16 names gives an empty string.
    return i < directionNames().size() ? directionNames().at(i) : QString();
}

namespace {

// A template, so QStringView and QLatin1StringView names are compared without conversion. The
// match is case-sensitive, and any other text gives nullopt.
template<typename View> std::optional<ResultCode> resultCodeIn(View name)
{
    if (name == "Successful"_L1)
        return ResultCode::Successful;
    if (name == "Error"_L1)
        return ResultCode::Error;
    return std::nullopt;
}

template<typename View> std::optional<Direction> directionIn(View name)
{
    const auto &names = directionNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names.at(i) == name)
            return static_cast<Direction>(i);
    return std::nullopt;
}

} // namespace

std::optional<ResultCode> resultCodeFromName(QStringView name)
{
    return resultCodeIn(name);
}

std::optional<ResultCode> resultCodeFromName(QLatin1StringView name)
{
    return resultCodeIn(name);
}

std::optional<Direction> directionFromName(QStringView name)
{
    return directionIn(name);
}

std::optional<Direction> directionFromName(QLatin1StringView name)
{
    return directionIn(name);
}

std::optional<double> decimalValue(const QString &text)
{
    // Whitespace is trimmed first, so " 12.50 " is checked as "12.50" and reads as 12.5. Text that
    // wire::isDecimal rejects gives nullopt before any conversion.
    const QStringView t = QStringView(text).trimmed();
    if (!wire::isDecimal(t))
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok); // QStringView::toDouble reads the C locale
    return ok ? std::optional<double>(v) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Reading

namespace {

template<typename T> Result<T> decode(Operation op, QByteArrayView body, QDeadlineTimer deadline)
{
    // A body of only whitespace becomes a Network error naming the operation, before any parsing.
    if (body.trimmed().isEmpty())
        return makeError(ErrorKind::Network,
                         u"Entegratör servisinin yanıtı okunamadı (%1): yanıt boş"_s.arg(operationName(op)),
                         u"yanıt boş"_s);
    T value{};
    std::optional<Error> error;
    // A QString result has no table: readAnswer receives a null table and fills value through the
    // string pointer. Record results pass T's table and the record.
    if constexpr (std::is_same_v<T, QString>)
        error = readAnswer(op, body, nullptr, nullptr, &value, deadline);
    else
        error = readAnswer(op, body, &recordType<T>(), &value, nullptr, deadline);
    // readAnswer either returns an error, which becomes the result, or leaves value filled in.
    if (error)
        return std::move(*error);
    return value;
}

} // namespace

// The template is defined only in this file, so only the explicit instantiations below can be
// called from other files.
template<typename T>
Result<T> SoapCodec::decodeResponse(Operation op, QByteArrayView body, QDeadlineTimer deadline)
{
    return decode<T>(op, body, deadline);
}

template Result<QString> SoapCodec::decodeResponse<QString>(Operation, QByteArrayView, QDeadlineTimer);
template Result<EInvoiceCustomerListResult>
    SoapCodec::decodeResponse<EInvoiceCustomerListResult>(Operation, QByteArrayView, QDeadlineTimer);
template Result<EnvelopeStateResult> SoapCodec::decodeResponse<EnvelopeStateResult>(Operation, QByteArrayView,
                                                                                    QDeadlineTimer);
template Result<EArchiveStateResult> SoapCodec::decodeResponse<EArchiveStateResult>(Operation, QByteArrayView,
                                                                                    QDeadlineTimer);
template Result<InvoiceInfoResult> SoapCodec::decodeResponse<InvoiceInfoResult>(Operation, QByteArrayView,
                                                                                QDeadlineTimer);
template Result<InvoicePackResult> SoapCodec::decodeResponse<InvoicePackResult>(Operation, QByteArrayView,
                                                                                QDeadlineTimer);
template Result<ResponseResult> SoapCodec::decodeResponse<ResponseResult>(Operation, QByteArrayView,
                                                                          QDeadlineTimer);
template Result<SendEMailResult> SoapCodec::decodeResponse<SendEMailResult>(Operation, QByteArrayView,
                                                                            QDeadlineTimer);

bool SoapCodec::looksLikeFault(QByteArrayView body)
{
    SoapIn in(body);
    // The first element must be Envelope in the SOAP envelope namespace.
    if (!in.nextChild() || in.name() != u"Envelope" || in.namespaceUri() != SoapEnvelopeNamespace)
        return false;
    while (in.nextChild()) {
        // Header elements are skipped whole; a failed skip gives false.
        if (in.name() == u"Header") {
            if (!in.skip())
                return false;
            continue;
        }
        if (in.name() != u"Body")
            return false;
        // The first element after any headers must be Body, and its first child a Fault in the
        // envelope namespace. Envelope/Header/Body/Fault gives true;
        // Envelope/Body/GetInvoicePDFResponse gives false.
        return in.nextChild() && in.name() == u"Fault" && in.namespaceUri() == SoapEnvelopeNamespace;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Writing

Result<QByteArray> SoapCodec::encodeRequest(Operation op, const QStringList &values)
{
    const QStringList &names = parameterNames(op);
    // AcceptInvoice with three values, for example, is an Internal error reporting 2 expected and
    // 3 given.
    if (values.size() != names.size())
        return makeError(ErrorKind::Internal,
                         u"%1 için %2 değer yerine %3 değer verildi"_s.arg(operationName(op))
                             .arg(names.size())
                             .arg(values.size()));
    SoapOut o;
    o.startOperationElement(operationName(op));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Each value is checked before it is written, and the first one that fails aborts the
        // request, naming its parameter.
        if (!xmlText(values.at(i)))
            return makeError(ErrorKind::Input,
                             u"\"%1\" değeri gönderilemeyen bir denetim karakteri içeriyor (%2)"_s.arg(
                                 names.at(i), operationName(op)));
        o.text(names.at(i), values.at(i));
    }
    // Closes the operation element before finish() returns the request bytes.
    o.end();
    return o.finish();
}

} // namespace efatura::integrator
