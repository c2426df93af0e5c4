/*
 * Builds the WSDL 1.1 description of the sandbox's SOAP service as XML bytes with
 * QXmlStreamWriter. wsdl() walks allOperations() four times: once for the request and response
 * schema elements, then for the messages, the portType and the binding. It walks allRecordTypes()
 * once to write their complex types, then writes one array wrapper per distinct list item type and
 * two enumerations. The anonymous helpers map parameter names, field kinds and operations to "s:"
 * or "tns:" type names, and those prefixes resolve only through the namespace declarations written
 * at the top of wsdl().
 */
#include "Wsdl.h"

#include "integrator/ServiceRecords.h"
#include "integrator/SoapCodec.h"

#include <QXmlStreamWriter>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::sandbox {

namespace {

// XsNs is bound to the prefix "s" in wsdl(), which is why every built-in type string below starts
// with "s:".
const QString XsNs = u"http://www.w3.org/2001/XMLSchema"_s;
const QString WsdlNs = u"http://schemas.xmlsoap.org/wsdl/"_s;
const QString WsdlSoapNs = u"http://schemas.xmlsoap.org/wsdl/soap/"_s;

// The schema type of a record's element; value types are required.
QString schemaType(const FieldSpec &f)
{
    // A List field becomes "tns:ArrayOf" plus its item name, e.g. item "Foo" gives
    // "tns:ArrayOfFoo", which matches the wrapper type that wsdl() writes later for that item.
    switch (f.kind) {
    case FieldKind::Text:
        return u"s:string"_s;
    case FieldKind::Integer:
        return u"s:int"_s;
    case FieldKind::Boolean:
        return u"s:boolean"_s;
    case FieldKind::DateTime:
        return u"s:dateTime"_s;
    case FieldKind::Decimal:
        return u"s:decimal"_s;
    case FieldKind::Bytes:
        return u"s:base64Binary"_s;
    case FieldKind::Result:
        return u"tns:Result"_s;
    case FieldKind::Direction:
        return u"tns:Direction"_s;
    case FieldKind::List:
        return u"tns:ArrayOf"_s + QString(f.item);
    }
    // Reached only when kind holds a value that none of the cases above names.
    return u"s:string"_s;
}

// Only Integer, Boolean, Result and Direction fields get minOccurs 1; text, date-time, decimal,
// bytes and list fields may be left out.
bool required(const FieldSpec &f)
{
    return f.kind == FieldKind::Integer || f.kind == FieldKind::Boolean || f.kind == FieldKind::Result ||
           f.kind == FieldKind::Direction;
}

// Gives the type of the operation's <Name>Result element; any operation not listed here falls to
// tns:InvoiceInfoResult through the default branch.
QString resultType(Operation op)
{
    switch (op) {
    case Operation::GetFormsAuthenticationTicket:
        return u"s:string"_s;
    case Operation::CheckCustomerTaxIdbyDate:
        return u"tns:EInvoiceCustomerListResult"_s;
    case Operation::SendBase64StringInvoice:
    case Operation::SendBase64StringInvoiceWithTemplateCode:
        return u"tns:EnvelopeStateResult"_s;
    case Operation::SendBase64StringEArchiveData:
    case Operation::SendBase64StringEArchiveDataWithTemplateCode:
        return u"tns:EArchiveStateResult"_s;
    case Operation::AcceptInvoice:
    case Operation::RejectInvoice:
        return u"tns:ResponseResult"_s;
    case Operation::GetIncomingInvoicesByIssueDate:
    case Operation::GetAvailableSentInvoicesByDate:
    case Operation::GetEArchiveInvoicesByDate:
        return u"tns:InvoicePackResult"_s;
    case Operation::SendInvoiceAsEmail:
        return u"tns:SendEMailResult"_s;
    default:
        return u"tns:InvoiceInfoResult"_s;
    }
}

// The match is exact and case-sensitive: "issueDate" and "direction" are lower-case, the others
// capitalised. Any other name is a string, and wsdl() makes a parameter required exactly when its
// type is not s:string.
QString parameterType(const QString &name)
{
    if (name == u"StartDate"_s || name == u"EndDate"_s || name == u"issueDate"_s || name == u"CancelDate"_s)
        return u"s:dateTime"_s;
    if (name == u"TotalAmount"_s)
        return u"s:decimal"_s;
    if (name == u"direction"_s)
        return u"tns:Direction"_s;
    return u"s:string"_s;
}

// Writes an empty xs:element, e.g. ("X", "s:int", true) gives minOccurs="1" maxOccurs="1" name="X"
// type="s:int"; with list set it becomes maxOccurs="unbounded" and nillable="true".
void element(QXmlStreamWriter &w, const QString &name, const QString &type, bool required, bool list = false)
{
    w.writeEmptyElement(XsNs, u"element"_s);
    w.writeAttribute(u"minOccurs"_s, required ? u"1"_s : u"0"_s);
    w.writeAttribute(u"maxOccurs"_s, list ? u"unbounded"_s : u"1"_s);
    w.writeAttribute(u"name"_s, name);
    if (list)
        w.writeAttribute(u"nillable"_s, u"true"_s);
    w.writeAttribute(u"type"_s, type);
}

// One enumeration facet per value on a string restriction; the two end calls close restriction and
// then simpleType.
void enumeration(QXmlStreamWriter &w, const QString &name, const QStringList &values)
{
    w.writeStartElement(XsNs, u"simpleType"_s);
    w.writeAttribute(u"name"_s, name);
    w.writeStartElement(XsNs, u"restriction"_s);
    w.writeAttribute(u"base"_s, u"s:string"_s);
    for (const QString &v : values) {
        w.writeEmptyElement(XsNs, u"enumeration"_s);
        w.writeAttribute(u"value"_s, v);
    }
    w.writeEndElement();
    w.writeEndElement();
}

} // namespace

// location is used only for the soap:address of the single port.
QByteArray wsdl(const QString &location)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Declarations made before the first start element go on wsdl:definitions, so s, tns, soap and
    // wsdl are in scope for the whole document, including the prefixed type names written as plain
    // attribute text.
    w.writeNamespace(WsdlSoapNs, u"soap"_s);
    w.writeNamespace(ServiceNamespace, u"tns"_s);
    w.writeNamespace(XsNs, u"s"_s);
    w.writeNamespace(WsdlNs, u"wsdl"_s);
    w.writeStartElement(WsdlNs, u"definitions"_s);
    w.writeAttribute(u"targetNamespace"_s, ServiceNamespace);

    w.writeStartElement(WsdlNs, u"types"_s);
    w.writeStartElement(XsNs, u"schema"_s);
    w.writeAttribute(u"elementFormDefault"_s, u"qualified"_s);
    w.writeAttribute(u"targetNamespace"_s, ServiceNamespace);
    // For an operation named N this writes element N with one child per parameter, and element
    // NResponse holding an optional NResult of resultType(op). The three end calls close sequence,
    // complexType and element, in that order.
    for (Operation op : allOperations()) {
        const QString name = operationName(op);
        w.writeStartElement(XsNs, u"element"_s);
        w.writeAttribute(u"name"_s, name);
        w.writeStartElement(XsNs, u"complexType"_s);
        w.writeStartElement(XsNs, u"sequence"_s);
        for (const QString &p : parameterNames(op)) {
            const QString type = parameterType(p);
            element(w, p, type, type != u"s:string"_s);
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();

        w.writeStartElement(XsNs, u"element"_s);
        w.writeAttribute(u"name"_s, name + u"Response"_s);
        w.writeStartElement(XsNs, u"complexType"_s);
        w.writeStartElement(XsNs, u"sequence"_s);
        element(w, name + u"Result"_s, resultType(op), false);
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    }
    // Item names are collected in first-seen order without duplicates, so each ArrayOf type is
    // written once even when several fields list the same item.
    QStringList items;
    for (const RecordType *t : allRecordTypes()) {
        w.writeStartElement(XsNs, u"complexType"_s);
        w.writeAttribute(u"name"_s, QString(t->name));
        w.writeStartElement(XsNs, u"sequence"_s);
        for (const FieldSpec &f : t->fields) {
            element(w, QString(f.element), schemaType(f), required(f));
            if (f.kind == FieldKind::List && !items.contains(QString(f.item)))
                items.append(QString(f.item));
        }
        w.writeEndElement();
        w.writeEndElement();
    }
    // Each ArrayOfX holds any number of nillable X elements of type tns:X.
    for (const QString &item : items) {
        w.writeStartElement(XsNs, u"complexType"_s);
        w.writeAttribute(u"name"_s, u"ArrayOf"_s + item);
        w.writeStartElement(XsNs, u"sequence"_s);
        element(w, item, u"tns:"_s + item, false, true);
        w.writeEndElement();
        w.writeEndElement();
    }
    enumeration(w, u"Result"_s, {u"Successful"_s, u"Error"_s});
    // Converts every integer from 0 through SeVoucherReport to its name with toString, so the
    // enumeration follows the order of the Direction values.
    QStringList directions;
    for (int i = 0; i <= int(Direction::SeVoucherReport); ++i)
        directions.append(toString(Direction(i)));
    enumeration(w, u"Direction"_s, directions);
    w.writeEndElement(); // schema
    w.writeEndElement(); // types

    // Two messages per operation, NSoapIn pointing to element N and NSoapOut to NResponse. Inside
    // this loop the bound name element hides the element() helper.
    for (Operation op : allOperations()) {
        const QString name = operationName(op);
        for (const auto &[suffix, element] :
             {std::pair{u"SoapIn"_s, name}, std::pair{u"SoapOut"_s, name + u"Response"_s}}) {
            w.writeStartElement(WsdlNs, u"message"_s);
            w.writeAttribute(u"name"_s, name + suffix);
            w.writeEmptyElement(WsdlNs, u"part"_s);
            w.writeAttribute(u"name"_s, u"parameters"_s);
            w.writeAttribute(u"element"_s, u"tns:"_s + element);
            w.writeEndElement();
        }
    }

    // Pairs each operation with its messages purely by the names built above, so those name
    // patterns must stay in step.
    w.writeStartElement(WsdlNs, u"portType"_s);
    w.writeAttribute(u"name"_s, u"IntegrationServiceSoap"_s);
    for (Operation op : allOperations()) {
        const QString name = operationName(op);
        w.writeStartElement(WsdlNs, u"operation"_s);
        w.writeAttribute(u"name"_s, name);
        w.writeEmptyElement(WsdlNs, u"input"_s);
        w.writeAttribute(u"message"_s, u"tns:"_s + name + u"SoapIn"_s);
        w.writeEmptyElement(WsdlNs, u"output"_s);
        w.writeAttribute(u"message"_s, u"tns:"_s + name + u"SoapOut"_s);
        w.writeEndElement();
    }
    w.writeEndElement();

    // A document/literal binding over the SOAP HTTP transport, carrying each operation's action
    // from soapAction(op).
    w.writeStartElement(WsdlNs, u"binding"_s);
    w.writeAttribute(u"name"_s, u"IntegrationServiceSoap"_s);
    w.writeAttribute(u"type"_s, u"tns:IntegrationServiceSoap"_s);
    w.writeEmptyElement(WsdlSoapNs, u"binding"_s);
    w.writeAttribute(u"transport"_s, u"http://schemas.xmlsoap.org/soap/http"_s);
    for (Operation op : allOperations()) {
        w.writeStartElement(WsdlNs, u"operation"_s);
        w.writeAttribute(u"name"_s, operationName(op));
        w.writeEmptyElement(WsdlSoapNs, u"operation"_s);
        w.writeAttribute(u"soapAction"_s, soapAction(op));
        w.writeAttribute(u"style"_s, u"document"_s);
        // Input and output get the same literal body.
        for (const QString &direction : {u"input"_s, u"output"_s}) {
            w.writeStartElement(WsdlNs, direction);
            w.writeEmptyElement(WsdlSoapNs, u"body"_s);
            w.writeAttribute(u"use"_s, u"literal"_s);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();

    // A single service with a single port that binds the binding above to the given address.
    w.writeStartElement(WsdlNs, u"service"_s);
    w.writeAttribute(u"name"_s, u"IntegrationService"_s);
    w.writeStartElement(WsdlNs, u"port"_s);
    w.writeAttribute(u"name"_s, u"IntegrationServiceSoap"_s);
    w.writeAttribute(u"binding"_s, u"tns:IntegrationServiceSoap"_s);
    w.writeEmptyElement(WsdlSoapNs, u"address"_s);
    w.writeAttribute(u"location"_s, location);
    w.writeEndElement();
    w.writeEndElement();

    w.writeEndElement(); // definitions
    // Closes anything still open; out then holds the whole document.
    w.writeEndDocument();
    return out;
}

} // namespace efatura::sandbox
