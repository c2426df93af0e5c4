#include "IncomingList.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

MemTable makeHafizagelen()
{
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
    });
}

QString listDateTime(const QDateTime &date, const QDateTime &time)
{
    if (!date.isValid())
        return {};
    const QDate d = date.date();
    QString text = u"%1.%2.%3"_s.arg(d.day(), 2, 10, QLatin1Char('0'))
                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                       .arg(d.year());
    if (time.isValid()) {
        const QTime t = time.time();
        text += u" %1:%2:%3"_s.arg(t.hour(), 2, 10, QLatin1Char('0'))
                    .arg(t.minute(), 2, 10, QLatin1Char('0'))
                    .arg(t.second(), 2, 10, QLatin1Char('0'));
    }
    return text;
}

} // namespace efatura
