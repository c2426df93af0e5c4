#include "SoapCodec.h"

#include "AnswerReader.h"
#include "SaxParser.h"
#include "ServiceRecords.h"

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

namespace {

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

// A request (and, for looksLikeFault, any body) as a flat list of element and text tokens, read by
// libxml2's SAX2 parser: many times faster than QXmlStreamReader, and just as strict about
// well-formedness. Names and namespaces are interned, texts stay UTF-8 until a value is read. Answers do
// not go through it: AnswerReader fills their results while the parser goes.
struct Token {
    enum Kind : quint8 { Start, End, Text };
    Kind kind = Start;
    bool nil = false;  // Start: xsi:nil="true"
    bool blank = true; // Text: whitespace only
    quint32 name = 0;  // Start, End: index into the name table
    quint32 ns = 0;    // Start, End: index into the name table (0: no namespace)
    qint32 line = 0;
    qsizetype offset = 0; // Text: into the text buffer
    qsizetype length = 0;
};

class Tokens {
public:
    explicit Tokens(QByteArrayView body)
    {
        m_names.append(QString()); // index 0: no namespace
        m_tokens.reserve(body.size() / 12);
        m_text.reserve(body.size() / 2);
        parse(body);
    }

    const std::vector<Token> &tokens() const { return m_tokens; }
    QStringView name(quint32 index) const { return m_names.at(index); }
    QString text(const Token &t) const { return QString::fromUtf8(m_text.constData() + t.offset, t.length); }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    int errorLine() const { return m_errorLine; }
    int errorColumn() const { return m_errorColumn; }

private:
    static Tokens *self(void *ctx) { return static_cast<Tokens *>(ctx); }

    quint32 intern(const xmlChar *s)
    {
        if (!s)
            return 0;
        // libxml2 keeps one copy of each name, so the pointer alone finds it; a small table in front of
        // the hash answers nearly every lookup.
        const size_t slot = (reinterpret_cast<quintptr>(s) >> 4) % std::size(m_recent);
        if (m_recent[slot].first == s)
            return m_recent[slot].second;
        const quint32 index = internSlow(s);
        m_recent[slot] = {s, index};
        return index;
    }

    quint32 internSlow(const xmlChar *s)
    {
        const auto it = m_index.constFind(s);
        if (it != m_index.cend())
            return *it;
        m_names.append(QString::fromUtf8(reinterpret_cast<const char *>(s)));
        const auto index = quint32(m_names.size() - 1);
        m_index.insert(s, index);
        return index;
    }

    int line() const { return m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0; }

    void flushText()
    {
        if (m_pending < 0)
            return;
        Token t;
        t.kind = Token::Text;
        t.offset = m_pending;
        t.length = m_text.size() - m_pending;
        t.blank = m_pendingBlank;
        t.line = line();
        m_tokens.push_back(t);
        m_pending = -1;
    }

    static void startElement(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *uri, int,
                             const xmlChar **, int attributeCount, int, const xmlChar **attributes)
    {
        Tokens *me = self(ctx);
        me->flushText();
        Token t;
        t.kind = Token::Start;
        t.name = me->intern(localname);
        t.ns = me->intern(uri);
        t.line = me->line();
        ++me->m_depth;
        me->m_open.push_back(qsizetype(me->m_tokens.size()));
        // Attributes come in fives: local name, prefix, namespace, value start, value end.
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar **a = attributes + 5 * i;
            if (!a[2] || xmlStrcmp(a[0], BAD_CAST "nil") != 0 ||
                xmlStrcmp(a[2], BAD_CAST "http://www.w3.org/2001/XMLSchema-instance") != 0)
                continue;
            const QByteArrayView value(reinterpret_cast<const char *>(a[3]), a[4] - a[3]);
            t.nil = value.trimmed() == "true" || value.trimmed() == "1";
        }
        me->m_tokens.push_back(t);
    }

    static void endElement(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *uri)
    {
        Tokens *me = self(ctx);
        me->flushText();
        Token t;
        t.kind = Token::End;
        if (--me->m_depth == 0)
            me->m_rootClosed = true;
        // The parser has checked that the end matches its start.
        if (!me->m_open.empty()) {
            const Token &start = me->m_tokens.at(size_t(me->m_open.back()));
            me->m_open.pop_back();
            t.name = start.name;
            t.ns = start.ns;
        } else {
            t.name = me->intern(localname);
            t.ns = me->intern(uri);
        }
        t.line = me->line();
        me->m_tokens.push_back(t);
    }

    static void characters(void *ctx, const xmlChar *data, int length)
    {
        Tokens *me = self(ctx);
        if (me->m_pending < 0) {
            me->m_pending = me->m_text.size();
            me->m_pendingBlank = true;
        }
        const char *c = reinterpret_cast<const char *>(data);
        if (me->m_pendingBlank)
            for (int i = 0; i < length; ++i)
                if (c[i] != ' ' && c[i] != '\n' && c[i] != '\r' && c[i] != '\t') {
                    me->m_pendingBlank = false;
                    break;
                }
        me->m_text.append(c, length);
    }

    static void doctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        Tokens *me = self(ctx);
        if (me->m_error.isEmpty()) {
            me->m_error = u"DTD içeren yanıt kabul edilmez"_s;
            me->m_errorLine = me->line();
        }
        xmlStopParser(me->m_ctxt);
    }

    static void structuredError(void *ctx, xmlErrorPtr e)
    {
        Tokens *me = self(ctx);
        if (!me->m_error.isEmpty() || !e || e->level < XML_ERR_ERROR)
            return;
        me->m_errorLine = e->line;
        me->m_errorColumn = e->int2;
        me->m_errorCode = e->code;
        me->m_errorAtEnd = me->m_parser && me->m_parser->atEnd();
        QString text = QString::fromUtf8(e->message ? e->message : "").trimmed();
        me->m_error = u"XML hatası: %1"_s.arg(text);
    }

    void parse(QByteArrayView body)
    {
        SaxParser parser({startElement, endElement, characters, doctype, structuredError}, this);
        m_parser = &parser;
        m_ctxt = parser.context();
        if (!m_ctxt) {
            m_error = u"XML ayrıştırıcısı başlatılamadı"_s;
            return;
        }
        parser.parse(body);
        flushText();
        const bool wellFormed = parser.wellFormed();
        if (m_error.isEmpty() && !wellFormed)
            m_error = u"XML hatası"_s;
        // An answer that stops with elements still open (a broken connection, a cut-off body) says so
        // plainly.
        if (!m_rootClosed && m_errorAtEnd)
            m_error = u"yanıt yarıda kesilmiş"_s;
        m_ctxt = nullptr;
        m_parser = nullptr;
    }

    std::vector<Token> m_tokens;
    QByteArray m_text;
    QList<QString> m_names;
    QHash<const void *, quint32> m_index;
    std::pair<const void *, quint32> m_recent[64] = {};
    std::vector<qsizetype> m_open;
    SaxParser *m_parser = nullptr;
    xmlParserCtxtPtr m_ctxt = nullptr;
    qsizetype m_pending = -1;
    bool m_pendingBlank = true;
    QString m_error;
    int m_errorLine = 0;
    int m_errorColumn = 0;
    int m_errorCode = 0;
    bool m_errorAtEnd = false;
    int m_depth = 0;
    bool m_rootClosed = false;
};

// Walks one answer's tokens. Keeps the first problem with its place in the text.
class SoapIn {
public:
    explicit SoapIn(QByteArrayView body) : m_tokens(body)
    {
        if (m_tokens.failed()) {
            m_error = m_tokens.error();
            m_line = m_tokens.errorLine();
            m_column = m_tokens.errorColumn();
        }
    }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    bool fail(const QString &reason)
    {
        if (m_error.isEmpty()) {
            m_error = reason;
            m_line = current().line;
            m_column = 0;
        }
        return false;
    }
    QString where() const
    {
        return m_column > 0 ? u"satır %1, sütun %2"_s.arg(m_line).arg(m_column) : u"satır %1"_s.arg(m_line);
    }

    // The current element's local name and namespace.
    QStringView name() const { return m_tokens.name(current().name); }
    QStringView namespaceUri() const { return m_tokens.name(current().ns); }
    bool isNil() const { return current().nil; }
    bool inService() const { return namespaceUri() == ServiceNamespace; }

    // Advances to the next child element of the current element. False at the current element's end
    // (the walk then stands on that end) and on errors.
    bool nextChild()
    {
        if (failed())
            return false;
        const std::vector<Token> &t = m_tokens.tokens();
        while (m_pos + 1 < qsizetype(t.size())) {
            const Token &token = t[size_t(++m_pos)];
            if (token.kind == Token::Start)
                return true;
            if (token.kind == Token::End)
                return false;
            if (!token.blank)
                return fail(u"öğeler arasında beklenmeyen metin"_s);
        }
        m_pos = qsizetype(t.size());
        return false;
    }

    // Reads on to the end; the parser has already seen all of it.
    bool finish() { return !failed(); }

    // Moves to the end of the current element.
    bool skip()
    {
        const std::vector<Token> &t = m_tokens.tokens();
        int depth = 0;
        while (m_pos < qsizetype(t.size())) {
            const Token &token = t[size_t(m_pos)];
            if (token.kind == Token::Start)
                ++depth;
            else if (token.kind == Token::End && --depth == 0)
                return true;
            ++m_pos;
        }
        return fail(u"yanıt yarıda kesilmiş"_s);
    }

    // The text of the current element; the walk ends on its end.
    bool text(QString &out)
    {
        if (isNil()) {
            out.clear();
            return skip();
        }
        const std::vector<Token> &t = m_tokens.tokens();
        out.clear();
        while (m_pos + 1 < qsizetype(t.size())) {
            const Token &token = t[size_t(++m_pos)];
            if (token.kind == Token::End)
                return true;
            if (token.kind == Token::Start)
                return fail(u"metin beklenen yerde \"%1\" öğesi var"_s.arg(name().toString()));
            if (out.isEmpty())
                out = m_tokens.text(token);
            else
                out += m_tokens.text(token);
        }
        return fail(u"yanıt yarıda kesilmiş"_s);
    }

private:
    const Token &current() const
    {
        static const Token none;
        const std::vector<Token> &t = m_tokens.tokens();
        return m_pos >= 0 && m_pos < qsizetype(t.size()) ? t[size_t(m_pos)] : none;
    }

    Tokens m_tokens;
    qsizetype m_pos = -1;
    QString m_error;
    qint64 m_line = 0;
    qint64 m_column = 0;
};

template<typename T> Result<T> decode(Operation op, QByteArrayView body)
{
    if (body.trimmed().isEmpty())
        return makeError(ErrorKind::Network,
                         u"Entegratör servisinin yanıtı okunamadı (%1): yanıt boş"_s.arg(operationName(op)),
                         u"yanıt boş"_s);
    T value{};
    std::optional<Error> error;
    if constexpr (std::is_same_v<T, QString>)
        error = readAnswer(op, body, nullptr, nullptr, &value);
    else
        error = readAnswer(op, body, &recordType<T>(), &value, nullptr);
    if (error)
        return std::move(*error);
    return value;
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
    SoapIn in(body);
    if (!in.nextChild() || in.name() != u"Envelope" || in.namespaceUri() != SoapEnvelopeNamespace)
        return false;
    while (in.nextChild()) {
        if (in.name() == u"Header") {
            if (!in.skip())
                return false;
            continue;
        }
        if (in.name() != u"Body")
            return false;
        return in.nextChild() && in.name() == u"Fault" && in.namespaceUri() == SoapEnvelopeNamespace;
    }
    return false;
}

Result<SoapRequest> SoapCodec::decodeRequest(QByteArrayView body)
{
    const auto bad = [](const QString &reason) {
        return makeError(ErrorKind::Input, u"İstek okunamadı: %1"_s.arg(reason), reason);
    };
    SoapIn in(body);
    if (in.failed())
        return bad(in.error());
    SoapIn &x = in;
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

bool fullAnswersWanted = false;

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

    // In an answer, a text without a value is left out, as the service leaves out a string it does not
    // have; a request carries every parameter.
    void omitEmptyTexts(bool omit) { m_omitEmpty = omit; }
    void text(const QString &name, const QString &value)
    {
        if (!value.isEmpty() || !m_omitEmpty)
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
    bool m_omitEmpty = false;
};

// One record as its table lists it.
void writeRecord(SoapOut &o, const RecordType &type, const void *record)
{
    for (const FieldSpec &f : type.fields) {
        switch (f.kind) {
        case FieldKind::Text:
            o.text(QString(f.element), f.of<QString>(record));
            break;
        case FieldKind::Integer:
            o.integer(QString(f.element), f.of<int>(record));
            break;
        case FieldKind::Boolean:
            o.boolean(QString(f.element), f.of<bool>(record));
            break;
        case FieldKind::DateTime:
            o.dateTime(QString(f.element), f.of<QDateTime>(record));
            break;
        case FieldKind::Decimal:
            o.decimal(QString(f.element), f.of<QString>(record));
            break;
        case FieldKind::Bytes:
            o.bytes(QString(f.element), f.of<QByteArray>(record));
            break;
        case FieldKind::Result:
            o.text(QString(f.element), toString(f.of<ResultCode>(record)));
            break;
        case FieldKind::Direction:
            o.text(QString(f.element), toString(f.of<Direction>(record)));
            break;
        case FieldKind::List: {
            const void *list = f.member(const_cast<void *>(record));
            const RecordType &item = f.itemType();
            const QString itemName(f.item);
            o.start(QString(f.element));
            for (qsizetype i = 0, n = f.count(list); i < n; ++i) {
                o.start(itemName);
                writeRecord(o, item, f.at(list, i));
                o.end();
            }
            o.end();
            break;
        }
        }
    }
}

template<typename F> QByteArray response(Operation op, F &&body)
{
    SoapOut o;
    o.omitEmptyTexts(!fullAnswersWanted);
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
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<EInvoiceCustomerListResult>(), &r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const EnvelopeStateResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<EnvelopeStateResult>(), &r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const EArchiveStateResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<EArchiveStateResult>(), &r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const InvoiceInfoResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<InvoiceInfoResult>(), &r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const InvoicePackResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<InvoicePackResult>(), &r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const ResponseResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<ResponseResult>(), &r); });
}

QByteArray SoapCodec::encodeResponse(Operation op, const SendEMailResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<SendEMailResult>(), &r); });
}

void SoapCodec::setFullAnswers(bool full)
{
    fullAnswersWanted = full;
}

bool SoapCodec::fullAnswers()
{
    return fullAnswersWanted;
}

QByteArray SoapCodec::encodeFault(const SoapFault &fault)
{
    SoapOut o;
    o.rawFault(fault);
    return o.finish();
}

} // namespace efatura::integrator
