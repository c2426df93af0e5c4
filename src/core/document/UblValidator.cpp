/*
 * Checks invoice bytes against the UBL-TR schema that is built into the program's Qt resources,
 * using libxml2. loadedSchema parses the schema once for the whole process. Input callbacks let
 * libxml2 open "qrc:" URLs, so the schema's imports are read from the resources. validateInvoice
 * parses the bytes with a parser context of its own and then validates the tree with a validation
 * context of its own. FirstError keeps only the first error from the parser and the validator
 * alike, and QuietErrors points libxml2's error handler at it for the length of the call. That
 * first error becomes a Turkish message, the validator's words with short prefixes, and a line
 * number.
 */
#include "UblValidator.h"

#include "UblNamespaces.h"

#include <QFile>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// Outside any namespace, as Q_INIT_RESOURCE requires; a static library's resources are otherwise
// dropped by the linker.
static void initSchemaResources()
{
    // Registers the resource data compiled from ubltr_xsd. loadedSchema calls this before the
    // schema URL is opened, so the callbacks below can find the files.
    Q_INIT_RESOURCE(ubltr_xsd);
}

namespace efatura {

namespace {

// resourceMatch compares only the four characters before the terminating NUL, which is why it uses
// sizeof - 1.
constexpr char qrcScheme[] = "qrc:";
// The leading ':' makes this a Qt resource path for QFile. loadedSchema drops that ':' and
// prefixes "qrc:", which gives "qrc:/ubl-tr/xsd/maindoc/UBL-Invoice-2.1.xsd".
const QString schemaPath = u":/ubl-tr/xsd/maindoc/UBL-Invoice-2.1.xsd"_s;

// libxml2 reads the schema and the files it imports through these callbacks, so the imports'
// relative locations resolve inside the resources ("qrc:/ubl-tr/xsd/common/...").
struct ResourceInput {
    // The whole resource is read at open time. position is how far resourceRead has handed it out.
    // libxml2 holds each instance from resourceOpen until resourceClose.
    QByteArray data;
    qsizetype position = 0;
};

// A nonzero result makes libxml2 use these callbacks for the URI. Any URI without the "qrc:"
// prefix is left to libxml2's other input handlers.
int resourceMatch(const char *uri)
{
    return uri && qstrncmp(uri, qrcScheme, sizeof(qrcScheme) - 1) == 0;
}

void *resourceOpen(const char *uri)
{
    // QUrl::path drops the scheme, so "qrc:/ubl-tr/xsd/common/X.xsd" becomes
    // ":/ubl-tr/xsd/common/X.xsd". A missing resource returns nullptr, and libxml2 reports that as
    // a failed open.
    QFile file(u':' + QUrl(QString::fromUtf8(uri)).path());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return new ResourceInput{file.readAll(), 0};
}

int resourceRead(void *context, char *buffer, int length)
{
    auto *input = static_cast<ResourceInput *>(context);
    // Copies at most length bytes from the current position. A return of 0 means end of input. For
    // 10000 bytes read in 4000-byte requests, the calls return 4000, 4000, 2000 and then 0.
    const qsizetype n = std::min<qsizetype>(length, input->data.size() - input->position);
    memcpy(buffer, input->data.constData() + input->position, size_t(n));
    input->position += n;
    return int(n);
}

int resourceClose(void *context)
{
    // Frees what resourceOpen allocated. Returning 0 reports a successful close.
    delete static_cast<ResourceInput *>(context);
    return 0;
}

// The usual prefixes instead of the long namespace names, so the validator's words stay readable.
QString shortenNamespaces(QString text)
{
    // The validator's messages write qualified names as "{uri}name". Replacing "{uri}" with a
    // prefix turns "{…CommonBasicComponents-2}IssueDate" into "cbc:IssueDate". The invoice
    // namespace maps to nothing, so the root reads "Invoice".
    const auto clark = [](const char *uri) { return u'{' + QString::fromLatin1(uri) + u'}'; };
    static const std::pair<QString, QString> prefixes[] = {
        {clark(ubl::CbcNs), u"cbc:"_s},
        {clark(ubl::CacNs), u"cac:"_s},
        {clark(ubl::ExtNs), u"ext:"_s},
        {clark(ubl::InvoiceNs), QString()},
        {u"{http://www.w3.org/2000/09/xmldsig#}"_s, u"ds:"_s},
        {u"{http://uri.etsi.org/01903/v1.3.2#}"_s, u"xades:"_s},
        {u"{http://uri.etsi.org/01903/v1.4.1#}"_s, u"xades141:"_s},
    };
    for (const auto &[uri, prefix] : prefixes)
        text.replace(uri, prefix);
    return text;
}

// Uses the prefix the document itself declared, for example "cbc:IssueDate". An element in a
// default namespace gets its bare name.
QString prefixedName(const xmlNode *node)
{
    if (!node || !node->name)
        return {};
    QString name = QString::fromUtf8(reinterpret_cast<const char *>(node->name));
    if (node->ns && node->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char *>(node->ns->prefix)) + u':' + name;
    return name;
}

// What the first problem means, in a few Turkish words.
QString turkishReason(int code, const QString &words)
{
    // ELEMENT_CONTENT covers both a misplaced element and a missing child. The English wording of
    // the message is what tells them apart.
    switch (code) {
    case XML_SCHEMAV_ELEMENT_CONTENT:
        if (words.contains(u"not expected"_s))
            return u"bu öğe burada beklenmiyor (sırası yanlış ya da şemada yok)"_s;
        if (words.contains(u"Missing child"_s))
            return u"zorunlu bir alt öğe eksik"_s;
        return u"öğenin içeriği şemaya uymuyor"_s;
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3:
        return u"bu öğe metin içeremez"_s;
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_2:
        return u"bu öğede bu öznitelik kullanılamaz"_s;
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_4:
        return u"zorunlu bir öznitelik eksik"_s;
    case XML_SCHEMAV_CVC_ELT_1:
        return u"belge bir UBL-TR faturası değil"_s;
    default:
        break;
    }
    // Datatype and facet failures (the codes from DATATYPE_VALID_1_2_1 through ENUMERATION_VALID),
    // bad attribute values and bad simple content all read as an invalid value.
    if ((code >= XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1 && code <= XML_SCHEMAV_CVC_ENUMERATION_VALID) ||
        code == XML_SCHEMAV_CVC_ATTRIBUTE_3 || code == XML_SCHEMAV_CVC_TYPE_3_1_1 ||
        code == XML_SCHEMAV_CVC_TYPE_3_1_2)
        return u"geçersiz değer"_s;
    return u"şemaya uymuyor"_s;
}

// The first error libxml2 reports; later ones are usually consequences of it.
struct FirstError {
    bool set = false;
    int code = 0;
    int line = 0;
    QString element;
    QString words;

    void take(const xmlError *error)
    {
        // Only the first call counts. Warnings, whose level is below XML_ERR_ERROR, never set it.
        if (set || !error || error->level < XML_ERR_ERROR)
            return;
        set = true;
        code = error->code;
        line = error->line;
        const auto *node = static_cast<const xmlNode *>(error->node);
        // The element name and the node's line come only from element nodes. For other errors,
        // element stays empty and the error's own line is kept.
        if (node && node->type == XML_ELEMENT_NODE) {
            // The error's own line stops at 65535; the node knows the real one.
            const long nodeLine = xmlGetLineNo(node);
            if (nodeLine > 0)
                line = int(nodeLine);
            element = prefixedName(node);
        }
        // Trimmed because libxml2 messages end in a newline.
        words = shortenNamespaces(QString::fromUtf8(error->message ? error->message : "").trimmed());
    }
};

// Adapter for the validator and the schema parser, which both pass the FirstError as user data.
void collectError(void *userData, xmlErrorPtr error)
{
    static_cast<FirstError *>(userData)->take(error);
}

// Parser errors arrive with the parser context as user data; our collector hangs on its _private.
void collectParserError(void *userData, xmlErrorPtr error)
{
    // validateInvoice sets _private before parsing. A context without it drops the error.
    auto *context = static_cast<xmlParserCtxtPtr>(userData);
    if (context && context->_private)
        static_cast<FirstError *>(context->_private)->take(error);
}

// Keeps libxml2 from printing to stderr for the current thread while a scope runs.
class QuietErrors {
public:
    // Saves the handler and context that were current so the destructor can put them back, which
    // also restores any handler an outer scope had installed.
    explicit QuietErrors(FirstError *sink)
        : m_previous(xmlStructuredError), m_previousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(sink, collectError);
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(m_previousContext, m_previous); }
    // Not copyable, so the previous handler is restored exactly once.
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    xmlStructuredErrorFunc m_previous;
    void *m_previousContext;
};

// After loading, either schema is set or error describes why it is not.
struct LoadedSchema {
    xmlSchemaPtr schema = nullptr;
    Error error;
};

const LoadedSchema &loadedSchema()
{
    // A function-local static is initialised once even when several threads ask at the same time.
    static const LoadedSchema loaded = [] {
        LoadedSchema result;
        initSchemaResources();
        xmlInitParser();
        // Because this runs inside the static initialiser, a failure here is kept: every later
        // call returns the same error and loading is never retried.
        if (xmlRegisterInputCallbacks(resourceMatch, resourceOpen, resourceRead, resourceClose) < 0) {
            result.error = makeError(ErrorKind::Internal, u"UBL-TR şeması yüklenemedi"_s,
                                     u"libxml2 input callbacks could not be registered"_s);
            return result;
        }
        FirstError first;
        QuietErrors quiet(&first);
        const QByteArray url = QByteArray(qrcScheme) + schemaPath.mid(1).toUtf8();
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(url.constData());
        if (parser) {
            xmlSchemaSetParserStructuredErrors(parser, collectError, &first);
            result.schema = xmlSchemaParse(parser);
            xmlSchemaFreeParserCtxt(parser);
        }
        // The fallback wording is used when libxml2 reported nothing, for instance when the main
        // resource could not be opened.
        if (!result.schema)
            result.error = makeError(ErrorKind::Internal, u"UBL-TR şeması yüklenemedi"_s,
                                     first.set ? first.words : u"schema resource missing"_s);
        // The schema lives as long as the process; libxml2 keeps no reference to our callbacks' data.
        return result;
    }();
    return loaded;
}

// Deleters for unique_ptr, so every return path below frees the libxml2 objects.
struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct ParserFree {
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
struct ValidFree {
    void operator()(xmlSchemaValidCtxt *context) const { xmlSchemaFreeValidCtxt(context); }
};

} // namespace

QString UblValidator::schemaResourcePath()
{
    return schemaPath;
}

// Returns the cached load error, or an empty Status once the schema is available.
Status UblValidator::preload()
{
    const LoadedSchema &loaded = loadedSchema();
    if (!loaded.schema)
        return loaded.error;
    return {};
}

Status UblValidator::validateInvoice(const QByteArray &document)
{
    const LoadedSchema &loaded = loadedSchema();
    if (!loaded.schema)
        return loaded.error;
    // An empty array also counts as blank, because all_of over no bytes is true.
    const bool blank = std::all_of(document.cbegin(), document.cend(),
                                   [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (blank)
        return makeError(ErrorKind::Input, u"Belge boş: doğrulanacak XML yok"_s);
    // xmlCtxtReadMemory takes an int size. Larger input is refused here, before the cast below.
    if (document.size() > std::numeric_limits<int>::max())
        return makeError(ErrorKind::Input, u"Belge doğrulanamayacak kadar büyük"_s);

    FirstError first;
    QuietErrors quiet(&first);

    // A new parser context on each call keeps concurrent validations apart.
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser)
        return makeError(ErrorKind::Internal, u"Belge doğrulanamadı: bellek yetersiz"_s);
    // collectParserError finds the FirstError through _private.
    parser->_private = &first;
    if (parser->sax)
        parser->sax->serror = collectParserError;
    // No network, no external DTDs and no entity substitution: a received document cannot make the
    // parser fetch or expand anything.
    const int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
        parser.get(), document.constData(), int(document.size()), "document.xml", nullptr, options));
    if (!doc || !parser->wellFormed) {
        const QString where = first.line > 0 ? u" (satır %1)"_s.arg(first.line) : QString();
        return makeError(ErrorKind::Input, u"Belge okunamadı: XML yapısı bozuk%1"_s.arg(where),
                         first.set ? first.words : u"not well-formed"_s, first.line);
    }

    // Each call gets its own validation context over the shared, read-only schema.
    std::unique_ptr<xmlSchemaValidCtxt, ValidFree> validator(xmlSchemaNewValidCtxt(loaded.schema));
    if (!validator)
        return makeError(ErrorKind::Internal, u"Belge doğrulanamadı: bellek yetersiz"_s);
    xmlSchemaSetValidStructuredErrors(validator.get(), collectError, &first);
    const int rc = xmlSchemaValidateDoc(validator.get(), doc.get());
    // 0 means valid and a positive value means invalid. A negative value is a libxml2 internal
    // failure, and it is reported as Internal only when no schema error was collected.
    if (rc == 0)
        return {};
    if (rc < 0 && !first.set)
        return makeError(ErrorKind::Internal, u"Belge doğrulanamadı: doğrulayıcı iç hatası"_s, {}, 0);

    QString where;
    // With a line and an element this gives " (satır 17, cbc:IssueDate)". Either part can appear
    // alone.
    if (first.line > 0 && !first.element.isEmpty())
        where = u" (satır %1, %2)"_s.arg(first.line).arg(first.element);
    else if (first.line > 0)
        where = u" (satır %1)"_s.arg(first.line);
    else if (!first.element.isEmpty())
        where = u" (%1)"_s.arg(first.element);
    return makeError(
        ErrorKind::Input,
        u"Belge UBL-TR 1.2.1 şemasına uymuyor%1: %2"_s.arg(where, turkishReason(first.code, first.words)),
        first.words, first.line);
}

Status UblValidator::validateInvoiceFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is an error of kind File, with Qt's errorString as its detail.
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::File, u"Belge dosyası okunamadı: %1"_s.arg(path), file.errorString());
    return validateInvoice(file.readAll());
}

} // namespace efatura
