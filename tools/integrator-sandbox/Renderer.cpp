/*
 * Turns UBL invoice XML into HTML and PDF. renderHtml parses the XML with libxml2, kept off the
 * network and quiet, and tries three views in turn: the document's own embedded XSLT, then the
 * bundled general stylesheet loaded once from Qt resources, then a plain table built from
 * readUbl's summary. Rendering.stylesheet records which of the three produced the result. Every
 * stylesheet runs through transform, under libxslt security preferences that forbid file and
 * network access. renderPdf lays that HTML out in a QTextDocument, after stripping display:none
 * blocks, and prints it into an in-memory QPdfWriter, so it needs a QGuiApplication.
 */
#include "Renderer.h"

#include "UblDocument.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stays at global scope; it
// registers the sandbox resource bundle that ":/sandbox/general.xslt" is read from.
static void initSandboxResources()
{
    Q_INIT_RESOURCE(sandbox);
}

namespace efatura::sandbox {

namespace {

// A no-op error handler, installed for libxml2 and libxslt so that parse and transform errors in
// received documents do not reach stderr.
void silence(void *, const char *, ...) {}

// Lets Style free the compiled stylesheet, and with it the source document the stylesheet took
// over.
struct StyleFree {
    void operator()(xsltStylesheet *s) const { xsltFreeStylesheet(s); }
};
using Style = std::unique_ptr<xsltStylesheet, StyleFree>;

// Returns null both for text that is not well-formed XML and for XML that is not a valid
// stylesheet. NONET stops the parser from fetching anything over the network.
Style parseStylesheet(const QByteArray &text)
{
    xmlDoc *doc = xmlReadMemory(text.constData(), int(text.size()), "stylesheet.xslt", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return nullptr;
    xsltStylesheet *style = xsltParseStylesheetDoc(doc); // owns doc from here on
    // On success the document belongs to the stylesheet and goes with StyleFree; it is freed here
    // only when no stylesheet was built from it.
    if (!style) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return Style(style);
}

// GİB's default style sheet, parsed once.
xsltStylesheet *generalStylesheet()
{
    // Function-local static: the sheet is parsed on the first call and kept for the life of the
    // process. If the resource is missing or does not parse, it stays null for good, transform
    // returns empty, and renderHtml falls through to the plain view.
    static Style style = [] {
        initSandboxResources();
        QFile f(u":/sandbox/general.xslt"_s);
        if (!f.open(QIODevice::ReadOnly))
            return Style();
        return parseStylesheet(f.readAll());
    }();
    return style.get();
}

// Runs a style sheet that may come from a stranger's document: no files, no network, no writing.
QByteArray transform(xsltStylesheet *style, xmlDoc *doc)
{
    if (!style)
        return {};
    // Forbids file reads and writes, directory creation and network access in both directions. The
    // preferences are attached to the context before the transform starts and are freed on every
    // path below.
    xsltSecurityPrefs *prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
    xsltTransformContext *ctxt = xsltNewTransformContext(style, doc);
    QByteArray out;
    if (ctxt) {
        xsltSetCtxtSecurityPrefs(prefs, ctxt);
        xmlDoc *result = xsltApplyStylesheetUser(style, doc, nullptr, nullptr, nullptr, ctxt);
        // A stopped or errored transform may still hand back a partial result document; it is
        // discarded so that the caller moves on to the next stylesheet.
        const bool failed = ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
        if (result && !failed) {
            xmlChar *buffer = nullptr;
            int size = 0;
            // Serialises the result the way the stylesheet's xsl:output asks. The buffer is
            // allocated by libxml and is freed after it has been copied.
            if (xsltSaveResultToString(&buffer, &size, result, style) == 0 && buffer) {
                out = QByteArray(reinterpret_cast<const char *>(buffer), size);
                xmlFree(buffer);
            }
        }
        if (result)
            xmlFreeDoc(result);
        xsltFreeTransformContext(ctxt);
    }
    xsltFreeSecurityPrefs(prefs);
    return out;
}

QString escape(const QString &s)
{
    return s.toHtmlEscaped();
}

// Fallback view built from readUbl's summary instead of XSLT; if the XML cannot be read, the page
// shows readUbl's error message. Every value is HTML-escaped. A profileId of "EARSIVFATURA" gives
// the e-Arşiv heading, and any other value gives e-Fatura.
QByteArray plainHtml(const QByteArray &xml)
{
    const auto s = readUbl(xml);
    QString html = u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Fatura</title></head><body>"_s;
    if (!s) {
        html += u"<p>Belge gösterilemiyor: %1</p>"_s.arg(escape(s.error().message));
    } else {
        const auto row = [](const QString &k, const QString &v) {
            return u"<tr><th align=\"left\">%1</th><td>%2</td></tr>"_s.arg(escape(k), escape(v));
        };
        html += u"<h1>%1</h1><table>"_s.arg(
            escape(s->profileId == u"EARSIVFATURA"_s ? u"e-Arşiv Fatura"_s : u"e-Fatura"_s));
        html += row(u"Fatura No"_s, s->id) + row(u"ETTN"_s, s->uuid) + row(u"Senaryo"_s, s->profileId) +
                row(u"Fatura Tipi"_s, s->invoiceTypeCode) +
                row(u"Fatura Tarihi"_s,
                    s->issueDate.toString(u"dd-MM-yyyy"_s) + u' ' + s->issueTime.toString(u"HH:mm"_s)) +
                row(u"Satıcı"_s, s->supplierName + u" ("_s + s->supplierId + u')') +
                row(u"Alıcı"_s, s->customerName + u" ("_s + s->customerId + u')') +
                row(u"Hesaplanan Vergi"_s, s->taxTotalAmount + u' ' + s->currency) +
                row(u"Ödenecek Tutar"_s, s->payableAmount + u' ' + s->currency);
        html += u"</table>"_s;
    }
    html += u"</body></html>"_s;
    return html.toUtf8();
}

// QTextDocument ignores "display:none"; GİB's sheet hides the QR code's data that way.
QString withoutHiddenParts(QString html)
{
    // For example, <span style="display: none">data</span> is removed together with its content.
    // Matching ignores case and runs across newlines, and the lazy .*? ends at the first closing
    // tag of the same name.
    static const QRegularExpression hidden(u"<(div|span|p)\\b[^>]*display\\s*:\\s*none[^>]*>.*?</\\1>"_s,
                                           QRegularExpression::DotMatchesEverythingOption |
                                               QRegularExpression::CaseInsensitiveOption);
    return html.remove(hidden);
}

} // namespace

Rendering renderHtml(const QByteArray &xml)
{
    // Error handlers are set process-wide on every call; the parse flags also keep the parse quiet
    // and off the network.
    xmlSetGenericErrorFunc(nullptr, silence);
    xsltSetGenericErrorFunc(nullptr, silence);
    xmlDoc *doc = xmlReadMemory(xml.constData(), int(xml.size()), "document.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // XML that does not parse goes straight to the plain view, which then shows readUbl's error.
    if (!doc)
        return {plainHtml(xml), u"plain"_s};
    Rendering r;
    const auto summary = readUbl(xml);
    // readUbl reads the same bytes again to find the embedded sheet. If that sheet fails to parse
    // or run, or its output is only whitespace, the general sheet is tried next.
    if (summary && !summary->embeddedXslt.isEmpty()) {
        Style own = parseStylesheet(summary->embeddedXslt);
        r.html = transform(own.get(), doc);
        r.stylesheet = u"embedded"_s;
    }
    if (r.html.trimmed().isEmpty()) {
        r.html = transform(generalStylesheet(), doc);
        r.stylesheet = u"general"_s;
    }
    // Both transforms are done by this point. The plain fallback works from the raw bytes, not
    // from doc.
    xmlFreeDoc(doc);
    if (r.html.trimmed().isEmpty()) {
        r.html = plainHtml(xml);
        r.stylesheet = u"plain"_s;
    }
    return r;
}

Result<QByteArray> renderPdf(const QByteArray &xml)
{
    // The PDF path lays out text with fonts, which needs a GUI application object; under a bare
    // QCoreApplication it returns an error instead.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return makeError(ErrorKind::Internal, u"PDF çizimi için grafik uygulama nesnesi gerekli"_s);
    const Rendering html = renderHtml(xml);
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        // GİB's sheet lays its tables out 800 pixels wide; this resolution fits them on the page.
        writer.setResolution(115);
        writer.setTitle(u"e-Fatura"_s);
        writer.setCreator(u"efatura-sandbox"_s);
        QTextDocument document;
        document.setDefaultFont(QFont(u"DejaVu Sans"_s, 8));
        document.setHtml(withoutHiddenParts(QString::fromUtf8(html.html)));
        // Gives the layout the printable rectangle in device pixels at that resolution, so that
        // pages break where the writer's pages do.
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.print(&writer);
    }
    buffer.close();
    // Output that does not begin with the PDF signature is treated as a failed rendering.
    if (!pdf.startsWith("%PDF"))
        return makeError(ErrorKind::Internal, u"PDF oluşturulamadı"_s);
    return pdf;
}

} // namespace efatura::sandbox
