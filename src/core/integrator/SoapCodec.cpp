#include "SoapCodec.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <array>
#include <cstring>
#include <functional>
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

// The workstation's offset from UTC at that local hour. Asking the C library for every value of a long
// list costs more than reading the whole list, and the offset only changes at whole hours.
int localOffset(const QDate &date, const QTime &time)
{
    static thread_local QHash<qint64, int> known;
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    const auto it = known.constFind(key);
    if (it != known.cend())
        return *it;
    if (known.size() > 20000)
        known.clear();
    const int offset = QDateTime(date, QTime(time.hour(), 0), Qt::LocalTime).offsetFromUtc();
    known.insert(key, offset);
    return offset;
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
        return QDateTime(date, time, Qt::OffsetFromUTC, localOffset(date, time));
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

// An element name against a literal, without measuring the literal at run time.
template<size_t N> inline bool is(QStringView name, const char16_t (&literal)[N])
{
    return name.size() == qsizetype(N - 1) && memcmp(name.utf16(), literal, (N - 1) * sizeof(char16_t)) == 0;
}

// The answer as a flat list of element and text tokens, read by libxml2's SAX2 parser: many times faster
// than QXmlStreamReader on long lists, and just as strict about well-formedness. Names and namespaces
// are interned, texts stay UTF-8 until a field is read.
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
        me->m_errorAtEnd = me->m_terminating;
        QString text = QString::fromUtf8(e->message ? e->message : "").trimmed();
        me->m_error = u"XML hatası: %1"_s.arg(text);
    }

    static void ignore(void *, const char *, ...) {}

    void parse(QByteArrayView body)
    {
        static const bool initialised = [] {
            xmlInitParser();
            return true;
        }();
        Q_UNUSED(initialised);
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = characters;
        sax.cdataBlock = characters;
        sax.internalSubset = doctype;
        sax.externalSubset = doctype;
        sax.serror = structuredError;
        sax.warning = ignore;
        sax.error = ignore;
        sax.fatalError = ignore;
        m_ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
        if (!m_ctxt) {
            m_error = u"XML ayrıştırıcısı başlatılamadı"_s;
            return;
        }
        // No network, no entity expansion beyond the five predefined ones, long texts (PDFs) allowed.
        xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOCDATA);
        // Everything first, then the end apart: an error that only the end brings out means the
        // answer stopped short. Pieces stay below libxml2's int lengths.
        const char *data = body.data();
        qsizetype left = body.size();
        while (left > 0 && m_error.isEmpty()) {
            const int piece = int(std::min<qsizetype>(left, 1 << 30));
            xmlParseChunk(m_ctxt, data, piece, 0);
            left -= piece;
            data += piece;
        }
        m_terminating = true;
        if (m_error.isEmpty())
            xmlParseChunk(m_ctxt, nullptr, 0, 1);
        flushText();
        const bool wellFormed = m_ctxt->wellFormed;
        if (m_error.isEmpty() && !wellFormed)
            m_error = u"XML hatası"_s;
        // An answer that stops with elements still open (a broken connection, a cut-off body) says so
        // plainly.
        if (!m_rootClosed && m_errorAtEnd)
            m_error = u"yanıt yarıda kesilmiş"_s;
        xmlFreeParserCtxt(m_ctxt);
        m_ctxt = nullptr;
    }

    std::vector<Token> m_tokens;
    QByteArray m_text;
    QList<QString> m_names;
    QHash<const void *, quint32> m_index;
    std::pair<const void *, quint32> m_recent[64] = {};
    std::vector<qsizetype> m_open;
    xmlParserCtxtPtr m_ctxt = nullptr;
    qsizetype m_pending = -1;
    bool m_pendingBlank = true;
    QString m_error;
    int m_errorLine = 0;
    int m_errorColumn = 0;
    int m_errorCode = 0;
    bool m_terminating = false;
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
            fail(u"'%1' öğesinde geçersiz tamsayı: \"%2\""_s.arg(name().toString(), shortened(t)));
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
            fail(u"'%1' öğesinde geçersiz mantıksal değer: \"%2\""_s.arg(name().toString(), shortened(t)));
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
            fail(u"'%1' öğesinde geçersiz tarih-saat: \"%2\""_s.arg(name().toString(), shortened(t)));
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
            fail(u"'%1' öğesinde geçersiz ondalık sayı: \"%2\""_s.arg(name().toString(), shortened(t)));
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
            fail(u"'%1' öğesinde geçersiz Base64 verisi"_s.arg(name().toString()));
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
            fail(u"'%1' öğesinde bilinmeyen değer: \"%2\""_s.arg(name().toString(), shortened(t)));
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
            const Field f = field(name());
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
            if (!inService() || name() != item || isNil()) {
                if (!skip())
                    return Field::Failed;
                continue;
            }
            if (!read(out.emplaceBack()))
                return Field::Failed;
        }
        return failed() ? Field::Failed : Field::Read;
    }

    bool topServiceResultSeen() const { return m_topServiceResult; }

private:
    static bool isEmptyNil(const QString &t) { return t.isEmpty(); }
    static QString shortened(const QString &t) { return t.size() > 40 ? t.left(40) + u"…"_s : t; }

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
    int m_depth = 0;
    bool m_topServiceResult = false;
};

Field answerField(SoapIn &in, QStringView n, ServiceAnswer &a)
{
    if (is(n, u"ServiceResult"))
        return in.readResultCode(a.ServiceResult);
    if (is(n, u"ServiceResultDescription"))
        return in.readText(a.ServiceResultDescription);
    if (is(n, u"ErrorCode"))
        return in.readInt(a.ErrorCode);
    return Field::Unknown;
}

bool readCustomer(SoapIn &in, EInvoiceCustomerResult &c)
{
    return in.object([&](QStringView n) {
        if (is(n, u"TaxIdOrPersonalId"))
            return in.readText(c.TaxIdOrPersonalId);
        if (is(n, u"Alias"))
            return in.readText(c.Alias);
        if (is(n, u"Type"))
            return in.readText(c.Type_);
        if (is(n, u"Name"))
            return in.readText(c.Name_);
        if (is(n, u"RegisterTime"))
            return in.readDateTime(c.RegisterTime);
        if (is(n, u"IsExist"))
            return in.readBool(c.IsExist);
        if (is(n, u"AliasCreateDate"))
            return in.readDateTime(c.AliasCreateDate);
        if (is(n, u"FirstCreationTime"))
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
        if (is(n, u"CustomerInfoList"))
            return in.list(r.CustomerInfoList, u"EInvoiceCustomerResult",
                           [&](EInvoiceCustomerResult &c) { return readCustomer(in, c); });
        if (is(n, u"CSVFile"))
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
        if (is(n, u"UUID"))
            return in.readText(s.UUID);
        if (is(n, u"InvoiceId"))
            return in.readText(s.InvoiceId);
        if (is(n, u"StatusDescription"))
            return in.readText(s.StatusDescription);
        if (is(n, u"StatusCode"))
            return in.readInt(s.StatusCode);
        if (is(n, u"ReferenceNo"))
            return in.readText(s.ReferenceNo);
        return Field::Unknown;
    });
}

Field envelopeField(SoapIn &in, QStringView n, EnvelopeStateResult &r)
{
    const Field f = answerField(in, n, r);
    if (f != Field::Unknown)
        return f;
    if (is(n, u"Invoices"))
        return in.list(r.Invoices, u"InvoiceStateResult",
                       [&](InvoiceStateResult &s) { return readInvoiceState(in, s); });
    if (is(n, u"InstanceIdentifier"))
        return in.readText(r.InstanceIdentifier);
    if (is(n, u"Source"))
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
        if (is(n, u"invoiceCount"))
            return in.readInt(r.invoiceCount);
        return Field::Unknown;
    });
}

bool readOption(SoapIn &in, InvoiceOption &o)
{
    return in.object([&](QStringView n) {
        if (is(n, u"index"))
            return in.readInt(o.index_);
        if (is(n, u"Key"))
            return in.readText(o.Key);
        if (is(n, u"Value"))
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
            if (is(n, u"UUID"))
                return in.readText(r.UUID);
            break;
        case 7:
            if (is(n, u"Options"))
                return in.list(r.Options, u"InvoiceOption",
                               [&](InvoiceOption &o) { return readOption(in, o); });
            break;
        case 8:
            if (is(n, u"BranchNo"))
                return in.readText(r.BranchNo);
            break;
        case 9:
            if (is(n, u"InvoiceId"))
                return in.readText(r.InvoiceId);
            if (is(n, u"ErrorCode"))
                return in.readInt(r.ErrorCode);
            if (is(n, u"Issuedate"))
                return in.readDateTime(r.Issuedate);
            if (is(n, u"Issuetime"))
                return in.readDateTime(r.Issuetime);
            if (is(n, u"Partyname"))
                return in.readText(r.Partyname);
            if (is(n, u"Profileid"))
                return in.readText(r.Profileid);
            if (is(n, u"Direction"))
                return in.readDirection(r.Direction);
            break;
        case 10:
            if (is(n, u"StatusCode"))
                return in.readInt(r.StatusCode);
            if (is(n, u"Createdate"))
                return in.readDateTime(r.Createdate);
            if (is(n, u"BranchName"))
                return in.readText(r.BranchName);
            break;
        case 11:
            if (is(n, u"ReturnValue"))
                return in.readBytes(r.ReturnValue);
            if (is(n, u"Sendertaxid"))
                return in.readText(r.Sendertaxid);
            if (is(n, u"SendingType"))
                return in.readInt(r.SendingType);
            if (is(n, u"ReferenceNo"))
                return in.readText(r.ReferenceNo);
            break;
        case 12:
            if (is(n, u"PaymentMeans"))
                return in.readInt(r.PaymentMeans);
            break;
        case 13:
            if (is(n, u"ServiceResult"))
                return in.readResultCode(r.ServiceResult);
            if (is(n, u"Receivertaxid"))
                return in.readText(r.Receivertaxid);
            if (is(n, u"Payableamount"))
                return in.readText(r.Payableamount);
            break;
        case 14:
            if (is(n, u"TaxTotalAmount"))
                return in.readDecimal(r.TaxTotalAmount);
            if (is(n, u"PaymentDueDate"))
                return in.readDateTime(r.PaymentDueDate);
            break;
        case 15:
            if (is(n, u"Invoicetypecode"))
                return in.readText(r.Invoicetypecode);
            break;
        case 16:
            if (is(n, u"DocumentCurrency"))
                return in.readText(r.DocumentCurrency);
            if (is(n, u"OrderReferenceNo"))
                return in.readText(r.OrderReferenceNo);
            break;
        case 17:
            if (is(n, u"StatusDescription"))
                return in.readText(r.StatusDescription);
            if (is(n, u"SenderPostBoxName"))
                return in.readText(r.SenderPostBoxName);
            if (is(n, u"ChargeTotalAmount"))
                return in.readDecimal(r.ChargeTotalAmount);
            break;
        case 19:
            if (is(n, u"ReceiverPostBoxName"))
                return in.readText(r.ReceiverPostBoxName);
            break;
        case 20:
            if (is(n, u"AllowanceTotalAmount"))
                return in.readDecimal(r.AllowanceTotalAmount);
            break;
        case 24:
            if (is(n, u"ServiceResultDescription"))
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
        if (is(n, u"Invoices"))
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
        if (is(n, u"AcceptOrRejectInvoice"))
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
        if (is(n, u"UUID"))
            return in.readText(r.UUID);
        if (is(n, u"Direction"))
            return in.readDirection(r.Direction);
        if (is(n, u"Sender"))
            return in.readText(r.Sender);
        if (is(n, u"Receiver"))
            return in.readText(r.Receiver);
        if (is(n, u"PdfAsBinary"))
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
        const QStringView n = in.name();
        if (is(n, u"faultcode")) {
            if (!in.text(code))
                break;
        } else if (is(n, u"faultstring")) {
            if (!in.text(string))
                break;
        } else if (is(n, u"detail")) {
            // A numeric ErrorCode anywhere inside the detail.
            const std::function<bool()> walk = [&] {
                while (in.nextChild()) {
                    if (in.name() == u"ErrorCode") {
                        QString value;
                        if (!in.text(value))
                            return false;
                        errorCode = wire::parseInteger(value).value_or(errorCode);
                    } else if (!walk()) {
                        return false;
                    }
                }
                return !in.failed();
            };
            if (!walk())
                break;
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
    if (in.failed())
        return malformed(op, in);
    SoapIn &x = in;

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
    bool m_omitEmpty = false;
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
