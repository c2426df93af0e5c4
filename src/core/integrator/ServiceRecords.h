#pragma once

// One table per result class of the service: its elements in wire order, each with its kind, the member
// that holds it and, for a listed document, its column title in the sent list. The answer decoder, the
// encoder (the sandbox's answers), the sandbox's service description, the command line's JSON and the sent
// list's grid all take the elements from these tables, so an element is named in one place.

#include "IntegrationTypes.h"

#include <QLatin1StringView>

#include <span>

namespace efatura::integrator {

enum class FieldKind {
    Text,      // QString
    Integer,   // int
    Boolean,   // bool
    DateTime,  // QDateTime
    Decimal,   // QString holding an xsd:decimal
    Bytes,     // QByteArray, base64Binary on the wire
    Result,    // ResultCode, by member name
    Direction, // Direction, by member name
    List,      // QList of records: a wrapper element with one item element per entry
};

struct RecordType;

struct FieldSpec {
    QLatin1StringView element; // on the wire, and the key in the command line's JSON
    FieldKind kind = FieldKind::Text;
    QStringView title; // the sent list's column title; empty: the column shows the element's name
    void *(*member)(void *record) = nullptr;
    // Lists only.
    QLatin1StringView item;                    // the item element's name
    const RecordType &(*itemType)() = nullptr; // the item's record
    void *(*append)(void *list) = nullptr;     // a new default item at the end
    void (*clear)(void *list) = nullptr;
    qsizetype (*count)(const void *list) = nullptr;
    void (*reserve)(void *list, qsizetype size) = nullptr;
    const void *(*at)(const void *list, qsizetype i) = nullptr;

    template<typename V> V &of(void *record) const { return *static_cast<V *>(member(record)); }
    template<typename V> const V &of(const void *record) const
    {
        return *static_cast<const V *>(member(const_cast<void *>(record)));
    }
};

struct RecordType {
    QLatin1StringView name; // the XML schema type's name
    std::span<const FieldSpec> fields;

    // The field of that element, or nothing.
    const FieldSpec *find(QLatin1StringView element) const;
    const FieldSpec *find(QStringView element) const;
};

// The table of a result class.
template<typename R> const RecordType &recordType();

template<> const RecordType &recordType<EInvoiceCustomerResult>();
template<> const RecordType &recordType<EInvoiceCustomerListResult>();
template<> const RecordType &recordType<InvoiceStateResult>();
template<> const RecordType &recordType<EnvelopeStateResult>();
template<> const RecordType &recordType<EArchiveStateResult>();
template<> const RecordType &recordType<InvoiceOption>();
template<> const RecordType &recordType<InvoiceInfoResult>();
template<> const RecordType &recordType<InvoicePackResult>();
template<> const RecordType &recordType<ResponseResult>();
template<> const RecordType &recordType<SendEMailResult>();

// Every table, in the order of the service description.
std::span<const RecordType *const> allRecordTypes();

} // namespace efatura::integrator
