#pragma once

#include <QByteArrayView>
#include <QString>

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

// libxml2's push parser as both answer readers use it: no network, no entity expansion beyond the five
// predefined ones, long texts (PDFs) allowed, warnings and unstructured errors silent.
class SaxParser {
public:
    SaxParser(const SaxCallbacks &callbacks, void *owner);
    ~SaxParser();
    SaxParser(const SaxParser &) = delete;
    SaxParser &operator=(const SaxParser &) = delete;

    // Null when the parser could not start.
    xmlParserCtxtPtr context() const { return m_ctxt; }

    // Hands `body` over in pieces of at most `piece` bytes while `error` stays empty, then the end apart,
    // with `terminating` set first: an error that only the end brings out means the answer stopped short.
    void parse(QByteArrayView body, qsizetype piece, const QString &error, bool &terminating);

    bool wellFormed() const { return m_ctxt && m_ctxt->wellFormed; }

private:
    xmlParserCtxtPtr m_ctxt = nullptr;
};

} // namespace efatura::integrator
