/*
 * Wraps libxml2's SAX2 parser so that it pulls the answer through a read callback rather than
 * being pushed it. The constructor builds the handler from the reader's callbacks and creates one
 * context tied to this object. parse() points m_next and m_left at the body and runs
 * xmlParseDocument, which calls read() repeatedly until it gets 0. Before handing over each chunk,
 * read() checks the deadline and runs scan(), which tracks the markup across chunks and counts
 * attributes per element; either limit sets m_stop and ends the input there. Afterwards
 * stopReason(), atEnd() and wellFormed() report on the run.
 */
#include "SaxParser.h"

#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

namespace {
// Takes the place of libxml2's variadic warning and error printers, so unstructured messages go
// nowhere while structured errors still reach callbacks.error.
void ignore(void *, const char *, ...) {}
} // namespace

SaxParser::SaxParser(const SaxCallbacks &callbacks, void *owner)
{
    // A function-local static runs xmlInitParser once per process, however many parsers are built,
    // and its initialisation is thread-safe.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised);
    xmlSAXHandler sax{};
    // The SAX2 magic makes libxml2 call the namespace-aware startElementNs and endElementNs rather
    // than the SAX1 element callbacks.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = callbacks.start;
    sax.endElementNs = callbacks.end;
    sax.characters = callbacks.characters;
    sax.cdataBlock = callbacks.characters;
    // Both subsets go to one callback, so the reader sees a DTD wherever it is declared.
    sax.internalSubset = callbacks.doctype;
    sax.externalSubset = callbacks.doctype;
    sax.serror = callbacks.error;
    sax.warning = ignore;
    sax.error = ignore;
    sax.fatalError = ignore;
    // Nothing is read before parse() hands the answer over.
    m_ctxt = xmlCreateIOParserCtxt(&sax, owner, read, nullptr, this, XML_CHAR_ENCODING_NONE);
    // A null context leaves parse() doing nothing and atEnd() and wellFormed() returning false.
    // NONET forbids network fetches, HUGE lifts libxml2's size limits on single text nodes, and
    // NOCDATA delivers CDATA as plain text.
    if (m_ctxt)
        xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOCDATA);
}

SaxParser::~SaxParser()
{
    if (m_ctxt)
        xmlFreeParserCtxt(m_ctxt);
}

// libxml2's read callback: source is this parser, passed as the I/O context. It returns the number
// of bytes copied, and 0 reads as end of input.
int SaxParser::read(void *source, char *buffer, int length)
{
    auto *me = static_cast<SaxParser *>(source);
    // Once stopped, every later call returns 0, so the parser keeps seeing the end of input.
    if (me->m_stop != Stop::None)
        return 0;
    // A negative request is clamped to 0. With 10,000 bytes left and 4,000 asked for, n is 4,000;
    // with 1,500 left, it is 1,500.
    const int n = int(std::min<qsizetype>(me->m_left, std::max(length, 0)));
    // Checked before every few kilobytes the parser asks for: its work on each is bounded by their size.
    if (n > 0 && me->m_deadline.hasExpired()) {
        me->m_stop = Stop::Deadline;
        return 0;
    }
    // The scan runs before the copy, so an element over the limit is never handed to the parser.
    if (n > 0 && !me->scan(me->m_next, n)) {
        me->m_stop = Stop::Attributes;
        return 0;
    }
    if (n > 0) {
        std::memcpy(buffer, me->m_next, size_t(n));
        me->m_next += n;
        me->m_left -= n;
    }
    return n;
}

// The scan state (m_markup, m_run, m_quote, m_attributes) persists between calls, so a tag split
// across two chunks carries on where the last chunk left it.
bool SaxParser::scan(const char *bytes, qsizetype length)
{
    const char *p = bytes;
    const char *const end = bytes + length;
    while (p < end) {
        if (m_markup == Markup::Text) {
            // Most of an answer is text (a PDF in Base64 is all of it): passed over at memchr's pace.
            const void *open = std::memchr(p, '<', size_t(end - p));
            if (!open)
                return true;
            p = static_cast<const char *>(open) + 1;
            m_markup = Markup::Open;
            continue;
        }
        const char c = *p++;
        switch (m_markup) {
        case Markup::Text:
            break;
        case Markup::Open:
            // m_run and the attribute count start afresh for each markup.
            m_run = 0;
            m_attributes = 0;
            // "</a>" becomes Other and "<?xml" becomes Instruction. "<a" becomes Tag, having
            // consumed the name's first character.
            m_markup = c == '!'   ? Markup::Bang
                       : c == '?' ? Markup::Instruction
                       : c == '/' ? Markup::Other
                                  : Markup::Tag;
            break;
        case Markup::Tag:
            // Each opening quote counts one attribute, namespace declarations included. Inside the
            // value only the matching quote is looked for, so a '>' there does not end the tag.
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_markup = Markup::Value;
                // The 513th quoted value in one tag fails the scan.
                if (++m_attributes > MaxAttributes)
                    return false;
            } else if (c == '>') {
                m_markup = Markup::Text;
            }
            break;
        case Markup::Value:
            if (c == m_quote)
                m_markup = Markup::Tag;
            break;
        case Markup::Bang:
            // "<!--" opens a comment, "<![" a CDATA section; anything else (a DOCTYPE, which the readers
            // refuse) runs to its '>'.
            if (c == '-' && m_run == 0) {
                m_run = 1;
            } else if (c == '-' && m_run == 1) {
                m_run = 0;
                m_sectionEnd = '-';
                m_markup = Markup::Section;
            } else if (c == '[') {
                m_run = 0;
                m_sectionEnd = ']';
                m_markup = Markup::Section;
            } else {
                m_run = 0;
                m_markup = c == '>' ? Markup::Text : Markup::Other;
            }
            break;
        case Markup::Section:
            // m_run counts the end characters in a row, and '>' closes only after two of them:
            // "-->" or "]]>", and "--->" too. A lone "]>" resets the count.
            if (c == m_sectionEnd)
                ++m_run;
            else if (c == '>' && m_run >= 2)
                m_markup = Markup::Text;
            else
                m_run = 0;
            break;
        case Markup::Instruction:
            // m_run is 1 only right after a '?', so only "?>" ends an instruction.
            if (c == '>' && m_run > 0)
                m_markup = Markup::Text;
            else
                m_run = c == '?' ? 1 : 0;
            break;
        case Markup::Other:
            if (c == '>')
                m_markup = Markup::Text;
            break;
        }
    }
    return true;
}

void SaxParser::parse(QByteArrayView body, QDeadlineTimer deadline)
{
    if (!m_ctxt)
        return;
    m_next = body.data();
    m_left = body.size();
    m_total = body.size();
    m_deadline = deadline;
    // Runs synchronously and pulls the whole body through read(). m_total stays as it is for
    // stopReason().
    xmlParseDocument(m_ctxt);
}

QString SaxParser::stopReason() const
{
    switch (m_stop) {
    case Stop::None:
        break;
    case Stop::Deadline:
        // Bytes read are m_total - m_left: 100,000 in total with 60,000 left gives 40,000 of
        // 100,000.
        return u"yanıt, çağrının süre sınırı içinde okunamadı (%1 / %2 bayt okundu)"_s.arg(m_total - m_left)
            .arg(m_total);
    case Stop::Attributes:
        return u"yanıttaki bir öğede %1'den çok öznitelik var"_s.arg(MaxAttributes);
    }
    return QString();
}

bool SaxParser::atEnd() const
{
    // Bytes not yet handed over mean the parser cannot be at the end.
    if (!m_ctxt || m_left > 0)
        return false;
    const xmlParserInputPtr in = m_ctxt->input;
    // At a cut the parser stands on the last byte or just past it, whatever it was reading.
    return !in || !in->cur || !in->end || in->end - in->cur <= 1;
}

} // namespace efatura::integrator
