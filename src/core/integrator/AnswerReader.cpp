#include "AnswerReader.h"

#include "SaxParser.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

namespace {

// Base64 text as XML carries it: line breaks and blanks may sit between the characters.
std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (static_cast<unsigned char>(c) > 0x7f)
            return std::nullopt;
        compact.append(c);
    }
    if (compact.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

bool blank(const char *c, int length)
{
    for (int i = 0; i < length; ++i)
        if (c[i] != ' ' && c[i] != '\n' && c[i] != '\r' && c[i] != '\t')
            return false;
    return true;
}

QString shortened(const QString &t)
{
    return t.size() > 40 ? t.left(40) + u"…"_s : t;
}

const char *chars(const xmlChar *s)
{
    return reinterpret_cast<const char *>(s);
}

// What an open element is to the reader.
enum class Frame : quint8 {
    Envelope, // children: an optional Header, then Body
    Body,     // the response element or a fault
    Response, // the Result element among others
    Record,   // a result record: its fields
    List,     // a list wrapper: its items
    Text,     // a simple value
    Fault,    // faultcode, faultstring, detail
    Detail,   // anything, searched for ErrorCode
};

// Where the text of a simple value goes.
enum class Target : quint8 { Field, Ticket, FaultCode, FaultString, DetailErrorCode };

struct Level {
    Frame frame;
    Target target = Target::Field;
    bool nil = false;
    const RecordType *type = nullptr; // Record: the record's table
    const FieldSpec *field = nullptr; // Text (Field), List: the field
    void *object = nullptr;           // Record: the record; Text, List: the record holding the field
};

class AnswerReader {
public:
    AnswerReader(Operation op, const RecordType *type, void *record, QString *text)
        : m_op(op), m_type(type), m_record(record), m_ticket(text),
          m_responseName((operationName(op) + u"Response"_s).toUtf8()),
          m_resultName((operationName(op) + u"Result"_s).toUtf8())
    {
    }

    std::optional<Error> read(QByteArrayView body, QDeadlineTimer deadline)
    {
        m_bodySize = body.size();
        parse(body, deadline);
        if (!m_xmlError.isEmpty())
            return malformed(m_xmlError, where(m_xmlLine, m_xmlColumn));
        if (!m_error.isEmpty())
            return malformed(m_error, m_errorPlaced ? where(m_errorLine, 0) : QString());
        if (m_fault)
            return m_fault;
        if (!m_rootSeen)
            return malformed(u"XML belgesi değil"_s, QString());
        if (!m_ticket) {
            if (!m_resultSeen)
                return malformed(u"\"%1\" öğesi yok"_s.arg(QString::fromUtf8(m_resultName)), QString());
            if (!m_topServiceResult)
                return malformed(u"\"ServiceResult\" öğesi yok"_s, QString());
        }
        return std::nullopt;
    }

private:
    Error malformed(const QString &reason, const QString &place) const
    {
        // The detail adds only the place: the full text names the reason once.
        return makeError(
            ErrorKind::Network,
            u"Entegratör servisinin yanıtı okunamadı (%1): %2"_s.arg(operationName(m_op), reason),
            place.isEmpty() ? reason : place);
    }

    static QString where(qint64 line, qint64 column)
    {
        return column > 0 ? u"satır %1, sütun %2"_s.arg(line).arg(column) : u"satır %1"_s.arg(line);
    }

    int line() const { return m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0; }

    // The first problem of the answer's content; the rest of the answer is still parsed, so that XML that
    // is not well-formed or stops short is reported as such.
    void fail(const QString &reason, bool placed = true)
    {
        if (m_error.isEmpty()) {
            m_error = reason;
            m_errorPlaced = placed;
            m_errorLine = line();
        }
        m_done = true;
        m_skip = 0;
    }

    bool isNs(const xmlChar *uri, const xmlChar *&known, const char *expected)
    {
        if (!uri)
            return false;
        if (uri == known)
            return true;
        if (std::strcmp(chars(uri), expected) != 0)
            return false;
        known = uri;
        return true;
    }
    bool inService(const xmlChar *uri) { return isNs(uri, m_serviceUri, ServiceNs); }
    bool inEnvelope(const xmlChar *uri) { return isNs(uri, m_envelopeUri, EnvelopeNs); }

    // The field of a record's element. libxml2 keeps one copy of each name, so the name's address and
    // the record's table find it again without comparing texts: an open table of the pairs seen, each
    // kept once. When its places near a pair are taken (an answer full of unknown names), the record's
    // table is asked directly.
    const FieldSpec *lookup(const RecordType *type, const xmlChar *name)
    {
        const quint64 key =
            quint64(reinterpret_cast<quintptr>(name)) ^ (quint64(reinterpret_cast<quintptr>(type)) << 1);
        size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 32);
        for (int probe = 0; probe < 8; ++probe, ++slot) {
            Known &k = m_fields[slot % m_fields.size()];
            if (k.name == name && k.type == type)
                return k.field;
            if (!k.name) {
                k = {name, type, type->find(QLatin1StringView(chars(name)))};
                return k.field;
            }
        }
        return type->find(QLatin1StringView(chars(name)));
    }

    static bool nilAttribute(int count, const xmlChar **attributes)
    {
        if (count == 0)
            return false;
        // Attributes come in fives: local name, prefix, namespace, value start, value end.
        bool nil = false;
        for (int i = 0; i < count; ++i) {
            const xmlChar **a = attributes + 5 * i;
            if (!a[2] || std::strcmp(chars(a[0]), "nil") != 0 || std::strcmp(chars(a[2]), XsiNs) != 0)
                continue;
            const QByteArrayView value = QByteArrayView(chars(a[3]), a[4] - a[3]).trimmed();
            nil = value == "true" || value == "1";
        }
        return nil;
    }

    // The open elements the reader follows. Records do not nest without end, so only a fault's detail can
    // go deeper than this; what lies deeper there is not looked into.
    bool full() const { return m_top == int(m_stack.size()); }
    void push(const Level &level) { m_stack[size_t(m_top++)] = level; }
    Level &top() { return m_stack[size_t(m_top - 1)]; }

    // A list of the result grows to its full length at once: when its second entry starts, the first's
    // length in the answer tells how many the rest of the answer holds, about. Growing step by step
    // would copy the entries read so far again and again, and leave up to half the room unused. An
    // answer whose first entry is unusually short is not trusted beyond one entry per 256 bytes; the
    // list then grows the usual way past that.
    void sizeList(const FieldSpec *f, void *list)
    {
        const qsizetype count = f->count(list);
        if (count > 1)
            return;
        const qint64 at = m_ctxt ? qint64(xmlByteConsumed(m_ctxt)) : -1;
        if (count == 0) {
            m_firstEntryAt = at;
            return;
        }
        const qint64 entry = at - m_firstEntryAt;
        const qint64 left = m_bodySize - at;
        if (m_firstEntryAt < 0 || at < 0 || entry <= 0 || left <= 0)
            return;
        const qint64 more = std::min(left / entry, left / 256) + 1;
        if (more >= 64)
            f->reserve(list, qsizetype(count + more + more / 32));
    }

    void startText(Target target, bool nil, const FieldSpec *field = nullptr, void *object = nullptr)
    {
        m_text.clear();
        push({Frame::Text, target, nil, nullptr, field, object});
    }

    void start(const xmlChar *name, const xmlChar *uri, int attributeCount, const xmlChar **attributes)
    {
        if (m_done)
            return;
        if (m_skip > 0) {
            ++m_skip;
            return;
        }
        if (m_top == 0) {
            if (m_rootSeen) // after the envelope: the parser reports it
                return;
            m_rootSeen = true;
            if (std::strcmp(chars(name), "Envelope") != 0)
                return fail(u"SOAP zarfı değil (kök öğe \"%1\")"_s.arg(QString::fromUtf8(chars(name))),
                            false);
            if (!inEnvelope(uri))
                return fail(
                    u"SOAP 1.1 zarfı değil (ad alanı \"%1\")"_s.arg(QString::fromUtf8(uri ? chars(uri) : "")),
                    false);
            return push({Frame::Envelope});
        }
        const Level &top = this->top();
        switch (top.frame) {
        case Frame::Envelope:
            if (inEnvelope(uri) && std::strcmp(chars(name), "Header") == 0) {
                m_skip = 1;
                return;
            }
            if (inEnvelope(uri) && std::strcmp(chars(name), "Body") == 0)
                return push({Frame::Body});
            return fail(u"zarfta beklenmeyen öğe \"%1\""_s.arg(QString::fromUtf8(chars(name))), false);
        case Frame::Body:
            if (inEnvelope(uri) && std::strcmp(chars(name), "Fault") == 0) {
                m_faultSeen = true;
                return push({Frame::Fault});
            }
            if (m_responseName == chars(name)) {
                if (!inService(uri))
                    return fail(u"yanıt öğesi yanlış ad alanında (\"%1\")"_s.arg(
                                    QString::fromUtf8(uri ? chars(uri) : "")),
                                false);
                m_responseSeen = true;
                return push({Frame::Response});
            }
            return fail(u"beklenen \"%1\" yerine \"%2\" geldi"_s.arg(QString::fromUtf8(m_responseName),
                                                                     QString::fromUtf8(chars(name))),
                        false);
        case Frame::Response: {
            if (m_resultSeen || m_resultName != chars(name) || !inService(uri)) {
                m_skip = 1;
                return;
            }
            m_resultSeen = true;
            const bool nil = nilAttribute(attributeCount, attributes);
            if (m_ticket)
                return startText(Target::Ticket, nil);
            if (nil)
                return fail(u"\"%1\" boş (nil)"_s.arg(QString::fromUtf8(m_resultName)), false);
            ++m_recordDepth;
            return push({Frame::Record, Target::Field, false, m_type, nullptr, m_record});
        }
        case Frame::Record: {
            const FieldSpec *f = inService(uri) ? lookup(top.type, name) : nullptr;
            if (!f) {
                m_skip = 1;
                return;
            }
            const bool nil = nilAttribute(attributeCount, attributes);
            void *object = top.object;
            if (f->kind != FieldKind::List)
                return startText(Target::Field, nil, f, object);
            // A list element names the whole list: a second one replaces what the first gave.
            void *list = f->member(object);
            f->clear(list);
            if (nil) {
                m_skip = 1;
                return;
            }
            return push({Frame::List, Target::Field, false, nullptr, f, list});
        }
        case Frame::List: {
            const FieldSpec *f = top.field;
            if (!inService(uri) || f->item != QLatin1StringView(chars(name)) ||
                nilAttribute(attributeCount, attributes)) {
                m_skip = 1;
                return;
            }
            if (m_recordDepth == 1)
                sizeList(f, top.object);
            void *item = f->append(top.object);
            ++m_recordDepth;
            return push({Frame::Record, Target::Field, false, &f->itemType(), nullptr, item});
        }
        case Frame::Text:
            if (top.nil) {
                m_skip = 1;
                return;
            }
            return fail(u"metin beklenen yerde \"%1\" öğesi var"_s.arg(QString::fromUtf8(chars(name))));
        case Frame::Fault:
            if (std::strcmp(chars(name), "faultcode") == 0)
                return startText(Target::FaultCode, nilAttribute(attributeCount, attributes));
            if (std::strcmp(chars(name), "faultstring") == 0)
                return startText(Target::FaultString, nilAttribute(attributeCount, attributes));
            if (std::strcmp(chars(name), "detail") == 0)
                return push({Frame::Detail});
            m_skip = 1;
            return;
        case Frame::Detail:
            if (full()) {
                m_skip = 1;
                return;
            }
            // A numeric ErrorCode anywhere inside the detail.
            if (std::strcmp(chars(name), "ErrorCode") == 0)
                return startText(Target::DetailErrorCode, nilAttribute(attributeCount, attributes));
            return push({Frame::Detail});
        }
    }

    void end()
    {
        if (m_done)
            return;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (m_top == 0)
            return;
        const Level &top = m_stack[size_t(--m_top)];
        if (top.frame == Frame::Text && top.target == Target::Field)
            return finishField(top);
        switch (top.frame) {
        case Frame::Envelope:
            if (!m_bodySeen)
                fail(u"SOAP gövdesi (Body) yok"_s, false);
            m_done = true;
            return;
        case Frame::Body:
            m_bodySeen = true;
            if (!m_responseSeen && !m_faultSeen)
                fail(u"\"%1\" öğesi yok"_s.arg(QString::fromUtf8(m_responseName)), false);
            m_done = true;
            return;
        case Frame::Response:
            // What follows the response is not read.
            m_done = true;
            return;
        case Frame::Record:
            --m_recordDepth;
            return;
        case Frame::List:
        case Frame::Detail:
            return;
        case Frame::Fault:
            finishFault();
            m_done = true;
            return;
        case Frame::Text:
            finishText(top);
            return;
        }
    }

    void characters(const char *c, int length)
    {
        if (m_done || m_skip > 0 || m_top == 0)
            return;
        const Level &top = this->top();
        if (top.frame == Frame::Text) {
            if (!top.nil)
                m_text.append(c, length);
            return;
        }
        if (!blank(c, length))
            fail(u"öğeler arasında beklenmeyen metin"_s);
    }

    void finishFault()
    {
        QString string = m_faultString.trimmed();
        if (string.isEmpty())
            string = m_faultCode.isEmpty() ? u"(açıklamasız hata)"_s : m_faultCode;
        m_fault = makeError(ErrorKind::Service,
                            u"Entegratör servisi hata bildirdi (%1): %2"_s.arg(operationName(m_op), string),
                            string, m_faultErrorCode);
    }

    // The last value read for a field of a list entry: lists repeat the same texts and days many times,
    // and a repeated value is then shared rather than read and stored again. A field whose values hardly
    // ever repeat (numbers, identifiers) is soon no longer compared.
    struct Recent {
        const FieldSpec *field = nullptr;
        std::string bytes;
        QString text;
        QDateTime dateTime;
        int tries = 0;
        int hits = 0;
    };

    Recent *recent(const FieldSpec *field)
    {
        if (m_recordDepth < 2)
            return nullptr;
        Recent &r = m_recent[(reinterpret_cast<quintptr>(field) / sizeof(FieldSpec)) % m_recent.size()];
        if (r.field != field) {
            r = Recent{};
            r.field = field;
        } else if (r.tries >= 32 && r.hits * 8 < r.tries) {
            return nullptr;
        }
        return &r;
    }
    bool repeated(Recent *r)
    {
        if (!r)
            return false;
        ++r->tries;
        if (r->bytes != m_text)
            return false;
        ++r->hits;
        return true;
    }
    void remember(Recent *r)
    {
        if (r)
            r->bytes.assign(m_text);
    }

    QString text() const { return QString::fromUtf8(m_text.data(), qsizetype(m_text.size())); }

    // The value for the readers of numbers, dates and names: as it came when it is plain ASCII, as it
    // nearly always is, and as UTF-16 otherwise. `read` takes either view.
    template<typename F> auto withValue(F &&read) const
    {
        bool ascii = true;
        for (const char c : m_text)
            ascii &= static_cast<unsigned char>(c) < 0x80;
        if (ascii)
            return read(QLatin1StringView(m_text.data(), qsizetype(m_text.size())));
        const QString t = text();
        return read(QStringView(t));
    }

    QString fieldName(const Level &l) const { return QString(l.field->element); }

    void finishText(const Level &l)
    {
        switch (l.target) {
        case Target::Ticket:
            *m_ticket = text();
            return;
        case Target::FaultCode:
            m_faultCode = text();
            return;
        case Target::FaultString:
            m_faultString = text();
            return;
        case Target::DetailErrorCode:
            m_faultErrorCode = wire::parseInteger(text()).value_or(m_faultErrorCode);
            return;
        case Target::Field:
            return finishField(l);
        }
    }

    void finishField(const Level &l)
    {
        const FieldSpec *f = l.field;
        void *object = l.object;
        switch (f->kind) {
        case FieldKind::Text: {
            Recent *r = recent(f);
            if (repeated(r)) {
                f->of<QString>(object) = QString(r->text); // copy and move: both inline
                return;
            }
            QString value = text();
            if (r) {
                remember(r);
                r->text = value;
            }
            f->of<QString>(object) = std::move(value);
            return;
        }
        case FieldKind::Integer: {
            if (m_text.empty()) {
                f->of<int>(object) = 0;
                return;
            }
            const auto v = withValue([](auto t) { return wire::parseInteger(t); });
            if (!v)
                return fail(u"'%1' öğesinde geçersiz tamsayı: \"%2\""_s.arg(fieldName(l), shortened(text())));
            f->of<int>(object) = *v;
            return;
        }
        case FieldKind::Boolean: {
            if (m_text.empty()) {
                f->of<bool>(object) = false;
                return;
            }
            const auto v = withValue([](auto t) { return wire::parseBoolean(t); });
            if (!v)
                return fail(
                    u"'%1' öğesinde geçersiz mantıksal değer: \"%2\""_s.arg(fieldName(l), shortened(text())));
            f->of<bool>(object) = *v;
            return;
        }
        case FieldKind::DateTime: {
            if (m_text.empty()) {
                f->of<QDateTime>(object) = QDateTime();
                return;
            }
            Recent *r = recent(f);
            if (repeated(r)) {
                f->of<QDateTime>(object) = r->dateTime;
                return;
            }
            const auto v = withValue([](auto t) { return wire::parseDateTime(t); });
            if (!v)
                return fail(
                    u"'%1' öğesinde geçersiz tarih-saat: \"%2\""_s.arg(fieldName(l), shortened(text())));
            if (r) {
                remember(r);
                r->dateTime = *v;
            }
            f->of<QDateTime>(object) = *v;
            return;
        }
        case FieldKind::Decimal: {
            Recent *r = recent(f);
            if (repeated(r)) {
                f->of<QString>(object) = QString(r->text); // copy and move: both inline
                return;
            }
            auto trimmed = withValue([](auto t) -> std::optional<QString> {
                const auto value = t.trimmed();
                if (!value.isEmpty() && !wire::isDecimal(value))
                    return std::nullopt;
                return value.toString();
            });
            if (!trimmed)
                return fail(
                    u"'%1' öğesinde geçersiz ondalık sayı: \"%2\""_s.arg(fieldName(l), shortened(text())));
            if (r) {
                remember(r);
                r->text = *trimmed;
            }
            f->of<QString>(object) = std::move(*trimmed);
            return;
        }
        case FieldKind::Bytes: {
            auto v = decodeBase64(QByteArrayView(m_text.data(), qsizetype(m_text.size())));
            if (!v)
                return fail(u"'%1' öğesinde geçersiz Base64 verisi"_s.arg(fieldName(l)));
            f->of<QByteArray>(object) = std::move(*v);
            return;
        }
        case FieldKind::Result: {
            const auto v = withValue([](auto t) { return resultCodeFromName(t.trimmed()); });
            if (!v)
                return fail(u"'ServiceResult' öğesinde bilinmeyen değer: \"%1\""_s.arg(shortened(text())));
            f->of<ResultCode>(object) = *v;
            if (m_recordDepth == 1)
                m_topServiceResult = true;
            return;
        }
        case FieldKind::Direction: {
            const auto v = withValue([](auto t) { return directionFromName(t.trimmed()); });
            if (!v)
                return fail(u"'%1' öğesinde bilinmeyen değer: \"%2\""_s.arg(fieldName(l), shortened(text())));
            f->of<Direction>(object) = *v;
            return;
        }
        case FieldKind::List:
            return;
        }
    }

    // ---- libxml2's side ----

    static AnswerReader *self(void *ctx) { return static_cast<AnswerReader *>(ctx); }

    static void onStart(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *uri, int,
                        const xmlChar **, int attributeCount, int, const xmlChar **attributes)
    {
        AnswerReader *me = self(ctx);
        ++me->m_depth;
        // The way nearly every element of a list goes: a simple field of a record, in the service's
        // namespace and without attributes. Anything else takes the general way.
        if (me->m_top > 0 && !me->m_done && me->m_skip == 0 && attributeCount == 0 && uri &&
            uri == me->m_serviceUri) {
            const Level &top = me->top();
            if (top.frame == Frame::Record) {
                const FieldSpec *f = me->lookup(top.type, localname);
                if (f && f->kind != FieldKind::List)
                    return me->startText(Target::Field, false, f, top.object);
            }
        }
        me->start(localname, uri, attributeCount, attributes);
    }

    static void onEnd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        AnswerReader *me = self(ctx);
        if (--me->m_depth == 0)
            me->m_rootClosed = true;
        me->end();
    }

    static void onCharacters(void *ctx, const xmlChar *data, int length)
    {
        self(ctx)->characters(chars(data), length);
    }

    static void onDoctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        AnswerReader *me = self(ctx);
        if (me->m_xmlError.isEmpty()) {
            me->m_xmlError = u"DTD içeren yanıt kabul edilmez"_s;
            me->m_xmlLine = me->line();
        }
        me->m_done = true;
        xmlStopParser(me->m_ctxt);
    }

    static void onError(void *ctx, xmlErrorPtr e)
    {
        AnswerReader *me = self(ctx);
        if (!me->m_xmlError.isEmpty() || !e || e->level < XML_ERR_ERROR)
            return;
        me->m_xmlLine = e->line;
        me->m_xmlColumn = e->int2;
        me->m_errorAtEnd = me->m_parser && me->m_parser->atEnd();
        me->m_xmlError = u"XML hatası: %1"_s.arg(QString::fromUtf8(e->message ? e->message : "").trimmed());
    }

    void parse(QByteArrayView body, QDeadlineTimer deadline)
    {
        SaxParser parser({onStart, onEnd, onCharacters, onDoctype, onError}, this);
        m_parser = &parser;
        m_ctxt = parser.context();
        if (!m_ctxt) {
            m_xmlError = u"XML ayrıştırıcısı başlatılamadı"_s;
            return;
        }
        parser.parse(body, deadline);
        if (parser.stopped() != SaxParser::Stop::None) {
            // Whatever the parser made of the answer's sudden end, the limit is the reason.
            m_xmlError = parser.stopReason();
            m_xmlLine = line();
            m_xmlColumn = 0;
            m_errorAtEnd = false;
        }
        if (m_xmlError.isEmpty() && !parser.wellFormed())
            m_xmlError = u"XML hatası"_s;
        // An answer that stops with elements still open (a broken connection, a cut-off body) says so
        // plainly.
        if (!m_rootClosed && m_errorAtEnd)
            m_xmlError = u"yanıt yarıda kesilmiş"_s;
        m_ctxt = nullptr;
        m_parser = nullptr;
    }

    struct Known {
        const xmlChar *name = nullptr;
        const RecordType *type = nullptr;
        const FieldSpec *field = nullptr;
    };

    const Operation m_op;
    const RecordType *const m_type;
    void *const m_record;
    QString *const m_ticket;
    const QByteArray m_responseName;
    const QByteArray m_resultName;

    SaxParser *m_parser = nullptr;
    xmlParserCtxtPtr m_ctxt = nullptr;
    qint64 m_bodySize = 0;
    qint64 m_firstEntryAt = -1; // where the first entry of the result's list being read started
    std::array<Level, 64> m_stack{};
    int m_top = 0;
    std::string m_text; // the simple value being read, as UTF-8
    std::array<Known, 256> m_fields{};
    std::array<Recent, 64> m_recent{};
    const xmlChar *m_serviceUri = nullptr;
    const xmlChar *m_envelopeUri = nullptr;
    int m_skip = 0;        // depth inside an element that is not read
    int m_depth = 0;       // of the parser
    int m_recordDepth = 0; // 1: the Result record, 2: an entry of its lists, ...
    bool m_done = false;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    bool m_bodySeen = false;
    bool m_responseSeen = false;
    bool m_faultSeen = false;
    bool m_resultSeen = false;
    bool m_topServiceResult = false;

    QString m_error;
    bool m_errorPlaced = false;
    int m_errorLine = 0;
    QString m_xmlError;
    int m_xmlLine = 0;
    int m_xmlColumn = 0;
    bool m_errorAtEnd = false;

    QString m_faultCode;
    QString m_faultString;
    int m_faultErrorCode = 0;
    std::optional<Error> m_fault;
};

} // namespace

std::optional<Error> readAnswer(Operation op, QByteArrayView body, const RecordType *type, void *record,
                                QString *text, QDeadlineTimer deadline)
{
    AnswerReader reader(op, type, record, text);
    return reader.read(body, deadline);
}

} // namespace efatura::integrator
