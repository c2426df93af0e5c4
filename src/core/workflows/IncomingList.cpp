/*
 * Builds the empty table that holds the incoming invoice list. Its one function returns a new
 * MemTable whose twenty-two fields are declared in the order given, each with its type and width.
 */
#include "IncomingList.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

MemTable makeHafizagelen()
{
    // Each call returns a fresh table. Text fields carry their width as the third value, while
    // date, integer and real fields get 0. Issuedate is kept as text, not as a date.
    return MemTable({
        {u"FATURA_TIPI"_s, FieldType::Text, 15},
        {u"TARIH"_s, FieldType::Date, 0},
        {u"SENARYO"_s, FieldType::Text, 15},
        {u"BELGENO"_s, FieldType::Text, 50},
        {u"E_ID"_s, FieldType::Text, 50},
        {u"STATUS"_s, FieldType::Text, 100},
        {u"Sendertaxid"_s, FieldType::Text, 11},
        {u"Receivertaxid"_s, FieldType::Text, 11},
        {u"StatusCode"_s, FieldType::Integer, 0},
        {u"ReceiverPostBoxName"_s, FieldType::Text, 50},
        {u"SenderPostBoxName"_s, FieldType::Text, 50},
        {u"Issuedate"_s, FieldType::Text, 25},
        {u"Partyname"_s, FieldType::Text, 500},
        {u"DocumentCurrency"_s, FieldType::Text, 25},
        {u"TaxTotalAmount"_s, FieldType::Real, 0},
        {u"AllowanceTotalAmount"_s, FieldType::Real, 0},
        {u"Payableamount"_s, FieldType::Real, 0},
        {u"ChargeTotalAmount"_s, FieldType::Real, 0},
        {u"UID"_s, FieldType::Text, 50},
        // The day the document reached the firm, and its answer with the days left to give it.
        {u"ALINMA_TARIHI"_s, FieldType::Date, 0},
        {u"CEVAP"_s, FieldType::Text, 20},
        {u"KALAN_GUN"_s, FieldType::Integer, 0},
    });
}

} // namespace efatura
