#include "SaxParser.h"

#include <algorithm>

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
    m_ctxt = xmlCreatePushParserCtxt(&sax, owner, nullptr, 0, nullptr);
    if (m_ctxt)
        xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOCDATA);
}

SaxParser::~SaxParser()
{
    if (m_ctxt)
        xmlFreeParserCtxt(m_ctxt);
}

void SaxParser::parse(QByteArrayView body, qsizetype piece, const QString &error, bool &terminating)
{
    if (!m_ctxt)
        return;
    // Pieces stay below libxml2's int lengths.
    piece = std::clamp<qsizetype>(piece, 1, qsizetype(1) << 30);
    const char *data = body.data();
    qsizetype left = body.size();
    while (left > 0 && error.isEmpty()) {
        const int n = int(std::min(left, piece));
        xmlParseChunk(m_ctxt, data, n, 0);
        left -= n;
        data += n;
    }
    terminating = true;
    if (error.isEmpty())
        xmlParseChunk(m_ctxt, nullptr, 0, 1);
}

} // namespace efatura::integrator
