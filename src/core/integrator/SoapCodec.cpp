#include "SoapCodec.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

// ---------------------------------------------------------------------------------------------------
// Operations

namespace {

struct OperationInfo {
    Operation op;
    QString name;
    QStringList parameters;
};

const std::array<OperationInfo, 18> &operationTable()
{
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
    return operationTable().at(static_cast<size_t>(op));
}

} // namespace

QString operationName(Operation op)
{
    return info(op).name;
}

std::optional<Operation> operationFromName(QStringView name)
{
    for (const OperationInfo &i : operationTable())
        if (i.name == name)
            return i.op;
    return std::nullopt;
}

const QList<Operation> &allOperations()
{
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
    return ServiceNamespace + info(op).name;
}

const QStringList &parameterNames(Operation op)
{
    return info(op).parameters;
}

// ---------------------------------------------------------------------------------------------------
// Enumerations and simple types

namespace {

const std::array<QString, 16> &directionNames()
{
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
    return code == ResultCode::Successful ? u"Successful"_s : u"Error"_s;
}

QString toString(Direction direction)
{
    const auto i = static_cast<size_t>(direction);
    return i < directionNames().size() ? directionNames().at(i) : QString();
}

std::optional<ResultCode> resultCodeFromName(QStringView name)
{
    if (name == u"Successful")
        return ResultCode::Successful;
    if (name == u"Error")
        return ResultCode::Error;
    return std::nullopt;
}

std::optional<Direction> directionFromName(QStringView name)
{
    const auto &names = directionNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names.at(i) == name)
            return static_cast<Direction>(i);
    return std::nullopt;
}

std::optional<double> decimalValue(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    if (!wire::isDecimal(t))
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok); // QStringView::toDouble reads the C locale
    return ok ? std::optional<double>(v) : std::nullopt;
}

namespace wire {

QString dateTime(const QDateTime &value)
{
    return value.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
}

QString boolean(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString integer(int value)
{
    return QString::number(value);
}

namespace {

bool digits(QStringView t, qsizetype at, qsizetype count, int &out)
{
    if (at + count > t.size())
        return false;
    int v = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}

} // namespace

std::optional<QDateTime> parseDateTime(QStringView text)
{
    const QStringView t = text.trimmed();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (!digits(t, 0, 4, year) || t.size() < 10 || t.at(4) != u'-' || !digits(t, 5, 2, month) ||
        t.at(7) != u'-' || !digits(t, 8, 2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    qsizetype i = 10;
    if (i < t.size() && t.at(i) == u'T') {
        if (!digits(t, 11, 2, hour) || t.size() < 19 || t.at(13) != u':' || !digits(t, 14, 2, minute) ||
            t.at(16) != u':' || !digits(t, 17, 2, second))
            return std::nullopt;
        i = 19;
        if (i < t.size() && t.at(i) == u'.') {
            ++i;
            const qsizetype start = i;
            int scale = 100;
            while (i < t.size() && t.at(i).isDigit()) {
                if (scale > 0) {
                    msec += (t.at(i).unicode() - u'0') * scale;
                    scale /= 10;
                }
                ++i;
            }
            if (i == start)
                return std::nullopt;
        }
        if (hour == 24 && minute == 0 && second == 0 && msec == 0)
            return std::nullopt; // legal in XSD but never sent by the service; refuse rather than guess
    }
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return std::nullopt;
    if (i == t.size())
        return QDateTime(date, time, Qt::LocalTime);
    if (t.at(i) == u'Z' && i + 1 == t.size())
        return QDateTime(date, time, Qt::UTC);
    if ((t.at(i) == u'+' || t.at(i) == u'-') && t.size() == i + 6 && t.at(i + 3) == u':') {
        int oh = 0, om = 0;
        if (!digits(t, i + 1, 2, oh) || !digits(t, i + 4, 2, om) || oh > 14 || om > 59)
            return std::nullopt;
        const int offset = (oh * 3600 + om * 60) * (t.at(i) == u'-' ? -1 : 1);
        return QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    return std::nullopt;
}

std::optional<bool> parseBoolean(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t == u"true" || t == u"1")
        return true;
    if (t == u"false" || t == u"0")
        return false;
    return std::nullopt;
}

std::optional<int> parseInteger(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!(c.unicode() >= u'0' && c.unicode() <= u'9') && !(i == 0 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

bool isDecimal(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    qsizetype intDigits = 0, fracDigits = 0;
    while (i < text.size() && text.at(i).unicode() >= u'0' && text.at(i).unicode() <= u'9') {
        ++i;
        ++intDigits;
    }
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        while (i < text.size() && text.at(i).unicode() >= u'0' && text.at(i).unicode() <= u'9') {
            ++i;
            ++fracDigits;
        }
    }
    return i == text.size() && intDigits + fracDigits > 0;
}

} // namespace wire

// ---------------------------------------------------------------------------------------------------
// Reading

namespace {

// Base64 text as XML carries it: line breaks and blanks may sit between the characters.
std::optional<QByteArray> decodeBase64(QStringView text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\n' || u == u'\r' || u == u'\t')
            continue;
        if (u > 0x7f)
            return std::nullopt;
        compact.append(char(u));
    }
    if (compact.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

enum class Field { Unknown, Read, Failed };

// Walks one answer. Keeps the first problem with its place in the text.
class SoapIn {
public:
    // The reader works on the caller's bytes without copying them.
    explicit SoapIn(QByteArrayView body) : m_xml(QByteArray::fromRawData(body.data(), body.size())) {}

    QXmlStreamReader &xml() { return m_xml; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    bool fail(const QString &reason)
    {
        if (m_error.isEmpty()) {
            m_error = reason;
            m_line = m_xml.lineNumber();
            m_column = m_xml.columnNumber();
        }
        return false;
    }
    QString where() const { return u"satır %1, sütun %2"_s.arg(m_line).arg(m_column); }

    bool xmlError()
    {
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return fail(u"yanıt yarıda kesilmiş"_s);
        return fail(u"XML hatası: %1"_s.arg(m_xml.errorString()));
    }

    // Advances to the next child element of the current element. False at the current element's end
    // (the reader then stands on that end tag) and on errors.
    bool nextChild()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return fail(u"öğeler arasında beklenmeyen metin"_s);
                break;
            case QXmlStreamReader::DTD:
                return fail(u"DTD içeren yanıt kabul edilmez"_s);
            case QXmlStreamReader::EntityReference:
                return fail(u"çözülemeyen varlık başvurusu"_s);
            case QXmlStreamReader::Invalid:
                return xmlError();
            case QXmlStreamReader::EndDocument:
                return false;
            default:
                break;
            }
        }
        if (m_xml.hasError())
            return xmlError();
        return false;
    }

    // Reads on to the end of the document, so that a body cut short or followed by garbage is noticed.
    bool finish()
    {
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD)
                return fail(u"DTD içeren yanıt kabul edilmez"_s);
            if (token == QXmlStreamReader::Invalid)
                break;
        }
        if (m_xml.hasError())
            return xmlError();
        return true;
    }

    bool isNil() const
    {
        const QStringView nil = m_xml.attributes().value(XsiNamespace, u"nil"_s);
        return nil == u"true" || nil == u"1";
    }

    bool inService() const { return m_xml.namespaceUri() == ServiceNamespace; }

    bool skip()
    {
        m_xml.skipCurrentElement();
        if (m_xml.hasError())
            return xmlError();
        return true;
    }

    // The text of the current element; the reader ends on its end tag.
    bool text(QString &out)
    {
        if (isNil()) {
            out.clear();
            return skip();
        }
        out = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) {
            if (m_xml.error() == QXmlStreamReader::UnexpectedElementError)
                return fail(u"metin beklenen yerde \"%1\" öğesi var"_s.arg(m_xml.name().toString()));
            return xmlError();
        }
        return true;
    }

    Field readText(QString &out) { return text(out) ? Field::Read : Field::Failed; }

    Field readInt(int &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        if (isEmptyNil(t)) {
            out = 0;
            return Field::Read;
        }
        const auto v = wire::parseInteger(t);
        if (!v) {
            fail(u"'%1' öğesinde geçersiz tamsayı: \"%2\""_s.arg(m_xml.name().toString(), shortened(t)));
            return Field::Failed;
        }
        out = *v;
        return Field::Read;
    }

    Field readBool(bool &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        if (isEmptyNil(t)) {
            out = false;
            return Field::Read;
        }
        const auto v = wire::parseBoolean(t);
        if (!v) {
            fail(u"'%1' öğesinde geçersiz mantıksal değer: \"%2\""_s.arg(m_xml.name().toString(),
                                                                         shortened(t)));
            return Field::Failed;
        }
        out = *v;
        return Field::Read;
    }

    Field readDateTime(QDateTime &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        if (isEmptyNil(t)) {
            out = QDateTime();
            return Field::Read;
        }
        const auto v = wire::parseDateTime(t);
        if (!v) {
            fail(u"'%1' öğesinde geçersiz tarih-saat: \"%2\""_s.arg(m_xml.name().toString(), shortened(t)));
            return Field::Failed;
        }
        out = *v;
        return Field::Read;
    }

    Field readDecimal(QString &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        const QString trimmed = t.trimmed();
        if (!trimmed.isEmpty() && !wire::isDecimal(trimmed)) {
            fail(u"'%1' öğesinde geçersiz ondalık sayı: \"%2\""_s.arg(m_xml.name().toString(), shortened(t)));
            return Field::Failed;
        }
        out = trimmed;
        return Field::Read;
    }

    Field readBytes(QByteArray &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        auto v = decodeBase64(t);
        if (!v) {
            fail(u"'%1' öğesinde geçersiz Base64 verisi"_s.arg(m_xml.name().toString()));
            return Field::Failed;
        }
        out = std::move(*v);
        return Field::Read;
    }

    Field readDirection(Direction &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        const auto v = directionFromName(QStringView(t).trimmed());
        if (!v) {
            fail(u"'%1' öğesinde bilinmeyen değer: \"%2\""_s.arg(m_xml.name().toString(), shortened(t)));
            return Field::Failed;
        }
        out = *v;
        return Field::Read;
    }

    Field readResultCode(ResultCode &out)
    {
        QString t;
        if (!text(t))
            return Field::Failed;
        const auto v = resultCodeFromName(QStringView(t).trimmed());
        if (!v) {
            fail(u"'ServiceResult' öğesinde bilinmeyen değer: \"%1\""_s.arg(shortened(t)));
            return Field::Failed;
        }
        out = *v;
        if (m_depth == 1)
            m_topServiceResult = true;
        return Field::Read;
    }

    // Reads the children of the current element with `field`; unknown ones are skipped.
    template<typename F> bool object(F &&field)
    {
        ++m_depth;
        while (nextChild()) {
            if (!inService()) {
                if (!skip())
                    break;
                continue;
            }
            const Field f = field(m_xml.name());
            if (f == Field::Failed)
                break;
            if (f == Field::Unknown && !skip())
                break;
        }
        --m_depth;
        return !failed();
    }

    // A list wrapper: one `item` child per entry, each read with `read`; nil entries are left out.
    template<typename T, typename F> Field list(QList<T> &out, QStringView item, F &&read)
    {
        out.clear();
        if (isNil())
            return skip() ? Field::Read : Field::Failed;
        while (nextChild()) {
            if (!inService() || m_xml.name() != item || isNil()) {
                if (!skip())
                    return Field::Failed;
                continue;
            }
            T entry;
            if (!read(entry))
                return Field::Failed;
            out.append(std::move(entry));
        }
        return failed() ? Field::Failed : Field::Read;
    }

    bool topServiceResultSeen() const { return m_topServiceResult; }

private:
    static bool isEmptyNil(const QString &t) { return t.isEmpty(); }
    static QString shortened(const QString &t) { return t.size() > 40 ? t.left(40) + u"…"_s : t; }

    QXmlStreamReader m_xml;
    QString m_error;
    qint64 m_line = 0;
    qint64 m_column = 0;
    int m_depth = 0;
    bool m_topServiceResult = false;
};

Field answerField(SoapIn &in, QStringView n, ServiceAnswer &a)
{
    if (n == u"ServiceResult")
        return in.readResultCode(a.ServiceResult);
    if (n == u"ServiceResultDescription")
        return in.readText(a.ServiceResultDescription);
    if (n == u"ErrorCode")
        return in.readInt(a.ErrorCode);
    return Field::Unknown;
}

bool readCustomer(SoapIn &in, EInvoiceCustomerResult &c)
{
    return in.object([&](QStringView n) {
        if (n == u"TaxIdOrPersonalId")
            return in.readText(c.TaxIdOrPersonalId);
        if (n == u"Alias")
            return in.readText(c.Alias);
        if (n == u"Type")
            return in.readText(c.Type_);
        if (n == u"Name")
            return in.readText(c.Name_);
        if (n == u"RegisterTime")
            return in.readDateTime(c.RegisterTime);
        if (n == u"IsExist")
            return in.readBool(c.IsExist);
        if (n == u"AliasCreateDate")
            return in.readDateTime(c.AliasCreateDate);
        if (n == u"FirstCreationTime")
            return in.readDateTime(c.FirstCreationTime);
        return Field::Unknown;
    });
}

bool readObject(SoapIn &in, EInvoiceCustomerListResult &r)
{
    return in.object([&](QStringView n) {
        const Field f = answerField(in, n, r);
        if (f != Field::Unknown)
            return f;
        if (n == u"CustomerInfoList")
            return in.list(r.CustomerInfoList, u"EInvoiceCustomerResult",
                           [&](EInvoiceCustomerResult &c) { return readCustomer(in, c); });
        if (n == u"CSVFile")
            return in.readBytes(r.CSVFile);
        return Field::Unknown;
    });
}

bool readInvoiceState(SoapIn &in, InvoiceStateResult &s)
{
    return in.object([&](QStringView n) {
        const Field f = answerField(in, n, s);
        if (f != Field::Unknown)
            return f;
        if (n == u"UUID")
            return in.readText(s.UUID);
        if (n == u"InvoiceId")
            return in.readText(s.InvoiceId);
        if (n == u"StatusDescription")
            return in.readText(s.StatusDescription);
        if (n == u"StatusCode")
            return in.readInt(s.StatusCode);
        if (n == u"ReferenceNo")
            return in.readText(s.ReferenceNo);
        return Field::Unknown;
    });
}

Field envelopeField(SoapIn &in, QStringView n, EnvelopeStateResult &r)
{
    const Field f = answerField(in, n, r);
    if (f != Field::Unknown)
        return f;
    if (n == u"Invoices")
        return in.list(r.Invoices, u"InvoiceStateResult",
                       [&](InvoiceStateResult &s) { return readInvoiceState(in, s); });
    if (n == u"InstanceIdentifier")
        return in.readText(r.InstanceIdentifier);
    if (n == u"Source")
        return in.readText(r.Source);
    return Field::Unknown;
}

bool readObject(SoapIn &in, EnvelopeStateResult &r)
{
    return in.object([&](QStringView n) { return envelopeField(in, n, r); });
}

bool readObject(SoapIn &in, EArchiveStateResult &r)
{
    return in.object([&](QStringView n) {
        const Field f = envelopeField(in, n, r);
        if (f != Field::Unknown)
            return f;
        if (n == u"invoiceCount")
            return in.readInt(r.invoiceCount);
        return Field::Unknown;
    });
}

bool readOption(SoapIn &in, InvoiceOption &o)
{
    return in.object([&](QStringView n) {
        if (n == u"index")
            return in.readInt(o.index_);
        if (n == u"Key")
            return in.readText(o.Key);
        if (n == u"Value")
            return in.readText(o.Value);
        return Field::Unknown;
    });
}

bool readObject(SoapIn &in, InvoiceInfoResult &r)
{
    return in.object([&](QStringView n) {
        // Most frequent first: a list answer repeats these thousands of times.
        switch (n.size()) {
        case 4:
            if (n == u"UUID")
                return in.readText(r.UUID);
            break;
        case 7:
            if (n == u"Options")
                return in.list(r.Options, u"InvoiceOption",
                               [&](InvoiceOption &o) { return readOption(in, o); });
            break;
        case 8:
            if (n == u"BranchNo")
                return in.readText(r.BranchNo);
            break;
        case 9:
            if (n == u"InvoiceId")
                return in.readText(r.InvoiceId);
            if (n == u"ErrorCode")
                return in.readInt(r.ErrorCode);
            if (n == u"Issuedate")
                return in.readDateTime(r.Issuedate);
            if (n == u"Issuetime")
                return in.readDateTime(r.Issuetime);
            if (n == u"Partyname")
                return in.readText(r.Partyname);
            if (n == u"Profileid")
                return in.readText(r.Profileid);
            if (n == u"Direction")
                return in.readDirection(r.Direction);
            break;
        case 10:
            if (n == u"StatusCode")
                return in.readInt(r.StatusCode);
            if (n == u"Createdate")
                return in.readDateTime(r.Createdate);
            if (n == u"BranchName")
                return in.readText(r.BranchName);
            break;
        case 11:
            if (n == u"ReturnValue")
                return in.readBytes(r.ReturnValue);
            if (n == u"Sendertaxid")
                return in.readText(r.Sendertaxid);
            if (n == u"SendingType")
                return in.readInt(r.SendingType);
            if (n == u"ReferenceNo")
                return in.readText(r.ReferenceNo);
            break;
        case 12:
            if (n == u"PaymentMeans")
                return in.readInt(r.PaymentMeans);
            break;
        case 13:
            if (n == u"ServiceResult")
                return in.readResultCode(r.ServiceResult);
            if (n == u"Receivertaxid")
                return in.readText(r.Receivertaxid);
            if (n == u"Payableamount")
                return in.readText(r.Payableamount);
            break;
        case 14:
            if (n == u"TaxTotalAmount")
                return in.readDecimal(r.TaxTotalAmount);
            if (n == u"PaymentDueDate")
                return in.readDateTime(r.PaymentDueDate);
            break;
        case 15:
            if (n == u"Invoicetypecode")
                return in.readText(r.Invoicetypecode);
            break;
        case 16:
            if (n == u"DocumentCurrency")
                return in.readText(r.DocumentCurrency);
            if (n == u"OrderReferenceNo")
                return in.readText(r.OrderReferenceNo);
            break;
        case 17:
            if (n == u"StatusDescription")
                return in.readText(r.StatusDescription);
            if (n == u"SenderPostBoxName")
                return in.readText(r.SenderPostBoxName);
            if (n == u"ChargeTotalAmount")
                return in.readDecimal(r.ChargeTotalAmount);
            break;
        case 19:
            if (n == u"ReceiverPostBoxName")
                return in.readText(r.ReceiverPostBoxName);
            break;
        case 20:
            if (n == u"AllowanceTotalAmount")
                return in.readDecimal(r.AllowanceTotalAmount);
            break;
        case 24:
            if (n == u"ServiceResultDescription")
                return in.readText(r.ServiceResultDescription);
            break;
        default:
            break;
        }
        return Field::Unknown;
    });
}

bool readObject(SoapIn &in, InvoicePackResult &r)
{
    return in.object([&](QStringView n) {
        const Field f = answerField(in, n, r);
        if (f != Field::Unknown)
            return f;
        if (n == u"Invoices")
            return in.list(r.Invoices, u"InvoiceInfoResult",
                           [&](InvoiceInfoResult &i) { return readObject(in, i); });
        return Field::Unknown;
    });
}

bool readObject(SoapIn &in, ResponseResult &r)
{
    return in.object([&](QStringView n) {
        const Field f = answerField(in, n, r);
        if (f != Field::Unknown)
            return f;
        if (n == u"AcceptOrRejectInvoice")
            return in.readBool(r.AcceptOrRejectInvoice);
        return Field::Unknown;
    });
}

bool readObject(SoapIn &in, SendEMailResult &r)
{
    return in.object([&](QStringView n) {
        const Field f = answerField(in, n, r);
        if (f != Field::Unknown)
            return f;
        if (n == u"UUID")
            return in.readText(r.UUID);
        if (n == u"Direction")
            return in.readDirection(r.Direction);
        if (n == u"Sender")
            return in.readText(r.Sender);
        if (n == u"Receiver")
            return in.readText(r.Receiver);
        if (n == u"PdfAsBinary")
            return in.readBytes(r.PdfAsBinary);
        return Field::Unknown;
    });
}

bool readObject(SoapIn &in, QString &ticket)
{
    return in.text(ticket);
}

Error malformed(Operation op, const QString &reason, const QString &where = QString())
{
    return makeError(ErrorKind::Network,
                     u"Entegratör servisinin yanıtı okunamadı (%1): %2"_s.arg(operationName(op), reason),
                     where.isEmpty() ? reason : reason + u" ("_s + where + u")"_s);
}

Error malformed(Operation op, const SoapIn &in)
{
    return malformed(op, in.error(), in.where());
}

// Reads a fault element (the reader stands on <Fault>).
Error readFault(Operation op, SoapIn &in)
{
    QString code, string;
    int errorCode = 0;
    while (in.nextChild()) {
        const QStringView n = in.xml().name();
        if (n == u"faultcode") {
            if (!in.text(code))
                break;
        } else if (n == u"faultstring") {
            if (!in.text(string))
                break;
        } else if (n == u"detail") {
            // Look for a numeric ErrorCode anywhere inside the detail.
            int depth = 1;
            while (depth > 0 && !in.xml().atEnd()) {
                const auto t = in.xml().readNext();
                if (t == QXmlStreamReader::StartElement) {
                    if (in.xml().name() == u"ErrorCode") {
                        QString value;
                        if (!in.text(value))
                            break;
                        errorCode = wire::parseInteger(value).value_or(errorCode);
                    } else {
                        ++depth;
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (t == QXmlStreamReader::Invalid) {
                    in.xmlError();
                    break;
                }
            }
        } else if (!in.skip()) {
            break;
        }
        if (in.failed())
            break;
    }
    if (!in.failed())
        in.finish();
    if (in.failed())
        return malformed(op, in);
    string = string.trimmed();
    if (string.isEmpty())
        string = code.isEmpty() ? u"(açıklamasız hata)"_s : code;
    return makeError(ErrorKind::Service,
                     u"Entegratör servisi hata bildirdi (%1): %2"_s.arg(operationName(op), string), string,
                     errorCode);
}

template<typename T> Result<T> decode(Operation op, QByteArrayView body)
{
    if (body.trimmed().isEmpty())
        return malformed(op, u"yanıt boş"_s);
    SoapIn in(body);
    QXmlStreamReader &x = in.xml();

    // The envelope.
    if (!in.nextChild())
        return malformed(op, in.failed() ? in.error() : u"XML belgesi değil"_s, in.where());
    if (x.name() != u"Envelope" || x.namespaceUri() != SoapEnvelopeNamespace) {
        if (x.name() == u"Envelope")
            return malformed(op,
                             u"SOAP 1.1 zarfı değil (ad alanı \"%1\")"_s.arg(x.namespaceUri().toString()));
        return malformed(op, u"SOAP zarfı değil (kök öğe \"%1\")"_s.arg(x.name().toString()));
    }
    // Header (optional), then Body.
    bool body_ = false;
    while (in.nextChild()) {
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Header") {
            if (!in.skip())
                break;
            continue;
        }
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Body") {
            body_ = true;
            break;
        }
        return malformed(op, u"zarfta beklenmeyen öğe \"%1\""_s.arg(x.name().toString()));
    }
    if (in.failed())
        return malformed(op, in);
    if (!body_)
        return malformed(op, u"SOAP gövdesi (Body) yok"_s);

    // The response element or a fault.
    const QString responseName = operationName(op) + u"Response"_s;
    const QString resultName = operationName(op) + u"Result"_s;
    bool response = false;
    while (in.nextChild()) {
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Fault")
            return readFault(op, in);
        if (x.name() == responseName) {
            if (x.namespaceUri() != ServiceNamespace)
                return malformed(
                    op, u"yanıt öğesi yanlış ad alanında (\"%1\")"_s.arg(x.namespaceUri().toString()));
            response = true;
            break;
        }
        return malformed(op, u"beklenen \"%1\" yerine \"%2\" geldi"_s.arg(responseName, x.name().toString()));
    }
    if (in.failed())
        return malformed(op, in);
    if (!response)
        return malformed(op, u"\"%1\" öğesi yok"_s.arg(responseName));

    T value{};
    bool result = false;
    while (in.nextChild()) {
        if (!result && x.name() == resultName && in.inService()) {
            result = true;
            if (in.isNil()) {
                if (!in.skip())
                    break;
                if constexpr (!std::is_same_v<T, QString>)
                    return malformed(op, u"\"%1\" boş (nil)"_s.arg(resultName));
                continue;
            }
            if (!readObject(in, value))
                break;
            continue;
        }
        if (!in.skip())
            break;
    }
    if (in.failed() || !in.finish())
        return malformed(op, in);
    if constexpr (std::is_same_v<T, QString>) {
        // A service that grants no ticket answers with a null string, which leaves the element out.
        return value;
    } else {
        if (!result)
            return malformed(op, u"\"%1\" öğesi yok"_s.arg(resultName));
        if (!in.topServiceResultSeen())
            return malformed(op, u"\"ServiceResult\" öğesi yok"_s);
        return value;
    }
}

} // namespace

template<typename T> Result<T> SoapCodec::decodeResponse(Operation op, QByteArrayView body)
{
    return decode<T>(op, body);
}

template Result<QString> SoapCodec::decodeResponse<QString>(Operation, QByteArrayView);
template Result<EInvoiceCustomerListResult>
    SoapCodec::decodeResponse<EInvoiceCustomerListResult>(Operation, QByteArrayView);
template Result<EnvelopeStateResult> SoapCodec::decodeResponse<EnvelopeStateResult>(Operation,
                                                                                    QByteArrayView);
template Result<EArchiveStateResult> SoapCodec::decodeResponse<EArchiveStateResult>(Operation,
                                                                                    QByteArrayView);
template Result<InvoiceInfoResult> SoapCodec::decodeResponse<InvoiceInfoResult>(Operation, QByteArrayView);
template Result<InvoicePackResult> SoapCodec::decodeResponse<InvoicePackResult>(Operation, QByteArrayView);
template Result<ResponseResult> SoapCodec::decodeResponse<ResponseResult>(Operation, QByteArrayView);
template Result<SendEMailResult> SoapCodec::decodeResponse<SendEMailResult>(Operation, QByteArrayView);

bool SoapCodec::looksLikeFault(QByteArrayView body)
{
    QXmlStreamReader x(QByteArray::fromRawData(body.data(), body.size()));
    int depth = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth <= 3 && x.name() == u"Fault" && x.namespaceUri() == SoapEnvelopeNamespace)
                return true;
            if (depth >= 3)
                return false;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::Invalid) {
            return false;
        }
    }
    return false;
}

Result<SoapRequest> SoapCodec::decodeRequest(QByteArrayView body)
{
    const auto bad = [](const QString &reason) {
        return makeError(ErrorKind::Input, u"İstek okunamadı: %1"_s.arg(reason), reason);
    };
    SoapIn in(body);
    QXmlStreamReader &x = in.xml();
    if (!in.nextChild())
        return bad(in.failed() ? in.error() : u"XML belgesi değil"_s);
    if (x.name() != u"Envelope" || x.namespaceUri() != SoapEnvelopeNamespace)
        return bad(u"SOAP 1.1 zarfı değil"_s);
    bool bodyFound = false;
    while (in.nextChild()) {
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Header") {
            if (!in.skip())
                break;
            continue;
        }
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Body") {
            bodyFound = true;
            break;
        }
        return bad(u"zarfta beklenmeyen öğe \"%1\""_s.arg(x.name().toString()));
    }
    if (in.failed())
        return bad(in.error());
    if (!bodyFound)
        return bad(u"SOAP gövdesi (Body) yok"_s);
    if (!in.nextChild())
        return bad(in.failed() ? in.error() : u"gövde boş"_s);
    if (!in.inService())
        return bad(u"\"%1\" öğesi http://tempuri.org/ ad alanında değil"_s.arg(x.name().toString()));
    const auto op = operationFromName(x.name());
    if (!op)
        return bad(u"bilinmeyen işlem \"%1\""_s.arg(x.name().toString()));
    SoapRequest request;
    request.operation = *op;
    while (in.nextChild()) {
        if (!in.inService()) {
            if (!in.skip())
                break;
            continue;
        }
        const QString name = x.name().toString();
        QString value;
        if (!in.text(value))
            break;
        request.parameters.insert(name, value);
        request.order.append(name);
    }
    if (in.failed() || !in.finish())
        return bad(in.error());
    return request;
}

// ---------------------------------------------------------------------------------------------------
// Writing

namespace {

bool xmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool xmlText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    // Lone surrogates cannot be written either.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Drops what XML 1.0 cannot carry, for answers the sandbox writes from stored data.
QString xmlSafe(const QString &text)
{
    if (xmlText(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (!c.isSurrogate() && xmlChar(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

const QByteArray &xmlDeclaration()
{
    static const QByteArray d = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    return d;
}

// Writes the envelope around one body element in the service's namespace.
class SoapOut {
public:
    SoapOut()
    {
        // QXmlStreamWriter's own declaration says "UTF-8"; the service's own answers say "utf-8".
        m_device.setBuffer(&m_buffer);
        m_device.open(QIODevice::WriteOnly);
        m_device.write(xmlDeclaration());
        m_xml.setDevice(&m_device);
        m_xml.writeNamespace(SoapEnvelopeNamespace, u"soap"_s);
        m_xml.writeNamespace(XsiNamespace, u"xsi"_s);
        m_xml.writeNamespace(u"http://www.w3.org/2001/XMLSchema"_s, u"xsd"_s);
        m_xml.writeStartElement(SoapEnvelopeNamespace, u"Envelope"_s);
        m_xml.writeStartElement(SoapEnvelopeNamespace, u"Body"_s);
    }

    void startOperationElement(const QString &name)
    {
        m_xml.writeStartElement(name);
        m_xml.writeDefaultNamespace(ServiceNamespace);
    }
    void start(const QString &name) { m_xml.writeStartElement(ServiceNamespace, name); }
    void end() { m_xml.writeEndElement(); }

    void text(const QString &name, const QString &value)
    {
        m_xml.writeTextElement(ServiceNamespace, name, xmlSafe(value));
    }
    void integer(const QString &name, int value)
    {
        m_xml.writeTextElement(ServiceNamespace, name, QString::number(value));
    }
    void boolean(const QString &name, bool value)
    {
        m_xml.writeTextElement(ServiceNamespace, name, wire::boolean(value));
    }
    // An absent date-time is left out, as the service leaves out a value it does not have.
    void dateTime(const QString &name, const QDateTime &value)
    {
        if (value.isValid())
            m_xml.writeTextElement(ServiceNamespace, name, wire::dateTime(value));
    }
    void decimal(const QString &name, const QString &value)
    {
        if (!value.isEmpty())
            m_xml.writeTextElement(ServiceNamespace, name, value);
    }
    void bytes(const QString &name, const QByteArray &value)
    {
        if (!value.isNull())
            m_xml.writeTextElement(ServiceNamespace, name, QString::fromLatin1(value.toBase64()));
    }
    void answer(const ServiceAnswer &a, bool withErrorCode = true)
    {
        text(u"ServiceResult"_s, toString(a.ServiceResult));
        text(u"ServiceResultDescription"_s, a.ServiceResultDescription);
        if (withErrorCode)
            integer(u"ErrorCode"_s, a.ErrorCode);
    }
    void rawFault(const SoapFault &fault)
    {
        m_xml.writeStartElement(SoapEnvelopeNamespace, u"Fault"_s);
        m_xml.writeTextElement(u"faultcode"_s, fault.code);
        m_xml.writeTextElement(u"faultstring"_s, xmlSafe(fault.string));
        if (fault.errorCode != 0) {
            m_xml.writeStartElement(u"detail"_s);
            m_xml.writeTextElement(u"ErrorCode"_s, QString::number(fault.errorCode));
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

    QByteArray finish()
    {
        m_xml.writeEndDocument();
        m_device.close();
        return std::move(m_buffer);
    }

private:
    QByteArray m_buffer;
    QBuffer m_device;
    QXmlStreamWriter m_xml;
};

void writeInvoiceState(SoapOut &o, const InvoiceStateResult &s)
{
    o.start(u"InvoiceStateResult"_s);
    o.answer(s, false);
    o.text(u"UUID"_s, s.UUID);
    o.text(u"InvoiceId"_s, s.InvoiceId);
    o.text(u"StatusDescription"_s, s.StatusDescription);
    o.integer(u"StatusCode"_s, s.StatusCode);
    o.integer(u"ErrorCode"_s, s.ErrorCode);
    o.text(u"ReferenceNo"_s, s.ReferenceNo);
    o.end();
}

void writeEnvelopeState(SoapOut &o, const EnvelopeStateResult &r)
{
    o.start(u"Invoices"_s);
    for (const InvoiceStateResult &s : r.Invoices)
        writeInvoiceState(o, s);
    o.end();
    o.text(u"ServiceResult"_s, toString(r.ServiceResult));
    o.text(u"ServiceResultDescription"_s, r.ServiceResultDescription);
    o.text(u"InstanceIdentifier"_s, r.InstanceIdentifier);
    o.text(u"Source"_s, r.Source);
    o.integer(u"ErrorCode"_s, r.ErrorCode);
}

void writeInvoiceInfo(SoapOut &o, const InvoiceInfoResult &r)
{
    o.start(u"Options"_s);
    for (const InvoiceOption &opt : r.Options) {
        o.start(u"InvoiceOption"_s);
        o.integer(u"index"_s, opt.index_);
        o.text(u"Key"_s, opt.Key);
        o.text(u"Value"_s, opt.Value);
        o.end();
    }
    o.end();
    o.text(u"ServiceResult"_s, toString(r.ServiceResult));
    o.text(u"ServiceResultDescription"_s, r.ServiceResultDescription);
    o.text(u"UUID"_s, r.UUID);
    o.text(u"InvoiceId"_s, r.InvoiceId);
    o.bytes(u"ReturnValue"_s, r.ReturnValue);
    o.text(u"StatusDescription"_s, r.StatusDescription);
    o.integer(u"StatusCode"_s, r.StatusCode);
    o.integer(u"ErrorCode"_s, r.ErrorCode);
    o.text(u"Invoicetypecode"_s, r.Invoicetypecode);
    o.text(u"Sendertaxid"_s, r.Sendertaxid);
    o.text(u"Receivertaxid"_s, r.Receivertaxid);
    o.text(u"Profileid"_s, r.Profileid);
    o.text(u"Payableamount"_s, r.Payableamount);
    o.dateTime(u"Issuedate"_s, r.Issuedate);
    o.dateTime(u"Issuetime"_s, r.Issuetime);
    o.text(u"Partyname"_s, r.Partyname);
    o.text(u"ReceiverPostBoxName"_s, r.ReceiverPostBoxName);
    o.text(u"SenderPostBoxName"_s, r.SenderPostBoxName);
    o.text(u"DocumentCurrency"_s, r.DocumentCurrency);
    o.decimal(u"AllowanceTotalAmount"_s, r.AllowanceTotalAmount);
    o.decimal(u"ChargeTotalAmount"_s, r.ChargeTotalAmount);
    o.decimal(u"TaxTotalAmount"_s, r.TaxTotalAmount);
    o.dateTime(u"PaymentDueDate"_s, r.PaymentDueDate);
    o.text(u"OrderReferenceNo"_s, r.OrderReferenceNo);
    o.integer(u"SendingType"_s, r.SendingType);
    o.integer(u"PaymentMeans"_s, r.PaymentMeans);
    o.text(u"ReferenceNo"_s, r.ReferenceNo);
    o.dateTime(u"Createdate"_s, r.Createdate);
    o.text(u"Direction"_s, toString(r.Direction));
    o.text(u"BranchNo"_s, r.BranchNo);
    o.text(u"BranchName"_s, r.BranchName);
}

template<typename F> QByteArray response(Operation op, F &&body)
{
    SoapOut o;
    o.startOperationElement(operationName(op) + u"Response"_s);
    o.start(operationName(op) + u"Result"_s);
    body(o);
    o.end();
    o.end();
    return o.finish();
}

} // namespace

Result<QByteArray> SoapCodec::encodeRequest(Operation op, const QStringList &values)
{
    const QStringList &names = parameterNames(op);
    if (values.size() != names.size())
        return makeError(ErrorKind::Internal,
                         u"%1 için %2 değer yerine %3 değer verildi"_s.arg(operationName(op))
                             .arg(names.size())
                             .arg(values.size()));
    SoapOut o;
    o.startOperationElement(operationName(op));
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!xmlText(values.at(i)))
            return makeError(ErrorKind::Input,
                             u"\"%1\" değeri gönderilemeyen bir denetim karakteri içeriyor (%2)"_s.arg(
                                 names.at(i), operationName(op)));
        o.text(names.at(i), values.at(i));
    }
    o.end();
    return o.finish();
}

QByteArray SoapCodec::encodeResponse(Operation op, const QString &ticket)
{
    SoapOut o;
    o.startOperationElement(operationName(op) + u"Response"_s);
    // A refused ticket is a null string, which the service leaves out.
    if (!ticket.isEmpty())
        o.text(operationName(op) + u"Result"_s, ticket);
    o.end();
    return o.finish();
}

QByteArray SoapCodec::encodeResponse(Operation op, const EInvoiceCustomerListResult &r)
{
    return response(op, [&](SoapOut &o) {
        o.answer(r);
        o.start(u"CustomerInfoList"_s);
        for (const EInvoiceCustomerResult &c : r.CustomerInfoList) {
            o.start(u"EInvoiceCustomerResult"_s);
            o.text(u"TaxIdOrPersonalId"_s, c.TaxIdOrPersonalId);
            o.text(u"Alias"_s, c.Alias);
            o.text(u"Type"_s, c.Type_);
            o.text(u"Name"_s, c.Name_);
            o.dateTime(u"RegisterTime"_s, c.RegisterTime);
            o.boolean(u"IsExist"_s, c.IsExist);
            o.dateTime(u"AliasCreateDate"_s, c.AliasCreateDate);
            o.dateTime(u"FirstCreationTime"_s, c.FirstCreationTime);
            o.end();
        }
        o.end();
        o.bytes(u"CSVFile"_s, r.CSVFile);
    });
}

QByteArray SoapCodec::encodeResponse(Operation op, const EnvelopeStateResult &r)
{
    return response(op, [&](SoapOut &o) { writeEnvelopeState(o, r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const EArchiveStateResult &r)
{
    return response(op, [&](SoapOut &o) {
        writeEnvelopeState(o, r);
        o.integer(u"invoiceCount"_s, r.invoiceCount);
    });
}

QByteArray SoapCodec::encodeResponse(Operation op, const InvoiceInfoResult &r)
{
    return response(op, [&](SoapOut &o) { writeInvoiceInfo(o, r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const InvoicePackResult &r)
{
    return response(op, [&](SoapOut &o) {
        o.answer(r);
        o.start(u"Invoices"_s);
        for (const InvoiceInfoResult &i : r.Invoices) {
            o.start(u"InvoiceInfoResult"_s);
            writeInvoiceInfo(o, i);
            o.end();
        }
        o.end();
    });
}

QByteArray SoapCodec::encodeResponse(Operation op, const ResponseResult &r)
{
    return response(op, [&](SoapOut &o) {
        o.text(u"ServiceResult"_s, toString(r.ServiceResult));
        o.text(u"ServiceResultDescription"_s, r.ServiceResultDescription);
        o.boolean(u"AcceptOrRejectInvoice"_s, r.AcceptOrRejectInvoice);
        o.integer(u"ErrorCode"_s, r.ErrorCode);
    });
}

QByteArray SoapCodec::encodeResponse(Operation op, const SendEMailResult &r)
{
    return response(op, [&](SoapOut &o) {
        o.answer(r);
        o.text(u"UUID"_s, r.UUID);
        o.text(u"Direction"_s, toString(r.Direction));
        o.text(u"Sender"_s, r.Sender);
        o.text(u"Receiver"_s, r.Receiver);
        o.bytes(u"PdfAsBinary"_s, r.PdfAsBinary);
    });
}

QByteArray SoapCodec::encodeFault(const SoapFault &fault)
{
    SoapOut o;
    o.rawFault(fault);
    return o.finish();
}

} // namespace efatura::integrator
