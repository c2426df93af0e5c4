#pragma once

#include <QByteArrayView>

#include <libxml/parser.h>

namespace efatura::integrator {

// The callbacks an answer reader gives libxml2's SAX2 parser.
struct SaxCallbacks {
    startElementNsSAX2Func start = nullptr;
    endElementNsSAX2Func end = nullptr;
    charactersSAXFunc characters = nullptr;  // also CDATA
    internalSubsetSAXFunc doctype = nullptr; // internal and external subset: readers refuse DTDs
    xmlStructuredErrorFunc error = nullptr;
};

// libxml2's SAX2 parser as both answer readers use it: no network, no entity expansion beyond the five
// predefined ones, long texts (PDFs) allowed, warnings and unstructured errors silent. The parser reads
// the answer through a read callback, a few kilobytes at a time, so it keeps only a small window of it
// and never a copy of the whole; and it reads without the look-ahead its push mode needs.
class SaxParser {
public:
    SaxParser(const SaxCallbacks &callbacks, void *owner);
    ~SaxParser();
    SaxParser(const SaxParser &) = delete;
    SaxParser &operator=(const SaxParser &) = delete;

    // Null when the parser could not start.
    xmlParserCtxtPtr context() const { return m_ctxt; }

    // Reads `body` whole. The reader's callbacks may stop it early with xmlStopParser.
    void parse(QByteArrayView body);

    // Whether the parser has come to the very end of the answer: an error raised there means the answer
    // stopped short (a broken connection, a cut-off body) rather than that it holds a mistake.
    bool atEnd() const;

    bool wellFormed() const { return m_ctxt && m_ctxt->wellFormed; }

private:
    static int read(void *source, char *buffer, int length);

    xmlParserCtxtPtr m_ctxt = nullptr;
    const char *m_next = nullptr;
    qsizetype m_left = 0;
};

} // namespace efatura::integrator
