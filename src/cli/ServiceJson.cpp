/*
 * Turns the integrator service's answer records into JSON objects keyed by the records' element
 * names. answerJson copies the three common answer fields by hand. The two toJson overloads hand
 * the record and its RecordType field table to recordJson, which reads each field according to its
 * kind and recurses into list items using the item type.
 */
#include "ServiceJson.h"

#include "integrator/ServiceRecords.h"
#include "integrator/SoapCodec.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::cli {

namespace {

QJsonValue dateTimeValue(const QDateTime &t)
{
    // An invalid time becomes JSON null rather than text, so an unset date reads as null instead
    // of an empty string.
    return t.isValid() ? QJsonValue(wire::dateTime(t)) : QJsonValue(QJsonValue::Null);
}

// Every element of the record's table under its own name; bytes (documents, files) are left out.
QJsonObject recordJson(const RecordType &type, const void *record)
{
    QJsonObject o;
    for (const FieldSpec &f : type.fields) {
        const QString key(f.element);
        switch (f.kind) {
        case FieldKind::Text:
        case FieldKind::Decimal:
            o.insert(key, f.of<QString>(record));
            break;
        case FieldKind::Integer:
            o.insert(key, f.of<int>(record));
            break;
        case FieldKind::Boolean:
            o.insert(key, f.of<bool>(record));
            break;
        case FieldKind::DateTime:
            o.insert(key, dateTimeValue(f.of<QDateTime>(record)));
            break;
        case FieldKind::Result:
            o.insert(key, toString(f.of<ResultCode>(record)));
            break;
        case FieldKind::Direction:
            o.insert(key, toString(f.of<Direction>(record)));
            break;
        case FieldKind::Bytes:
            break;
        case FieldKind::List: {
            // member takes a non-const pointer, so the const is cast away just to reach the list;
            // the code here then only reads it through count and at.
            const void *list = f.member(const_cast<void *>(record));
            QJsonArray items;
            for (qsizetype i = 0, n = f.count(list); i < n; ++i)
                items.append(recordJson(f.itemType(), f.at(list, i)));
            o.insert(key, items);
            break;
        }
        }
    }
    return o;
}

} // namespace

QJsonObject answerJson(const ServiceAnswer &a)
{
    return {{u"ServiceResult"_s, toString(a.ServiceResult)},
            {u"ServiceResultDescription"_s, a.ServiceResultDescription},
            {u"ErrorCode"_s, a.ErrorCode}};
}

QJsonObject toJson(const EInvoiceCustomerListResult &r)
{
    return recordJson(recordType<EInvoiceCustomerListResult>(), &r);
}

QJsonObject toJson(const InvoiceInfoResult &r)
{
    return recordJson(recordType<InvoiceInfoResult>(), &r);
}

} // namespace efatura::cli
