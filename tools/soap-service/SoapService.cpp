/*
 * Reads a SOAP 1.1 request into a SoapRequest and writes response and fault envelopes through
 * SoapOut. decodeRequest walks the envelope with SoapIn: it skips Header elements, requires a Body
 * whose first child is in the service namespace and names a known operation, then collects that
 * element's children as named text parameters. The typed encodeResponse overloads all go through
 * response(), which wraps writeRecord, a recursive walk over a RecordType's field table, in the
 * operation's Response and Result elements. The file-wide fullAnswersWanted flag, set through
 * setFullAnswers, is read by response() each time an answer is built; the ticket overload and
 * encodeFault ignore it.
 */
#include "SoapService.h"

#include "integrator/ServiceRecords.h"
#include "integrator/SoapEnvelope.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

namespace {

// Process-wide rather than per call; false, the default, makes response() leave out text elements
// that have no value.
bool fullAnswersWanted = false;

// One record as its table lists it.
void writeRecord(SoapOut &o, const RecordType &type, const void *record)
{
    // Fields are written in table order; the kind chooses both the SoapOut writer and the C++ type
    // read through f.of<T>. Decimal values are stored as QString, and Result and Direction values
    // are written as text through toString.
    for (const FieldSpec &f : type.fields) {
        switch (f.kind) {
        case FieldKind::Text:
            o.text(QString(f.element), f.of<QString>(record));
            break;
        case FieldKind::Integer:
            o.integer(QString(f.element), f.of<int>(record));
            break;
        case FieldKind::Boolean:
            o.boolean(QString(f.element), f.of<bool>(record));
            break;
        case FieldKind::DateTime:
            o.dateTime(QString(f.element), f.of<QDateTime>(record));
            break;
        case FieldKind::Decimal:
            o.decimal(QString(f.element), f.of<QString>(record));
            break;
        case FieldKind::Bytes:
            o.bytes(QString(f.element), f.of<QByteArray>(record));
            break;
        case FieldKind::Result:
            o.text(QString(f.element), toString(f.of<ResultCode>(record)));
            break;
        case FieldKind::Direction:
            o.text(QString(f.element), toString(f.of<Direction>(record)));
            break;
        // A list writes f.element around one f.item element per entry and recurses with itemType.
        // Two entries give <element><item>…</item><item>…</item></element>; an empty list still
        // writes the outer element.
        case FieldKind::List: {
            // member() takes a non-const pointer; the list is only read here.
            const void *list = f.member(const_cast<void *>(record));
            const RecordType &item = f.itemType();
            const QString itemName(f.item);
            o.start(QString(f.element));
            for (qsizetype i = 0, n = f.count(list); i < n; ++i) {
                o.start(itemName);
                writeRecord(o, item, f.at(list, i));
                o.end();
            }
            o.end();
            break;
        }
        }
    }
}

// For an operation named Foo this writes FooResponse containing FooResult, with body's output
// inside. omitEmptyTexts is set before any output, and the two end() calls close Result and then
// Response.
template<typename F> QByteArray response(Operation op, F &&body)
{
    SoapOut o;
    o.omitEmptyTexts(!fullAnswersWanted);
    o.startOperationElement(operationName(op) + u"Response"_s);
    o.start(operationName(op) + u"Result"_s);
    body(o);
    o.end();
    o.end();
    return o.finish();
}

} // namespace

Result<SoapRequest> SoapService::decodeRequest(QByteArrayView body)
{
    // Every failure becomes an ErrorKind::Input error that carries the reason both in the message
    // and as its detail.
    const auto bad = [](const QString &reason) {
        return makeError(ErrorKind::Input, u"İstek okunamadı: %1"_s.arg(reason), reason);
    };
    SoapIn in(body);
    if (in.failed())
        return bad(in.error());
    SoapIn &x = in;
    if (!in.nextChild())
        return bad(in.failed() ? in.error() : u"XML belgesi değil"_s);
    // The first element must be Envelope in the SOAP envelope namespace.
    if (x.name() != u"Envelope" || x.namespaceUri() != SoapEnvelopeNamespace)
        return bad(u"SOAP 1.1 zarfı değil"_s);
    bool bodyFound = false;
    // Headers in the envelope namespace are skipped whole, and any other element before Body is
    // rejected. A failed skip breaks out of the loop to the in.failed() check below.
    while (in.nextChild()) {
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Header") {
            if (!in.skip())
                break;
            continue;
        }
        if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Body") {
            bodyFound = true;
            break;
        }
        return bad(u"zarfta beklenmeyen öğe \"%1\""_s.arg(x.name().toString()));
    }
    if (in.failed())
        return bad(in.error());
    if (!bodyFound)
        return bad(u"SOAP gövdesi (Body) yok"_s);
    // The Body's first child is the operation element; anything after it inside Body is not read.
    if (!in.nextChild())
        return bad(in.failed() ? in.error() : u"gövde boş"_s);
    if (!in.inService())
        return bad(u"\"%1\" öğesi %2 ad alanında değil"_s.arg(x.name().toString(), ServiceNamespace));
    const auto op = operationFromName(x.name());
    if (!op)
        return bad(u"bilinmeyen işlem \"%1\""_s.arg(x.name().toString()));
    SoapRequest request;
    request.operation = *op;
    // Children outside the service namespace are skipped. A repeated name overwrites its value in
    // parameters but appears twice in order.
    while (in.nextChild()) {
        if (!in.inService()) {
            if (!in.skip())
                break;
            continue;
        }
        const QString name = x.name().toString();
        QString value;
        if (!in.text(value))
            break;
        request.parameters.insert(name, value);
        request.order.append(name);
    }
    // finish() is checked last, so errors after the parameters are still reported.
    if (in.failed() || !in.finish())
        return bad(in.error());
    return request;
}

// This overload does not go through response(), so fullAnswers does not apply. An empty ticket,
// not only a null one, leaves just the Response element with no Result inside.
QByteArray SoapService::encodeResponse(Operation op, const QString &ticket)
{
    SoapOut o;
    o.startOperationElement(operationName(op) + u"Response"_s);
    // A refused ticket is a null string, which the service leaves out.
    if (!ticket.isEmpty())
        o.text(operationName(op) + u"Result"_s, ticket);
    o.end();
    return o.finish();
}

// Each overload pairs its result type with that type's recordType table; they differ only in that
// table.
QByteArray SoapService::encodeResponse(Operation op, const EInvoiceCustomerListResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<EInvoiceCustomerListResult>(), &r); });
}

QByteArray SoapService::encodeResponse(Operation op, const EnvelopeStateResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<EnvelopeStateResult>(), &r); });
}

QByteArray SoapService::encodeResponse(Operation op, const EArchiveStateResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<EArchiveStateResult>(), &r); });
}

QByteArray SoapService::encodeResponse(Operation op, const InvoiceInfoResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<InvoiceInfoResult>(), &r); });
}

QByteArray SoapService::encodeResponse(Operation op, const InvoicePackResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<InvoicePackResult>(), &r); });
}

QByteArray SoapService::encodeResponse(Operation op, const ResponseResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<ResponseResult>(), &r); });
}

QByteArray SoapService::encodeResponse(Operation op, const SendEMailResult &r)
{
    return response(op, [&](SoapOut &o) { writeRecord(o, recordType<SendEMailResult>(), &r); });
}

void SoapService::setFullAnswers(bool full)
{
    fullAnswersWanted = full;
}

bool SoapService::fullAnswers()
{
    return fullAnswersWanted;
}

// Writes the Fault element straight through the QXmlStreamWriter, in the envelope namespace, with
// unqualified children. faultstring passes through xmlSafe. An errorCode of 0 writes no detail; 5
// writes <detail><ErrorCode>5</ErrorCode></detail>.
QByteArray SoapService::encodeFault(const SoapFault &fault)
{
    SoapOut o;
    QXmlStreamWriter &xml = o.xml();
    xml.writeStartElement(SoapEnvelopeNamespace, u"Fault"_s);
    xml.writeTextElement(u"faultcode"_s, fault.code);
    xml.writeTextElement(u"faultstring"_s, xmlSafe(fault.string));
    if (fault.errorCode != 0) {
        xml.writeStartElement(u"detail"_s);
        xml.writeTextElement(u"ErrorCode"_s, QString::number(fault.errorCode));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return o.finish();
}

} // namespace efatura::integrator
