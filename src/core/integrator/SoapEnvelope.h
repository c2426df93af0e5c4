#pragma once

// The pieces of the SOAP envelope that both ends of the wire use: a strict token reader for a whole
// envelope (SoapIn) and the envelope writer (SoapOut). The client's codec (SoapCodec) and the sandbox's
// service side (tools/soap-service) build on them; nothing here is part of the codec's interface.

#include "SaxParser.h"
#include "SoapNamespaces.h"
#include "WireValues.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <array>
#include <cstring>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace efatura::integrator {

using namespace Qt::Literals::StringLiterals;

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
        if (parser.stopped() != SaxParser::Stop::None) {
            m_error = parser.stopReason();
            m_errorLine = xmlSAX2GetLineNumber(m_ctxt);
            m_errorColumn = 0;
            m_errorAtEnd = false;
        }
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

inline bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

inline bool xmlText(const QString &text)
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
inline QString xmlSafe(const QString &text)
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
        } else if (!c.isSurrogate() && isXmlChar(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

inline const QByteArray &xmlDeclaration()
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
    // The writer itself, for what the calls above do not cover (a fault).
    QXmlStreamWriter &xml() { return m_xml; }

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

} // namespace efatura::integrator
