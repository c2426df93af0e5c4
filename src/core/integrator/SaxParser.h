#pragma once

#include <QByteArrayView>
#include <QDeadlineTimer>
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

// libxml2's SAX2 parser as both answer readers use it: no network, no entity expansion beyond the five
// predefined ones, long texts (PDFs) allowed, warnings and unstructured errors silent. The parser reads
// the answer through a read callback, a few kilobytes at a time, so it keeps only a small window of it
// and never a copy of the whole; and it reads without the look-ahead its push mode needs.
//
// What the parser costs is bounded by what it is handed: the bytes are looked over on their way in, and
// the reading stops at an element with more attributes than any answer has (libxml2 compares each
// attribute with every other one of its element once the tag is read, so that 200,000 of them take
// minutes) and when the caller's deadline has passed. The reader then sees the answer end there, and
// stopped() says why.
class SaxParser {
public:
    // More than an answer ever carries, namespace declarations included; few enough that the parser's
    // own comparisons of one element's attributes stay instant.
    static constexpr int MaxAttributes = 512;

    enum class Stop { None, Deadline, Attributes };

    SaxParser(const SaxCallbacks &callbacks, void *owner);
    ~SaxParser();
    SaxParser(const SaxParser &) = delete;
    SaxParser &operator=(const SaxParser &) = delete;

    // Null when the parser could not start.
    xmlParserCtxtPtr context() const { return m_ctxt; }

    // Reads `body` whole, or until `deadline` has passed. The reader's callbacks may stop it early with
    // xmlStopParser.
    void parse(QByteArrayView body, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Why the reading was cut short by a limit, and the reason in words for the reader's message.
    Stop stopped() const { return m_stop; }
    QString stopReason() const;

    // Whether the parser has come to the very end of the answer: an error raised there means the answer
    // stopped short (a broken connection, a cut-off body) rather than that it holds a mistake.
    bool atEnd() const;

    bool wellFormed() const { return m_ctxt && m_ctxt->wellFormed; }

private:
    static int read(void *source, char *buffer, int length);
    // Follows the markup of the bytes about to be handed over; false at an element with too many
    // attributes.
    bool scan(const char *bytes, qsizetype length);

    // Where the scan stands: in text, just after '<', in a start tag, in an attribute's value, after
    // "<!", in a comment or a CDATA section (ended by m_sectionEnd), a processing instruction, or any other
    // markup up to '>'.
    enum class Markup : quint8 { Text, Open, Tag, Value, Bang, Section, Instruction, Other };

    xmlParserCtxtPtr m_ctxt = nullptr;
    const char *m_next = nullptr;
    qsizetype m_left = 0;
    qsizetype m_total = 0;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    Stop m_stop = Stop::None;
    Markup m_markup = Markup::Text;
    char m_quote = 0;
    char m_sectionEnd = 0; // '-' in a comment, ']' in a CDATA section: twice, then '>', ends it
    int m_attributes = 0;
    int m_run = 0; // '-', ']' or '?' just seen: how far an end of markup has been matched
};

} // namespace efatura::integrator
