#pragma once

// The integrator's wire types: the two enumerations and the result classes of the operations the
// program calls. Members carry the service's element names so that a reader of an answer and a reader
// of this code use the same words.
//
// Reading rules (the decoder applies them; callers can rely on them):
// - a text element that is absent (or xsi:nil) is the empty text;
// - an integer that is absent is 0, a Boolean false;
// - a decimal is kept as the service's decimal text; absent, it is the empty text (use decimalValue());
// - a date-time that is absent is an invalid QDateTime; a present one keeps the date and time of day
//   exactly as the service wrote them: date() and time() give them back. Without an offset on the wire
//   it is the workstation's local time (held with the local offset of that moment, timeSpec()
//   OffsetFromUTC); an offset on the wire is kept as written and never applied;
// - bytes that are absent are an empty QByteArray;
// - a list keeps the order of the answer; an absent or empty wrapper is an empty list.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace efatura::integrator {

// The service's enumeration `Result`. Only Successful is a success.
enum class ResultCode { Successful = 0, Error = 1 };

// The service's enumeration `Direction`, sent and received by member name.
enum class Direction {
    Incoming = 0,
    Outgoing = 1,
    AllDirection = 2,
    EArchive = 3,
    EDefter = 4,
    ETicket = 5,
    Despatch = 6,
    ReceiptAdvice = 7,
    DespatchOutgoingForMailSender = 8,
    DespatchIncomingForMailSender = 9,
    ReceiptAdviceOutgoingForMailSender = 10,
    ReceiptAdviceIncomingForMailSender = 11,
    Receipt = 12,
    ReceiptReport = 13,
    SeVoucher = 14,
    SeVoucherReport = 15,
};

QString toString(ResultCode code);
QString toString(Direction direction);
// The member of that name; nothing for an unknown name.
std::optional<ResultCode> resultCodeFromName(QStringView name);
std::optional<ResultCode> resultCodeFromName(QLatin1StringView name);
std::optional<Direction> directionFromName(QStringView name);
std::optional<Direction> directionFromName(QLatin1StringView name);

// Fixed values the send operations expect.
namespace send {
inline const QString FileTypePlain = QStringLiteral("Ubl");    // SendBase64StringInvoice, ...EArchiveData
inline const QString FileTypeTemplate = QStringLiteral("UBL"); // the ...WithTemplateCode operations
inline const QString MapCodePlain = QString();
inline const QString MapCodeTemplate = QStringLiteral("-1");
} // namespace send

// A decimal text of the service ("1234.50") as a number, independent of the workstation's locale.
// Empty or unreadable text gives nothing.
std::optional<double> decimalValue(const QString &text);

// Shared by every result class: only `Successful` counts as success.
struct ServiceAnswer {
    ResultCode ServiceResult = ResultCode::Successful;
    QString ServiceResultDescription;
    int ErrorCode = 0;

    bool successful() const { return ServiceResult == ResultCode::Successful; }
};

struct EInvoiceCustomerResult {
    QString TaxIdOrPersonalId;
    QString Alias; // the buyer's receiving post-box
    QString Type_; // travels as `Type`
    QString Name_; // travels as `Name`
    QDateTime RegisterTime;
    bool IsExist = false; // a registered e-invoice user
    QDateTime AliasCreateDate;
    QDateTime FirstCreationTime;
};

// CheckCustomerTaxIdbyDate. Element order: ServiceResult, ServiceResultDescription, ErrorCode,
// CustomerInfoList, CSVFile.
struct EInvoiceCustomerListResult : ServiceAnswer {
    QList<EInvoiceCustomerResult> CustomerInfoList;
    QByteArray CSVFile;
};

struct InvoiceStateResult : ServiceAnswer {
    // Element order: ServiceResult, ServiceResultDescription, UUID, InvoiceId, StatusDescription,
    // StatusCode, ErrorCode, ReferenceNo.
    QString UUID;
    QString InvoiceId;
    QString StatusDescription;
    int StatusCode = 0;
    QString ReferenceNo;
};

// The e-invoice send operations. Element order: Invoices, ServiceResult, ServiceResultDescription,
// InstanceIdentifier, Source, ErrorCode.
struct EnvelopeStateResult : ServiceAnswer {
    QList<InvoiceStateResult> Invoices;
    QString InstanceIdentifier; // the envelope's identifier
    QString Source;
};

// The e-archive send operations: the same elements, then invoiceCount.
struct EArchiveStateResult : EnvelopeStateResult {
    int invoiceCount = 0;
};

struct InvoiceOption {
    int index_ = 0; // travels as `index`
    QString Key;
    QString Value;
};

// One document (fetch, cancel) or one list entry. Element order: Options, ServiceResult,
// ServiceResultDescription, UUID, InvoiceId, ReturnValue, StatusDescription, StatusCode, ErrorCode,
// Invoicetypecode, Sendertaxid, Receivertaxid, Profileid, Payableamount, Issuedate, Issuetime, Partyname,
// ReceiverPostBoxName, SenderPostBoxName, DocumentCurrency, AllowanceTotalAmount, ChargeTotalAmount,
// TaxTotalAmount, PaymentDueDate, OrderReferenceNo, SendingType, PaymentMeans, ReferenceNo, Createdate,
// Direction, BranchNo, BranchName.
struct InvoiceInfoResult : ServiceAnswer {
    QList<InvoiceOption> Options;
    QString UUID;
    QString InvoiceId;
    QByteArray ReturnValue; // the document's content for the fetch operations
    QString StatusDescription;
    int StatusCode = 0;
    QString Invoicetypecode;
    QString Sendertaxid;
    QString Receivertaxid;
    QString Profileid;
    QString Payableamount; // a text on the wire, not a decimal
    QDateTime Issuedate;
    QDateTime Issuetime;
    QString Partyname;
    QString ReceiverPostBoxName;
    QString SenderPostBoxName;
    QString DocumentCurrency;
    QString AllowanceTotalAmount; // decimal texts
    QString ChargeTotalAmount;
    QString TaxTotalAmount;
    QDateTime PaymentDueDate;
    QString OrderReferenceNo;
    int SendingType = 0;
    int PaymentMeans = 0;
    QString ReferenceNo;
    QDateTime Createdate;
    integrator::Direction Direction = integrator::Direction::Incoming;
    QString BranchNo;
    QString BranchName;
};

// The list operations. Element order: ServiceResult, ServiceResultDescription, ErrorCode, Invoices.
struct InvoicePackResult : ServiceAnswer {
    QList<InvoiceInfoResult> Invoices;
    qint64 answerBytes = 0; // not an element: the size of the answer as received, for sizing later lists
};

// AcceptInvoice, RejectInvoice. Element order: ServiceResult, ServiceResultDescription,
// AcceptOrRejectInvoice, ErrorCode.
struct ResponseResult : ServiceAnswer {
    bool AcceptOrRejectInvoice = false;
};

// SendInvoiceAsEmail. Element order: ServiceResult, ServiceResultDescription, ErrorCode, UUID, Direction,
// Sender, Receiver, PdfAsBinary.
struct SendEMailResult : ServiceAnswer {
    QString UUID;
    integrator::Direction Direction = integrator::Direction::Incoming;
    QString Sender;
    QString Receiver;
    QByteArray PdfAsBinary;
};

} // namespace efatura::integrator

// Lists of these move by memory copy; every member is relocatable.
Q_DECLARE_TYPEINFO(efatura::integrator::EInvoiceCustomerResult, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(efatura::integrator::InvoiceStateResult, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(efatura::integrator::InvoiceOption, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(efatura::integrator::InvoiceInfoResult, Q_RELOCATABLE_TYPE);
