#include "GeneratedIncoming.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::sandbox {

namespace {

// Local date and time as written on both sides, as the other documents are compared.
QDateTime local(const QDateTime &t)
{
    return QDateTime(t.date(), t.time());
}

// The i-th invoice of the batch, issued on `day` at `time`.
InvoiceInfoResult entry(const GeneratedIncoming &g, const QDate &day, const QTime &time, int i)
{
    InvoiceInfoResult e;
    const quint64 n = quint64(g.batch) * quint64(GeneratedIncoming::MaxCount) + quint64(i);
    e.UUID = u"%1-%2-4%3-8%4-%5"_s.arg(quint32(0x5A000000u + g.batch), 8, 16, QLatin1Char('0'))
                 .arg(quint32((n >> 32) & 0xFFFF), 4, 16, QLatin1Char('0'))
                 .arg(quint32((n >> 16) & 0xFFF), 3, 16, QLatin1Char('0'))
                 .arg(quint32(n & 0xFFF), 3, 16, QLatin1Char('0'))
                 .arg(n * 2654435761ULL % 0x1000000000000ULL, 12, 16, QLatin1Char('0'))
                 .toUpper();
    e.InvoiceId = u"G%1%2%3"_s.arg(g.batch % 100, 2, 10, QLatin1Char('0'))
                      .arg(day.year())
                      .arg(i + 1, 9, 10, QLatin1Char('0'));
    const int supplier = i % 250;
    e.StatusDescription = u"Başarıyla tamamlandı"_s;
    e.StatusCode = 1300;
    e.Invoicetypecode = i % 7 == 0 ? u"IADE"_s : u"SATIS"_s;
    e.Profileid = i % 3 == 0 ? u"TEMELFATURA"_s : u"TICARIFATURA"_s;
    e.Sendertaxid = QString::number(1000000000LL + supplier * 7919);
    e.Receivertaxid = g.receiverVkn;
    e.ReceiverPostBoxName = g.receiverPostbox;
    e.SenderPostBoxName = u"urn:mail:defaultgb@tedarikci%1.com.tr"_s.arg(supplier);
    e.Partyname = u"Tedarikçi %1 Oto Yedek Parça Sanayi ve Ticaret A.Ş."_s.arg(supplier);
    e.DocumentCurrency = u"TRY"_s;
    e.Issuedate = QDateTime(day, QTime(0, 0));
    e.Issuetime = QDateTime(day, time);
    e.Createdate = QDateTime(day, time).addSecs(600);
    const qint64 cents = 10000 + qint64(i % 997) * 1337;
    const auto amount = [](qint64 c) {
        return u"%1.%2"_s.arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
    };
    e.ChargeTotalAmount = amount(cents);
    e.TaxTotalAmount = amount(cents / 5);
    e.AllowanceTotalAmount = u"0"_s;
    e.Payableamount = amount(cents + cents / 5);
    e.Direction = Direction::Incoming;
    return e;
}

} // namespace

void GeneratedIncoming::appendListed(const QDateTime &start, const QDateTime &end,
                                     QList<InvoiceInfoResult> &out) const
{
    if (count <= 0 || !from.isValid() || !to.isValid() || to < from)
        return;
    const QDateTime s = local(start), e = local(end);
    const qint64 days = from.daysTo(to) + 1;
    for (QDate day = std::max(from, s.date()); day <= to && day <= e.date(); day = day.addDays(1)) {
        const QDateTime issued(day, QTime(0, 0));
        if (issued < s || issued > e)
            continue;
        const qint64 k = from.daysTo(day);
        const int begin = int(k * count / days), stop = int((k + 1) * count / days);
        out.reserve(out.size() + (stop - begin));
        // Issued one after the other from 08:00 to 18:00, so the day's list is in the order of arrival.
        for (int i = begin; i < stop; ++i)
            out.append(
                entry(*this, day, QTime(8, 0).addSecs(int(qint64(i - begin) * 36000 / (stop - begin))), i));
    }
}

QJsonObject GeneratedIncoming::toJson() const
{
    return {{u"account"_s, account},
            {u"from"_s, from.toString(Qt::ISODate)},
            {u"to"_s, to.toString(Qt::ISODate)},
            {u"count"_s, count},
            {u"batch"_s, batch},
            {u"receiverVkn"_s, receiverVkn},
            {u"receiverPostbox"_s, receiverPostbox}};
}

GeneratedIncoming GeneratedIncoming::fromJson(const QJsonObject &o)
{
    GeneratedIncoming g;
    g.account = o.value(u"account"_s).toString();
    g.from = QDate::fromString(o.value(u"from"_s).toString(), Qt::ISODate);
    g.to = QDate::fromString(o.value(u"to"_s).toString(), Qt::ISODate);
    g.count = o.value(u"count"_s).toInt();
    g.batch = o.value(u"batch"_s).toInt();
    g.receiverVkn = o.value(u"receiverVkn"_s).toString();
    g.receiverPostbox = o.value(u"receiverPostbox"_s).toString();
    return g;
}

} // namespace efatura::sandbox
