#include "SaxParser.h"

#include <algorithm>
#include <cstring>

namespace efatura::integrator {

namespace {
void ignore(void *, const char *, ...) {}
} // namespace

SaxParser::SaxParser(const SaxCallbacks &callbacks, void *owner)
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised);
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = callbacks.start;
    sax.endElementNs = callbacks.end;
    sax.characters = callbacks.characters;
    sax.cdataBlock = callbacks.characters;
    sax.internalSubset = callbacks.doctype;
    sax.externalSubset = callbacks.doctype;
    sax.serror = callbacks.error;
    sax.warning = ignore;
    sax.error = ignore;
    sax.fatalError = ignore;
    // Nothing is read before parse() hands the answer over.
    m_ctxt = xmlCreateIOParserCtxt(&sax, owner, read, nullptr, this, XML_CHAR_ENCODING_NONE);
    if (m_ctxt)
        xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOCDATA);
}

SaxParser::~SaxParser()
{
    if (m_ctxt)
        xmlFreeParserCtxt(m_ctxt);
}

int SaxParser::read(void *source, char *buffer, int length)
{
    auto *me = static_cast<SaxParser *>(source);
    const int n = int(std::min<qsizetype>(me->m_left, std::max(length, 0)));
    if (n > 0) {
        std::memcpy(buffer, me->m_next, size_t(n));
        me->m_next += n;
        me->m_left -= n;
    }
    return n;
}

void SaxParser::parse(QByteArrayView body)
{
    if (!m_ctxt)
        return;
    m_next = body.data();
    m_left = body.size();
    xmlParseDocument(m_ctxt);
}

bool SaxParser::atEnd() const
{
    if (!m_ctxt || m_left > 0)
        return false;
    const xmlParserInputPtr in = m_ctxt->input;
    // At a cut the parser stands on the last byte or just past it, whatever it was reading.
    return !in || !in->cur || !in->end || in->end - in->cur <= 1;
}

} // namespace efatura::integrator
