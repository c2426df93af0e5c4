/*
 * Builds one static field table per result class, describing its elements in wire order. The
 * field() and list() helpers check at compile time that the member's type matches the kind. They
 * store type-erased function pointers that reach the member, and for lists the pointers that grow,
 * clear, count and index it, through a void pointer to the record. Each recordType<R>()
 * specialisation keeps a function-local static array of FieldSpec and a static RecordType whose
 * span views that array, so both are built on first use and live for the rest of the program.
 * find() searches one table, and allRecordTypes() gathers every table.
 */
#include "ServiceRecords.h"

#include <array>
#include <type_traits>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

namespace {

// Maps each kind to the C++ type its member must have. There is no specialisation for List, so
// field<K::List> does not compile, and lists go through list() instead.
template<FieldKind K> struct KindValue;
template<> struct KindValue<FieldKind::Text> {
    using type = QString;
};
template<> struct KindValue<FieldKind::Integer> {
    using type = int;
};
template<> struct KindValue<FieldKind::Boolean> {
    using type = bool;
};
template<> struct KindValue<FieldKind::DateTime> {
    using type = QDateTime;
};
// A decimal stays as its text and is not converted to a number here.
template<> struct KindValue<FieldKind::Decimal> {
    using type = QString;
};
template<> struct KindValue<FieldKind::Bytes> {
    using type = QByteArray;
};
template<> struct KindValue<FieldKind::Result> {
    using type = ResultCode;
};
template<> struct KindValue<FieldKind::Direction> {
    using type = Direction;
};

// The member's type with const, volatile and reference removed: for an int member ErrorCode, this
// is int.
template<typename R, auto M> using MemberType = std::remove_cvref_t<decltype(std::declval<R &>().*M)>;

// One instantiation per record and member pair, so FieldSpec can hold a plain function pointer. It
// casts the untyped record back to R and returns the member's address.
template<typename R, auto M> void *memberOf(void *record)
{
    return &(static_cast<R *>(record)->*M);
}

// A simple element; the member's type must be the kind's.
template<FieldKind K, typename R, auto M> FieldSpec field(QLatin1StringView element, QStringView title = {})
{
    // For example, field<K::Integer, R, &R::Alias> with a QString Alias stops the build with this
    // message.
    static_assert(std::is_same_v<MemberType<R, M>, typename KindValue<K>::type>, "member and kind differ");
    // The list-only pointers stay null in a simple field.
    FieldSpec f;
    f.element = element;
    f.kind = K;
    f.title = title;
    f.member = &memberOf<R, M>;
    return f;
}

// A list wrapper holding one `item` element per entry.
template<typename R, auto M> FieldSpec list(QLatin1StringView element, QLatin1StringView item)
{
    using L = MemberType<R, M>;
    using Item = typename L::value_type;
    // L is the member's list type and Item its element. itemType points at recordType<Item>, so
    // Item needs a specialisation of its own.
    FieldSpec f;
    f.element = element;
    f.kind = FieldKind::List;
    f.member = &memberOf<R, M>;
    f.item = item;
    f.itemType = &recordType<Item>;
    // The lambdas capture nothing, so they convert to the plain function pointers FieldSpec
    // stores. emplaceBack default-constructs the new item, and its address is returned for the
    // caller to fill.
    f.append = [](void *l) -> void * { return &static_cast<L *>(l)->emplaceBack(); };
    f.clear = [](void *l) { static_cast<L *>(l)->clear(); };
    f.count = [](const void *l) { return static_cast<const L *>(l)->size(); };
    f.reserve = [](void *l, qsizetype size) { static_cast<L *>(l)->reserve(size); };
    // i must lie in [0, count); QList::at asserts rather than checks in release builds.
    f.at = [](const void *l, qsizetype i) -> const void * { return &static_cast<const L *>(l)->at(i); };
    return f;
}

using K = FieldKind;

} // namespace

const FieldSpec *RecordType::find(QLatin1StringView element) const
{
    // A linear search in table order; the first field with that element name wins, and nullptr
    // means none. Names are compared case-sensitively.
    for (const FieldSpec &f : fields)
        if (f.element == element)
            return &f;
    return nullptr;
}

const FieldSpec *RecordType::find(QStringView element) const
{
    // The same search for a UTF-16 name, so callers holding parsed XML names need no Latin-1
    // conversion.
    for (const FieldSpec &f : fields)
        if (f.element == element)
            return &f;
    return nullptr;
}

template<> const RecordType &recordType<EInvoiceCustomerResult>()
{
    using R = EInvoiceCustomerResult;
    // The array's size and element type are deduced from the initialisers. Member names such as
    // Type_ and Name_ differ from their elements "Type" and "Name", and the table is what links
    // the two.
    static const std::array fields{
        field<K::Text, R, &R::TaxIdOrPersonalId>("TaxIdOrPersonalId"_L1),
        field<K::Text, R, &R::Alias>("Alias"_L1),
        field<K::Text, R, &R::Type_>("Type"_L1),
        field<K::Text, R, &R::Name_>("Name"_L1),
        field<K::DateTime, R, &R::RegisterTime>("RegisterTime"_L1),
        field<K::Boolean, R, &R::IsExist>("IsExist"_L1),
        field<K::DateTime, R, &R::AliasCreateDate>("AliasCreateDate"_L1),
        field<K::DateTime, R, &R::FirstCreationTime>("FirstCreationTime"_L1),
    };
    // The span in type views the static array above, and both statics share one lifetime, so the
    // span never dangles.
    static const RecordType type{"EInvoiceCustomerResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<EInvoiceCustomerListResult>()
{
    using R = EInvoiceCustomerListResult;
    static const std::array fields{
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
        list<R, &R::CustomerInfoList>("CustomerInfoList"_L1, "EInvoiceCustomerResult"_L1),
        field<K::Bytes, R, &R::CSVFile>("CSVFile"_L1),
    };
    static const RecordType type{"EInvoiceCustomerListResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<InvoiceStateResult>()
{
    using R = InvoiceStateResult;
    static const std::array fields{
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Text, R, &R::UUID>("UUID"_L1),
        field<K::Text, R, &R::InvoiceId>("InvoiceId"_L1),
        field<K::Text, R, &R::StatusDescription>("StatusDescription"_L1),
        field<K::Integer, R, &R::StatusCode>("StatusCode"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
        field<K::Text, R, &R::ReferenceNo>("ReferenceNo"_L1),
    };
    static const RecordType type{"InvoiceStateResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<EnvelopeStateResult>()
{
    using R = EnvelopeStateResult;
    static const std::array fields{
        list<R, &R::Invoices>("Invoices"_L1, "InvoiceStateResult"_L1),
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Text, R, &R::InstanceIdentifier>("InstanceIdentifier"_L1),
        field<K::Text, R, &R::Source>("Source"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
    };
    static const RecordType type{"EnvelopeStateResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<EArchiveStateResult>()
{
    using R = EArchiveStateResult;
    static const std::array fields{
        list<R, &R::Invoices>("Invoices"_L1, "InvoiceStateResult"_L1),
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Text, R, &R::InstanceIdentifier>("InstanceIdentifier"_L1),
        field<K::Text, R, &R::Source>("Source"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
        field<K::Integer, R, &R::invoiceCount>("invoiceCount"_L1),
    };
    static const RecordType type{"EArchiveStateResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<InvoiceOption>()
{
    using R = InvoiceOption;
    static const std::array fields{
        field<K::Integer, R, &R::index_>("index"_L1),
        field<K::Text, R, &R::Key>("Key"_L1),
        field<K::Text, R, &R::Value>("Value"_L1),
    };
    static const RecordType type{"InvoiceOption"_L1, fields};
    return type;
}

template<> const RecordType &recordType<InvoiceInfoResult>()
{
    using R = InvoiceInfoResult;
    static const std::array fields{
        list<R, &R::Options>("Options"_L1, "InvoiceOption"_L1),
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Text, R, &R::UUID>("UUID"_L1, u"ETTN"),
        field<K::Text, R, &R::InvoiceId>("InvoiceId"_L1, u"Fatura No"),
        field<K::Bytes, R, &R::ReturnValue>("ReturnValue"_L1),
        field<K::Text, R, &R::StatusDescription>("StatusDescription"_L1, u"Statü"),
        field<K::Integer, R, &R::StatusCode>("StatusCode"_L1, u"Statü Kodu"),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1, u"Hata Kodu"),
        field<K::Text, R, &R::Invoicetypecode>("Invoicetypecode"_L1, u"Fatura Tipi"),
        field<K::Text, R, &R::Sendertaxid>("Sendertaxid"_L1, u"Gönderen VKN"),
        field<K::Text, R, &R::Receivertaxid>("Receivertaxid"_L1, u"Alan VKN"),
        field<K::Text, R, &R::Profileid>("Profileid"_L1, u"Fatura Senaryo"),
        field<K::Text, R, &R::Payableamount>("Payableamount"_L1, u"Artırım Tutarı"),
        field<K::DateTime, R, &R::Issuedate>("Issuedate"_L1, u"Düzenleme Tarihi"),
        field<K::DateTime, R, &R::Issuetime>("Issuetime"_L1),
        field<K::Text, R, &R::Partyname>("Partyname"_L1, u"Firma Ünvanı"),
        field<K::Text, R, &R::ReceiverPostBoxName>("ReceiverPostBoxName"_L1),
        field<K::Text, R, &R::SenderPostBoxName>("SenderPostBoxName"_L1),
        field<K::Text, R, &R::DocumentCurrency>("DocumentCurrency"_L1, u"Para Birimi"),
        field<K::Decimal, R, &R::AllowanceTotalAmount>("AllowanceTotalAmount"_L1, u"İskonto Tutarı"),
        field<K::Decimal, R, &R::ChargeTotalAmount>("ChargeTotalAmount"_L1, u"Fatura Tutarı"),
        field<K::Decimal, R, &R::TaxTotalAmount>("TaxTotalAmount"_L1, u"Toplam Vergi"),
        field<K::DateTime, R, &R::PaymentDueDate>("PaymentDueDate"_L1, u"Son Ödeme Tarihi"),
        field<K::Text, R, &R::OrderReferenceNo>("OrderReferenceNo"_L1, u"Sipariş No"),
        field<K::Integer, R, &R::SendingType>("SendingType"_L1),
        field<K::Integer, R, &R::PaymentMeans>("PaymentMeans"_L1),
        field<K::Text, R, &R::ReferenceNo>("ReferenceNo"_L1),
        field<K::DateTime, R, &R::Createdate>("Createdate"_L1, u"Oluşturma Tarihi"),
        field<K::Direction, R, &R::Direction>("Direction"_L1),
        field<K::Text, R, &R::BranchNo>("BranchNo"_L1),
        field<K::Text, R, &R::BranchName>("BranchName"_L1),
    };
    static const RecordType type{"InvoiceInfoResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<InvoicePackResult>()
{
    using R = InvoicePackResult;
    static const std::array fields{
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
        list<R, &R::Invoices>("Invoices"_L1, "InvoiceInfoResult"_L1),
    };
    static const RecordType type{"InvoicePackResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<ResponseResult>()
{
    using R = ResponseResult;
    static const std::array fields{
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Boolean, R, &R::AcceptOrRejectInvoice>("AcceptOrRejectInvoice"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
    };
    static const RecordType type{"ResponseResult"_L1, fields};
    return type;
}

template<> const RecordType &recordType<SendEMailResult>()
{
    using R = SendEMailResult;
    static const std::array fields{
        field<K::Result, R, &R::ServiceResult>("ServiceResult"_L1),
        field<K::Text, R, &R::ServiceResultDescription>("ServiceResultDescription"_L1),
        field<K::Integer, R, &R::ErrorCode>("ErrorCode"_L1),
        field<K::Text, R, &R::UUID>("UUID"_L1),
        field<K::Direction, R, &R::Direction>("Direction"_L1),
        field<K::Text, R, &R::Sender>("Sender"_L1),
        field<K::Text, R, &R::Receiver>("Receiver"_L1),
        field<K::Bytes, R, &R::PdfAsBinary>("PdfAsBinary"_L1),
    };
    static const RecordType type{"SendEMailResult"_L1, fields};
    return type;
}

std::span<const RecordType *const> allRecordTypes()
{
    // The size 10 matches the ten entries listed. Each entry calls its recordType, so this first
    // call builds every table.
    static const std::array<const RecordType *, 10> all{
        &recordType<EInvoiceCustomerListResult>(),
        &recordType<EInvoiceCustomerResult>(),
        &recordType<EnvelopeStateResult>(),
        &recordType<EArchiveStateResult>(),
        &recordType<InvoiceStateResult>(),
        &recordType<InvoicePackResult>(),
        &recordType<InvoiceInfoResult>(),
        &recordType<InvoiceOption>(),
        &recordType<ResponseResult>(),
        &recordType<SendEMailResult>(),
    };
    // The span views a static array, so it stays valid after return.
    return all;
}

} // namespace efatura::integrator
