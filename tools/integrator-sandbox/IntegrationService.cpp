/*
 * Answers the sandbox integrator's SOAP calls. handle decodes the body, checks the SOAPAction
 * header against the decoded operation, runs a one-off Handler and records the call in the shared
 * SandboxState. Handler checks the ticket first and then dispatches by operation. Most problems
 * come back as an error result inside a 200 reply; a bad ticket, a bad direction or an unsupported
 * operation comes back as a 500 fault instead. Sending checks, numbers and stores a Document.
 * Listing and fetching read the stored Documents and, for incoming invoices, the generated batches
 * as well. GİB rule checks go to IntegrationService's RulesChecker and are skipped when that
 * checker is unavailable.
 */
#include "IntegrationService.h"

#include "Renderer.h"
#include "SoapService.h"
#include "document/UblValidator.h"
#include "integrator/SoapCodec.h"

#include <QRegularExpression>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::sandbox {

// Fault body for a missing, unknown or expired ticket, with error code 2005; run sends it with
// status 500.
QByteArray ticketFault()
{
    return SoapService::encodeFault(
        {u"soap:Client"_s,
         u"Oturum bileti (Ticket) geçersiz ya da süresi dolmuş. Lütfen yeniden oturum açınız."_s, 2005});
}

namespace {

// A fault reply with HTTP status 500 and an empty operation name; handle fills in the operation
// name afterwards.
SoapReply fault(const QString &code, const QString &text, int errorCode = 0)
{
    return {500, SoapService::encodeFault({code, text, errorCode}), QString()};
}

// Builds a failed result of any result type that has these three fields; every other field keeps
// its default value. Such results still go out through ok, so the reply status stays 200.
template<typename T> T error(int code, const QString &description)
{
    T r;
    r.ServiceResult = ResultCode::Error;
    r.ErrorCode = code;
    r.ServiceResultDescription = description;
    return r;
}

// Strips surrounding whitespace and one pair of enclosing quotes, so ` "urn:Op" ` becomes
// `urn:Op`. A lone `"` is kept because the pair needs at least two characters.
QString trimmedAction(QByteArray action)
{
    action = action.trimmed();
    if (action.size() >= 2 && action.startsWith('"') && action.endsWith('"'))
        action = action.mid(1, action.size() - 2);
    return QString::fromUtf8(action);
}

// Turns a stored Document into the entry that the list, fetch and cancel answers show.
InvoiceInfoResult info(const Document &d)
{
    InvoiceInfoResult r;
    const UblSummary &s = d.summary;
    r.UUID = s.uuid;
    r.InvoiceId = s.id;
    r.StatusDescription = d.statusDescription;
    r.StatusCode = d.statusCode;
    r.Invoicetypecode = s.invoiceTypeCode;
    r.Sendertaxid = s.supplierId;
    r.Receivertaxid = s.customerId;
    // Documents sent through the e-archive operations are e-archive documents whatever they say.
    r.Profileid = d.box == Box::EArsiv ? u"EARSIVFATURA"_s : s.profileId;
    r.Payableamount = s.payableAmount;
    // The issue date is reported at midnight and the issue time separately, both on the issue
    // date.
    r.Issuedate = QDateTime(s.issueDate, QTime(0, 0));
    r.Issuetime = QDateTime(s.issueDate, s.issueTime);
    // The party name is always the other side: the supplier for incoming documents and the
    // customer otherwise.
    r.Partyname = d.box == Box::Incoming ? s.supplierName : s.customerName;
    r.ReceiverPostBoxName = d.receiverPostbox;
    r.SenderPostBoxName = d.senderPostbox;
    r.DocumentCurrency = s.currency;
    // Empty totals in the summary are reported as "0", never as an empty string.
    r.AllowanceTotalAmount = s.allowanceTotalAmount.isEmpty() ? u"0"_s : s.allowanceTotalAmount;
    r.ChargeTotalAmount = s.chargeTotalAmount.isEmpty() ? u"0"_s : s.chargeTotalAmount;
    r.TaxTotalAmount = s.taxTotalAmount.isEmpty() ? u"0"_s : s.taxTotalAmount;
    if (s.paymentDueDate.isValid())
        r.PaymentDueDate = QDateTime(s.paymentDueDate, QTime(0, 0));
    r.OrderReferenceNo = s.orderReference;
    // 0 for anything outside e-archive; for e-archive, 2 when the sending type is KAGIT in any
    // letter case and 1 for everything else, an empty value included.
    r.SendingType =
        d.box == Box::EArsiv ? (s.sendingType.compare(u"KAGIT"_s, Qt::CaseInsensitive) == 0 ? 2 : 1) : 0;
    r.Createdate = d.created;
    r.Direction = d.box == Box::Incoming ? Direction::Incoming
                  : d.box == Box::EArsiv ? Direction::EArchive
                                         : Direction::Outgoing;
    // The envelope a sent document went in, as the send's answer named it.
    if (d.box != Box::Incoming && !d.envelopeId.isEmpty())
        r.Options.append(InvoiceOption{0, u"InstanceIdentifier"_s, d.envelopeId});
    return r;
}

// Both ends are inclusive. A midnight issue date therefore counts for a range that starts at
// 00:00:00 on that day.
bool inRange(const QDateTime &t, const QDateTime &start, const QDateTime &end)
{
    // Local date and time as written on both sides; offsets are not applied.
    const QDateTime a(t.date(), t.time()), s(start.date(), start.time()), e(end.date(), end.time());
    return a >= s && a <= e;
}

bool looksLikeMail(const QString &text)
{
    static const QRegularExpression one(u"^[^@\\s;,]+@[^@\\s;,]+\\.[^@\\s;,]+$"_s);
    const QStringList parts = text.split(QRegularExpression(u"[;,]"_s), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString &p : parts)
        if (!one.match(p.trimmed()).hasMatch())
            return false;
    return true;
}

// One Handler per request. It holds references to the shared state, the service and the request,
// so it must not outlive handle's call. m_account is valid only after run has accepted the ticket.
class Handler {
public:
    Handler(SandboxState &state, IntegrationService &service, const SoapRequest &request)
        : m_state(state), m_service(service), r(request)
    {
    }

    SoapReply run()
    {
        const Operation op = r.operation;
        if (op == Operation::GetFormsAuthenticationTicket)
            return ok(ticket());
        // Every other operation takes the ticket first.
        const QString ticketName = parameterNames(op).first();
        m_account = m_state.accountOfTicket(r.value(ticketName).trimmed());
        if (!m_account)
            return {500, ticketFault(), operationName(op)};
        switch (op) {
        case Operation::CheckCustomerTaxIdbyDate:
            return ok(checkCustomer());
        case Operation::SendBase64StringInvoice:
            return ok(send<EnvelopeStateResult>(Box::EFatura, false));
        case Operation::SendBase64StringInvoiceWithTemplateCode:
            return ok(send<EnvelopeStateResult>(Box::EFatura, true));
        case Operation::SendBase64StringEArchiveData:
            return ok(send<EArchiveStateResult>(Box::EArsiv, false));
        case Operation::SendBase64StringEArchiveDataWithTemplateCode:
            return ok(send<EArchiveStateResult>(Box::EArsiv, true));
        case Operation::GetAvailableSentInvoicesByDate:
            return ok(list(Box::EFatura, u"CorporateCode"_s));
        case Operation::GetEArchiveInvoicesByDate:
            return ok(list(Box::EArsiv, QString()));
        case Operation::GetIncomingInvoicesByIssueDate:
            return ok(list(Box::Incoming, u"CorporateCode"_s));
        case Operation::GetInvoicePDF:
            return ok(fetch(r.value(u"UUID"_s), u"PDF"_s));
        case Operation::GetInvoiceXML:
            return ok(fetch(r.value(u"UUID"_s), u"XML"_s));
        case Operation::GetInvoiceHTML:
            return getHtml();
        case Operation::GetEArchiveInvoice:
            return ok(getEArchive());
        case Operation::AcceptInvoice:
            return ok(answer(true));
        case Operation::RejectInvoice:
            return ok(answer(false));
        case Operation::CancelInvoice:
            return ok(cancelInvoice());
        case Operation::CancelEArchiveInvoice:
            return ok(cancelEArchive());
        case Operation::SendInvoiceAsEmail:
            return mail();
        // This operation returned before the switch; the case is listed only so the switch covers
        // every enumerator, and it falls through to the unsupported fault.
        case Operation::GetFormsAuthenticationTicket:
            break;
        }
        return fault(u"soap:Server"_s, u"İşlem desteklenmiyor"_s);
    }

    // Text for the call log, set only by ok; it stays empty when run returns a fault, and handle
    // then logs "fault" instead.
    QString outcome;

private:
    // A QString result comes only from ticket(); every other result type must provide
    // successful(), ErrorCode and ServiceResultDescription for the log text.
    template<typename T> SoapReply ok(const T &result)
    {
        if constexpr (std::is_same_v<T, QString>) {
            outcome = result.isEmpty() ? u"bilet verilmedi"_s : u"bilet verildi"_s;
        } else {
            outcome = result.successful()
                          ? u"Successful"_s
                          : u"Error %1: %2"_s.arg(result.ErrorCode).arg(result.ServiceResultDescription);
        }
        return {200, SoapService::encodeResponse(r.operation, result), operationName(r.operation)};
    }

    // Corporate code, login name and password must all match one account. A failed login still
    // answers 200, with a null ticket that ok logs as not issued.
    QString ticket()
    {
        const Account *a = m_state.account(r.value(u"CorporateCode"_s));
        if (!a || a->loginName != r.value(u"LoginName"_s) || a->password != r.value(u"Password"_s))
            return QString(); // no ticket: a null string
        return m_state.issueTicket(*a);
    }

    // The date is checked before the identifier, so a request with both wrong reports only the
    // date. An identifier registered by nobody gives an empty, successful list.
    EInvoiceCustomerListResult checkCustomer()
    {
        const QString id = r.value(u"TaxIdOrPersonalId"_s).trimmed();
        const auto date = wire::parseDateTime(r.value(u"issueDate"_s));
        if (!date)
            return error<EInvoiceCustomerListResult>(IntegrationService::BadDate,
                                                     u"Geçersiz tarih (issueDate)"_s);
        // Only 10 or 11 digits after trimming; letters, spaces inside the identifier or any other
        // length are rejected.
        static const QRegularExpression digits(u"^[0-9]{10,11}$"_s);
        if (!digits.match(id).hasMatch())
            return error<EInvoiceCustomerListResult>(IntegrationService::BadIdentifier,
                                                     u"Geçersiz VKN/TCKN: \"%1\""_s.arg(id));
        EInvoiceCustomerListResult result;
        // Rebuilt from date and time so that any offset in the request is ignored, the same way
        // inRange compares.
        const QDateTime on(date->date(), date->time());
        // stable_partition keeps the state's order within each group, and IsExist below is decided
        // for each entry on its own.
        QList<RegisteredUser> users = m_state.usersOf(id);
        // Users registered by the date first, so the first entry decides.
        std::stable_partition(users.begin(), users.end(),
                              [&](const RegisteredUser &u) { return u.registered <= on; });
        for (const RegisteredUser &u : users) {
            EInvoiceCustomerResult c;
            c.TaxIdOrPersonalId = u.identifier;
            c.Alias = u.alias;
            c.Type_ = u.type;
            c.Name_ = u.name;
            c.RegisterTime = u.registered;
            c.IsExist = u.registered <= on;
            c.AliasCreateDate = u.registered;
            c.FirstCreationTime = u.registered;
            result.CustomerInfoList.append(c);
        }
        return result;
    }

    // The checks run in a fixed order and the first one that fails gives the error. A number is
    // taken from the state only after every check has passed, so a rejected document never uses up
    // a number.
    template<typename T> T send(Box box, bool withTemplate)
    {
        using S = IntegrationService;
        if (r.value(u"CorporateCode"_s) != m_account->corporateCode)
            return error<T>(S::WrongCorporateCode, u"Kurum kodu (CorporateCode) bu oturuma ait değil"_s);
        // Each operation has its own spelling of the file type and its own map code.
        const QString fileType = withTemplate ? u"UBL"_s : u"Ubl"_s;
        const QString mapCode = withTemplate ? u"-1"_s : QString();
        if (r.value(u"FileType"_s) != fileType)
            return error<T>(S::UnsupportedFileType,
                            u"Desteklenmeyen dosya tipi: \"%1\" (bu işlem \"%2\" bekler)"_s.arg(
                                r.value(u"FileType"_s), fileType));
        if (r.value(u"MapCode"_s) != mapCode)
            return error<T>(S::BadMapCode,
                            u"Geçersiz eşleme kodu (MapCode): \"%1\" (bu işlem \"%2\" bekler)"_s.arg(
                                r.value(u"MapCode"_s), mapCode));
        // Line breaks and spaces are removed before the strict decode, because wrapped Base64
        // would otherwise abort it.
        QByteArray compact = r.value(u"InvoiceRawData"_s).toLatin1();
        compact.replace('\r', "").replace('\n', "").replace(' ', "");
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        // A payload that decodes to nothing is rejected in the same way as one that fails to
        // decode.
        if (!decoded || decoded.decoded.isEmpty())
            return error<T>(S::BadBase64, u"InvoiceRawData Base64 olarak çözülemedi"_s);
        QByteArray xml = decoded.decoded;
        // A leading UTF-8 byte order mark is removed so that validation and parsing see the XML
        // declaration first.
        if (xml.startsWith("\xEF\xBB\xBF"))
            xml.remove(0, 3);
        if (const Status valid = UblValidator::validateInvoice(xml); !valid)
            return error<T>(S::SchemaInvalid, u"Şema doğrulaması başarısız: %1"_s.arg(valid.error().message));
        auto summary = readUbl(xml);
        if (!summary)
            return error<T>(S::SchemaInvalid, summary.error().message);
        if (const Status sums = checkArithmetic(xml); !sums)
            return error<T>(S::DoesNotAddUp,
                            u"Belgenin tutarları birbirini tutmuyor: %1"_s.arg(sums.error().message));
        if (summary->supplierId != m_account->vkn)
            return error<T>(S::WrongSender, u"Satıcı VKN'si (%1) hesabın VKN'si (%2) değil"_s.arg(
                                                summary->supplierId, m_account->vkn));
        // Stays empty for e-archive documents and is stored as the receiver postbox.
        QString postbox;
        if (box == Box::EFatura) {
            if (summary->profileId == u"EARSIVFATURA"_s)
                return error<T>(S::WrongProfile,
                                u"e-Arşiv senaryosundaki belge e-Fatura olarak gönderilemez"_s);
            postbox = r.value(u"ReceiverPostboxName"_s).trimmed();
            bool known = false;
            // The postbox counts as known when any user registered under the customer's identifier
            // has exactly that alias.
            for (const RegisteredUser &u : m_state.usersOf(summary->customerId))
                known = known || u.alias == postbox;
            if (!known)
                return error<T>(S::UnknownPostbox, u"Alıcı posta kutusu (%1) %2 için kayıtlı değil"_s.arg(
                                                       postbox, summary->customerId));
        }
        if (m_state.uuidTaken(summary->uuid))
            return error<T>(S::DuplicateUuid,
                            u"Bu ETTN (UUID) ile daha önce fatura gönderilmiş: %1"_s.arg(summary->uuid));
        QString prefix;
        // Only the year is used, for the generated number; a document without a valid issue date
        // is numbered in the current year.
        const QDate date = summary->issueDate.isValid() ? summary->issueDate : QDate::currentDate();
        // A document that already carries a document number keeps it, and that number must be
        // unused within the account. Any other document gets a prefix: the TemplateCode (only for
        // the template operations) or else the account's prefix for the box. The prefix must be
        // three capital letters or digits.
        if (isDocumentNumber(summary->id)) {
            if (m_state.numberTaken(m_account->corporateCode, summary->id))
                return error<T>(S::DuplicateNumber,
                                u"Bu fatura numarası daha önce kullanılmış: %1"_s.arg(summary->id));
        } else {
            prefix = withTemplate ? r.value(u"TemplateCode"_s).trimmed() : QString();
            if (prefix.isEmpty())
                prefix = box == Box::EFatura ? m_account->efaturaPrefix : m_account->earsivPrefix;
            static const QRegularExpression code(u"^[A-Z0-9]{3}$"_s);
            if (!code.match(prefix).hasMatch())
                return error<T>(S::BadTemplateCode, u"Geçersiz şablon kodu: \"%1\""_s.arg(prefix));
        }
        // GİB's rules, as the integrator checks them before the document goes to GİB: on the document as
        // it will be numbered, and with the e-Arşiv rules for what comes through the e-archive operations.
        QByteArray numbered = xml;
        if (!prefix.isEmpty()) {
            auto probe = replaceDocumentId(xml, prefix + QString::number(date.year()) + u"000000001"_s);
            if (!probe)
                return error<T>(S::SchemaInvalid, probe.error().message);
            numbered = probe.value();
        }
        // checkRules reports no failures when the checker is unavailable, so sending then passes
        // this step.
        const auto rules =
            m_service.checkRules(numbered, box == Box::EArsiv ? RuleSet::EArsiv : RuleSet::EFatura);
        // The checker could not run at all; this is reported apart from a document that broke the
        // rules.
        if (!rules)
            return error<T>(
                S::RulesNotChecked,
                u"Belge GİB kurallarına göre denetlenemedi, daha sonra tekrar deneyiniz: %1"_s.arg(
                    rules.error().fullText()));
        if (!rules->isEmpty()) {
            QStringList texts;
            for (const RuleFailure &f : rules.value())
                texts.append(f.message);
            return error<T>(S::RulesBroken,
                            u"Belge GİB kurallarına uymuyor (Schematron): %1"_s.arg(texts.join(u" | "_s)));
        }
        if (!prefix.isEmpty()) {
            // The real number replaces the probe number in the original XML, and the summary is
            // updated so that the reply and the lists show it.
            const QString number = m_state.nextNumber(m_account->corporateCode, prefix, date.year());
            auto renumbered = replaceDocumentId(xml, number);
            if (!renumbered)
                return error<T>(S::SchemaInvalid, renumbered.error().message);
            xml = renumbered.value();
            summary->id = number;
        }
        Document d;
        d.box = box;
        d.account = m_account->corporateCode;
        d.xml = xml;
        d.summary = summary.value();
        // A fresh upper-case UUID without braces. cancelInvoice finds the document by it, and info
        // reports it as the InstanceIdentifier option.
        d.envelopeId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        d.receiverPostbox = postbox;
        d.senderPostbox = box == Box::EFatura ? m_account->alias : QString();
        d.created = QDateTime::currentDateTime();
        // 1300 for e-Fatura and 130 for e-archive; cancelled later changes these to 1500 and 150.
        d.statusCode = box == Box::EFatura ? 1300 : 130;
        d.statusDescription = box == Box::EFatura ? u"Başarıyla tamamlandı"_s : u"Raporlandı"_s;
        m_state.addDocument(d);

        T result;
        result.ServiceResultDescription = u"İşlem başarılı"_s;
        result.InstanceIdentifier = d.envelopeId;
        result.Source = u"efatura-sandbox"_s;
        InvoiceStateResult state;
        state.ServiceResultDescription = d.statusDescription;
        state.UUID = d.uuid();
        state.InvoiceId = d.id();
        state.StatusDescription = d.statusDescription;
        state.StatusCode = d.statusCode;
        result.Invoices.append(state);
        // Only the e-archive result type has an invoice count, so this line compiles only for that
        // type.
        if constexpr (std::is_same_v<T, EArchiveStateResult>)
            result.invoiceCount = 1;
        return result;
    }

    // e-Archive listing passes no parameter name, so it skips the corporate code check. Both dates
    // must parse. Only documents of the requested box and of the ticket's account are listed.
    InvoicePackResult list(Box box, const QString &corporateCodeName)
    {
        if (!corporateCodeName.isEmpty() && r.value(corporateCodeName) != m_account->corporateCode)
            return error<InvoicePackResult>(IntegrationService::WrongCorporateCode,
                                            u"Kurum kodu (CorporateCode) bu oturuma ait değil"_s);
        const auto start = wire::parseDateTime(r.value(u"StartDate"_s));
        const auto end = wire::parseDateTime(r.value(u"EndDate"_s));
        if (!start || !end)
            return error<InvoicePackResult>(IntegrationService::BadDate, u"Geçersiz tarih aralığı"_s);
        InvoicePackResult result;
        for (const Document &d : m_state.documents) {
            if (d.box != box || d.account != m_account->corporateCode)
                continue;
            // Incoming documents by their issue date, sent ones by the day the integrator took them.
            const QDateTime when =
                box == Box::Incoming ? QDateTime(d.summary.issueDate, QTime(0, 0)) : d.created;
            if (inRange(when, *start, *end))
                result.Invoices.append(info(d));
        }
        const auto byArrival = [](const InvoiceInfoResult &a, const InvoiceInfoResult &b) {
            return a.Createdate < b.Createdate;
        };
        // Stored documents are ordered by the time the integrator took them; stable_sort keeps the
        // state's order when two times are equal.
        std::stable_sort(result.Invoices.begin(), result.Invoices.end(), byArrival);
        if (box == Box::Incoming)
            for (const GeneratedIncoming &g : m_state.generated) {
                if (g.account != m_account->corporateCode)
                    continue;
                // A batch comes in the order of arrival already: merged, not sorted again.
                const qsizetype before = result.Invoices.size();
                g.appendListed(*start, *end, result.Invoices);
                // Merging is needed only when both parts are non-empty. When nothing came before,
                // the appended batch is already in arrival order.
                if (before > 0 && before < result.Invoices.size())
                    std::inplace_merge(result.Invoices.begin(), result.Invoices.begin() + before,
                                       result.Invoices.end(), byArrival);
            }
        return result;
    }

    // Matches by trimmed UUID in any letter case, or by exact number when byNumber is set, within
    // the ticket's account only. A match in the preferred box wins at once; otherwise the first
    // match in any other box is returned, or null when nothing matches.
    const Document *find(const QString &value, Box preferred, bool byNumber = false)
    {
        const QString key = value.trimmed();
        const Document *found = nullptr;
        for (const Document &d : m_state.documents) {
            if (d.account != m_account->corporateCode)
                continue;
            const bool match = byNumber ? d.id() == key : d.uuid().compare(key, Qt::CaseInsensitive) == 0;
            if (!match)
                continue;
            if (d.box == preferred)
                return &d;
            if (!found)
                found = &d;
        }
        return found;
    }

    // The file type is compared in any letter case. A PDF that cannot be rendered is reported as
    // NotFound. On success the list fields from info are returned along with the content.
    InvoiceInfoResult content(const Document &d, const QString &fileType)
    {
        InvoiceInfoResult result = info(d);
        const QString type = fileType.toUpper();
        if (type == u"XML"_s) {
            result.ReturnValue = d.xml;
        } else if (type == u"HTML"_s) {
            result.ReturnValue = renderHtml(d.xml).html;
        } else if (type == u"PDF"_s) {
            auto pdf = renderPdf(d.xml);
            if (!pdf)
                return error<InvoiceInfoResult>(IntegrationService::NotFound, pdf.error().message);
            result.ReturnValue = pdf.value();
        } else {
            return error<InvoiceInfoResult>(IntegrationService::UnsupportedFileType,
                                            u"Desteklenmeyen dosya tipi: \"%1\""_s.arg(fileType));
        }
        return result;
    }

    // GetInvoicePDF and GetInvoiceXML use the defaults: they look in every box and prefer
    // incoming. The generated batches are consulted only when the preferred box is Incoming and no
    // stored document is left. With onlyPreferred, a match in another box is discarded.
    InvoiceInfoResult fetch(const QString &uuid, const QString &fileType, Box preferred = Box::Incoming,
                            bool onlyPreferred = false)
    {
        const Document *d = find(uuid, preferred);
        if (d && onlyPreferred && d->box != preferred)
            d = nullptr;
        if (!d && preferred == Box::Incoming)
            if (const auto generated = m_state.generatedDocument(m_account->corporateCode, uuid))
                return content(*generated, fileType);
        if (!d)
            return error<InvoiceInfoResult>(IntegrationService::NotFound,
                                            u"Belge bulunamadı: %1"_s.arg(uuid));
        return content(*d, fileType);
    }

    // An unreadable direction is a fault. A direction that is readable but not one of these three
    // is an error result inside a 200 reply.
    SoapReply getHtml()
    {
        const auto direction = directionFromName(r.value(u"direction"_s).trimmed());
        if (!direction)
            return fault(u"soap:Client"_s,
                         u"direction için geçersiz değer: \"%1\""_s.arg(r.value(u"direction"_s)));
        // The direction names the box the document is looked for in, and no other.
        if (*direction != Direction::EArchive && *direction != Direction::Outgoing &&
            *direction != Direction::Incoming)
            return ok(
                error<InvoiceInfoResult>(IntegrationService::BadValueType,
                                         u"Bu yön için görüntü verilemez: %1"_s.arg(toString(*direction))));
        const Box box = *direction == Direction::EArchive   ? Box::EArsiv
                        : *direction == Direction::Outgoing ? Box::EFatura
                                                            : Box::Incoming;
        return ok(fetch(r.value(u"uuid"_s), u"HTML"_s, box, true));
    }

    // ValueType is UUID or ID in any letter case; ID searches by exact document number. e-Archive
    // documents are preferred, but a match in another box of the account is still returned.
    InvoiceInfoResult getEArchive()
    {
        const QString valueType = r.value(u"ValueType"_s).trimmed().toUpper();
        if (valueType != u"UUID"_s && valueType != u"ID"_s)
            return error<InvoiceInfoResult>(
                IntegrationService::BadValueType,
                u"Desteklenmeyen değer tipi: \"%1\""_s.arg(r.value(u"ValueType"_s)));
        const Document *d = find(r.value(u"Value"_s), Box::EArsiv, valueType == u"ID"_s);
        if (!d)
            return error<InvoiceInfoResult>(IntegrationService::NotFound,
                                            u"Belge bulunamadı: %1"_s.arg(r.value(u"Value"_s)));
        return content(*d, r.value(u"FileType"_s).trimmed());
    }

    // Only a stored incoming document of the account can be answered. Basic-profile invoices are
    // refused, and each invoice can be answered once. A description is kept only for a rejection.
    ResponseResult answer(bool accept)
    {
        Document *d = m_state.document(m_account->corporateCode, r.value(u"UUID"_s));
        if (!d || d->box != Box::Incoming)
            return error<ResponseResult>(IntegrationService::NotFound,
                                         u"Gelen fatura bulunamadı: %1"_s.arg(r.value(u"UUID"_s)));
        if (d->summary.profileId == u"TEMELFATURA"_s)
            return error<ResponseResult>(IntegrationService::CannotAnswerBasic,
                                         u"Temel faturalar kabul ya da ret edilemez"_s);
        if (!d->answer.isEmpty())
            return error<ResponseResult>(IntegrationService::AlreadyAnswered,
                                         u"Bu faturaya daha önce yanıt verilmiş (%1)"_s.arg(
                                             d->answer == u"accepted"_s ? u"kabul"_s : u"ret"_s));
        d->answer = accept ? u"accepted"_s : u"rejected"_s;
        d->answerDescription = accept ? QString() : r.value(u"Description"_s);
        d->statusDescription = accept ? u"Kabul edildi"_s : u"Reddedildi"_s;
        ResponseResult result;
        result.ServiceResultDescription = accept ? u"Fatura kabul edildi"_s : u"Fatura reddedildi"_s;
        result.AcceptOrRejectInvoice = true;
        return result;
    }

    // Shared by both cancel operations: a document is cancelled at most once, and the status code
    // becomes 150 for e-archive or 1500 for e-Fatura.
    InvoiceInfoResult cancelled(Document &d)
    {
        if (d.cancelled)
            return error<InvoiceInfoResult>(IntegrationService::AlreadyCancelled,
                                            u"Belge zaten iptal edilmiş"_s);
        d.cancelled = true;
        d.cancelledAt = QDateTime::currentDateTime();
        d.statusCode = d.box == Box::EArsiv ? 150 : 1500;
        d.statusDescription = u"İptal edildi"_s;
        InvoiceInfoResult result = info(d);
        result.ServiceResultDescription = u"Fatura iptal edildi"_s;
        return result;
    }

    InvoiceInfoResult cancelInvoice()
    {
        // The parameter is named UUID, but the service cancels by the envelope identifier it gave.
        const QString value = r.value(u"UUID"_s);
        Document *d = m_state.documentByEnvelope(m_account->corporateCode, value);
        if (!d || d->box != Box::EFatura)
            return error<InvoiceInfoResult>(IntegrationService::NotCancellable,
                                            u"İptal edilecek e-Fatura bulunamadı: \"%1\""_s.arg(value));
        return cancelled(*d);
    }

    // Type, TotalAmount and CancelDate are only checked for form; the amount and date are not
    // compared with the document itself.
    InvoiceInfoResult cancelEArchive()
    {
        if (r.value(u"Type"_s).trimmed().compare(u"UUID"_s, Qt::CaseInsensitive) != 0)
            return error<InvoiceInfoResult>(IntegrationService::BadValueType,
                                            u"Desteklenmeyen değer tipi: \"%1\""_s.arg(r.value(u"Type"_s)));
        if (!wire::isDecimal(r.value(u"TotalAmount"_s).trimmed()))
            return error<InvoiceInfoResult>(IntegrationService::BadAmount,
                                            u"Geçersiz tutar: \"%1\""_s.arg(r.value(u"TotalAmount"_s)));
        if (!wire::parseDateTime(r.value(u"CancelDate"_s)))
            return error<InvoiceInfoResult>(IntegrationService::BadDate, u"Geçersiz iptal tarihi"_s);
        Document *d = m_state.document(m_account->corporateCode, r.value(u"Value"_s));
        if (!d || d->box != Box::EArsiv)
            return error<InvoiceInfoResult>(
                IntegrationService::NotCancellable,
                u"İptal edilecek e-Arşiv faturası bulunamadı: \"%1\""_s.arg(r.value(u"Value"_s)));
        return cancelled(*d);
    }

    // The sender defaults to the account's e-mail when the request leaves it blank. The lookup
    // prefers e-archive for the EArchive direction and e-Fatura for every other direction.
    SoapReply mail()
    {
        const auto direction = directionFromName(r.value(u"direction"_s).trimmed());
        if (!direction)
            return fault(u"soap:Client"_s,
                         u"direction için geçersiz değer: \"%1\""_s.arg(r.value(u"direction"_s)));
        SendEMailResult result;
        result.UUID = r.value(u"uuid"_s);
        result.Direction = *direction;
        result.Sender =
            r.value(u"sender"_s).trimmed().isEmpty() ? m_account->email : r.value(u"sender"_s).trimmed();
        result.Receiver = r.value(u"receiver"_s).trimmed();
        const Document *d = find(result.UUID, *direction == Direction::EArchive ? Box::EArsiv : Box::EFatura);
        // An incoming document is refused even when it is the only match for the UUID.
        if (!d || d->box == Box::Incoming)
            return ok(error<SendEMailResult>(IntegrationService::NotFound,
                                             u"Belge bulunamadı: %1"_s.arg(result.UUID)));
        if (!looksLikeMail(result.Receiver))
            return ok(
                error<SendEMailResult>(IntegrationService::BadMailAddress,
                                       u"Geçersiz alıcı e-posta adresi: \"%1\""_s.arg(result.Receiver)));
        // A PDF that cannot be rendered does not stop the mail; PdfAsBinary stays empty and the
        // outbox records a size of 0.
        auto pdf = renderPdf(d->xml);
        if (pdf)
            result.PdfAsBinary = pdf.value();
        m_state.outbox.append({QDateTime::currentDateTime(), m_account->corporateCode, result.Sender,
                               result.Receiver, d->uuid(), d->id(), toString(*direction),
                               result.PdfAsBinary.size()});
        result.ServiceResultDescription = u"E-posta gönderildi"_s;
        return ok(result);
    }

    SandboxState &m_state;
    IntegrationService &m_service;
    const SoapRequest &r;
    const Account *m_account = nullptr;
};

// Parameters are logged in request order. A password shows as "***", or empty when none was sent,
// and the raw invoice data shows only its character count.
QJsonObject loggedParameters(const SoapRequest &request)
{
    QJsonObject o;
    for (const QString &name : request.order) {
        const QString value = request.value(name);
        if (name == u"Password"_s)
            o.insert(name, value.isEmpty() ? QString() : u"***"_s);
        else if (name == u"InvoiceRawData"_s)
            o.insert(name, u"<%1 karakter>"_s.arg(value.size()));
        else
            o.insert(name, value);
    }
    return o;
}

} // namespace

// The reason is read once, here; a non-empty reason means the rules checker is never launched and
// every check passes.
IntegrationService::IntegrationService(SandboxState &state)
    : m_state(state), m_rulesUnavailable(RulesChecker::unavailableReason())
{
}

void IntegrationService::startRules()
{
    if (m_rulesUnavailable.isEmpty())
        m_rules.launch();
}

QString IntegrationService::rulesState()
{
    if (!m_rulesUnavailable.isEmpty())
        return u"unavailable"_s;
    switch (m_rules.poll()) {
    case RulesChecker::State::Stopped:
        return u"stopped"_s;
    case RulesChecker::State::Starting:
        return u"starting"_s;
    case RulesChecker::State::Ready:
        return u"ready"_s;
    case RulesChecker::State::Failed:
        break;
    }
    return u"failed"_s;
}

// Returns an empty failure list when the checker is unavailable; otherwise it checks synchronously
// through m_rules.
Result<QList<RuleFailure>> IntegrationService::checkRules(const QByteArray &xml, RuleSet set)
{
    if (!m_rulesUnavailable.isEmpty())
        return QList<RuleFailure>();
    return m_rules.checkNow(xml, set);
}

// A body that cannot be decoded and a SOAPAction that does not match are both answered with faults
// before any Handler runs. Neither of those is recorded in the call log.
SoapReply IntegrationService::handle(const QByteArray &actionHeader, const QByteArray &body)
{
    auto request = SoapService::decodeRequest(body);
    if (!request)
        return fault(u"soap:Client"_s, request.error().message);
    const QString action = trimmedAction(actionHeader);
    const QString expected = soapAction(request->operation);
    // ASP.NET refuses a request whose SOAPAction names another operation.
    if (action != expected) {
        SoapReply reply = fault(u"soap:Client"_s,
                                u"Sunucu SOAPAction HTTP başlığının değerini tanımadı: %1."_s.arg(action));
        reply.operation = operationName(request->operation);
        return reply;
    }
    Handler handler(m_state, *this, request.value());
    SoapReply reply = handler.run();
    // Set for every reply, because fault() leaves the operation name empty.
    reply.operation = operationName(request->operation);
    // Each handled call is recorded with its time, operation, masked parameters and outcome; any
    // non-200 reply is recorded as "fault".
    m_state.calls.append({QDateTime::currentDateTime(), reply.operation, loggedParameters(request.value()),
                          reply.status == 200 ? handler.outcome : u"fault"_s});
    return reply;
}

} // namespace efatura::sandbox
