/*
 * Generates a batch of incoming invoices on demand from a few stored settings instead of keeping
 * the invoices themselves. appendListed spreads count invoices evenly over the days from..to and
 * emits those whose issue day falls in the requested window. find reverses a UUID to the invoice's
 * index and rebuilds the same entry. Both share the per-day split and the 08:00-18:00 spacing, so
 * a listed entry and its looked-up entry are identical. xml turns an entry into an invoice
 * document, and toJson and fromJson store and restore the settings.
 */
#include "GeneratedIncoming.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::sandbox {

namespace {

// Local date and time as written on both sides, as the other documents are compared.
QDateTime local(const QDateTime &t)
{
    // Rebuilds the value from its date and time fields in local time, dropping the original's time
    // spec or offset. Request bounds are then compared by their wall-clock reading.
    return QDateTime(t.date(), t.time());
}

// The i-th invoice of the batch, issued on `day` at `time`.
InvoiceInfoResult entry(const GeneratedIncoming &g, const QDate &day, const QTime &time, int i)
{
    InvoiceInfoResult e;
    // n is unique across batches as long as i stays below MaxCount. The first UUID group holds a
    // constant plus batch. Groups two to four carry bits 32-47, 16-27 and 0-11 of n behind the
    // fixed digits 4 and 8. The last group is n times a constant, modulo 2^48.
    const quint64 n = quint64(g.batch) * quint64(GeneratedIncoming::MaxCount) + quint64(i);
    e.UUID = u"%1-%2-4%3-8%4-%5"_s.arg(quint32(0x5A000000u + g.batch), 8, 16, QLatin1Char('0'))
                 .arg(quint32((n >> 32) & 0xFFFF), 4, 16, QLatin1Char('0'))
                 .arg(quint32((n >> 16) & 0xFFF), 3, 16, QLatin1Char('0'))
                 .arg(quint32(n & 0xFFF), 3, 16, QLatin1Char('0'))
                 .arg(n * 2654435761ULL % 0x1000000000000ULL, 12, 16, QLatin1Char('0'))
                 .toUpper();
    // Example: batch 3, a day in 2024 and i = 0 give "G032024000000001".
    e.InvoiceId = u"G%1%2%3"_s.arg(g.batch % 100, 2, 10, QLatin1Char('0'))
                      .arg(day.year())
                      .arg(i + 1, 9, 10, QLatin1Char('0'));
    // Suppliers repeat every 250 invoices. Each supplier's tax id is 1000000000 + supplier × 7919,
    // so its sender fields stay stable across invoices.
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
    // Amounts are built in kuruş. For example, i = 1 gives 11337 → "113.37". The tax is (22674 +
    // 5) / 10 = 2267 → "22.67", and the payable amount is "136.04".
    const qint64 cents = 10000 + qint64(i % 997) * 1337;
    const auto amount = [](qint64 c) {
        return u"%1.%2"_s.arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
    };
    // One line at 20 % VAT, the tax rounded to the kuruş as the document's line rounds it.
    const qint64 tax = (cents * 2 + 5) / 10;
    e.ChargeTotalAmount = amount(cents);
    e.TaxTotalAmount = amount(tax);
    e.AllowanceTotalAmount = u"0"_s;
    e.Payableamount = amount(cents + tax);
    e.Direction = Direction::Incoming;
    return e;
}

} // namespace

void GeneratedIncoming::appendListed(const QDateTime &start, const QDateTime &end,
                                     QList<InvoiceInfoResult> &out) const
{
    // A batch with no invoices, an unset day, or an inverted range lists nothing.
    if (count <= 0 || !from.isValid() || !to.isValid() || to < from)
        return;
    const QDateTime s = local(start), e = local(end);
    // The count of days is inclusive: from equal to to counts as one day.
    const qint64 days = from.daysTo(to) + 1;
    // Walks only the days both ranges share, from the later start day to the earlier end day.
    for (QDate day = std::max(from, s.date()); day <= to && day <= e.date(); day = day.addDays(1)) {
        const QDateTime issued(day, QTime(0, 0));
        // Every invoice is issued at midnight, so a day is kept only when its midnight lies within
        // [s, e]. A window that starts at 10:00 skips that day's invoices entirely.
        if (issued < s || issued > e)
            continue;
        const qint64 k = from.daysTo(day);
        // Day k holds the indices [k·count/days, (k+1)·count/days). With count 10 over 3 days the
        // shares are [0,3), [3,6) and [6,10): they cover every index once, without gaps.
        const int begin = int(k * count / days), stop = int((k + 1) * count / days);
        out.reserve(out.size() + (stop - begin));
        // Issued one after the other from 08:00 to 18:00, so the day's list is in the order of arrival.
        for (int i = begin; i < stop; ++i)
            out.append(
                entry(*this, day, QTime(8, 0).addSecs(int(qint64(i - begin) * 36000 / (stop - begin))), i));
    }
}

std::optional<InvoiceInfoResult> GeneratedIncoming::find(const QString &uuid) const
{
    // The UUID carries the invoice's sequence number n in its middle groups, but for the bits 12-15 and
    // 28-31; the last group (n times a constant) tells which of those candidates it is.
    const QStringList g = uuid.trimmed().toUpper().split(u'-');
    // Trimming and upper-casing come first, so a lower-case or padded UUID is still found. Any
    // other shape, or a batch that lists nothing, gives no match.
    if (count <= 0 || !from.isValid() || !to.isValid() || to < from || g.size() != 5 || g.at(0).size() != 8 ||
        g.at(1).size() != 4 || g.at(2).size() != 4 || g.at(3).size() != 4 || g.at(4).size() != 12 ||
        !g.at(2).startsWith(u'4') || !g.at(3).startsWith(u'8'))
        return std::nullopt;
    bool ok[5] = {};
    const quint64 first = g.at(0).toULongLong(&ok[0], 16);
    const quint64 high = g.at(1).toULongLong(&ok[1], 16);
    const quint64 middle = g.at(2).mid(1).toULongLong(&ok[2], 16);
    const quint64 low = g.at(3).mid(1).toULongLong(&ok[3], 16);
    const quint64 check = g.at(4).toULongLong(&ok[4], 16);
    // The first group must equal this batch's prefix, so a UUID from another batch is not matched.
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || first != quint64(quint32(0x5A000000u + batch)))
        return std::nullopt;
    const quint64 base = quint64(batch) * quint64(MaxCount);
    const qint64 days = from.daysTo(to) + 1;
    // The two missing 4-bit pieces give 256 candidates. Only one whose product matches the last
    // group and whose index falls within this batch's count is accepted.
    for (quint64 upper = 0; upper < 16; ++upper)
        for (quint64 lower = 0; lower < 16; ++lower) {
            const quint64 n = (high << 32) | (upper << 28) | (middle << 16) | (lower << 12) | low;
            if (n * 2654435761ULL % 0x1000000000000ULL != check || n < base || n - base >= quint64(count))
                continue;
            const int i = int(n - base);
            // The day whose share of the batch holds i, as appendListed spreads them.
            for (qint64 k = std::max<qint64>(0, qint64(i) * days / count - 1); k < days; ++k) {
                const int begin = int(k * count / days), stop = int((k + 1) * count / days);
                if (i < begin || i >= stop)
                    continue;
                const QTime time = QTime(8, 0).addSecs(int(qint64(i - begin) * 36000 / (stop - begin)));
                return entry(*this, from.addDays(k), time, i);
            }
        }
    return std::nullopt;
}

QByteArray GeneratedIncoming::xml(const InvoiceInfoResult &e, const SampleParty &customer)
{
    SampleInvoice s;
    s.id = e.InvoiceId;
    s.uuid = e.UUID;
    s.profileId = e.Profileid;
    s.invoiceTypeCode = e.Invoicetypecode;
    s.issueDate = e.Issuedate.date();
    s.issueTime = e.Issuetime.time();
    s.supplier = {e.Sendertaxid, e.Partyname, u"Sanayi Caddesi No: 12"_s, u"Merkez"_s, u"İstanbul"_s,
                  u"Marmara"_s,  QString()};
    s.customer = customer;
    s.lines.append({u"Yedek parça"_s, 1, e.ChargeTotalAmount.toDouble(), 20});
    return makeInvoiceXml(s);
}

QJsonObject GeneratedIncoming::toJson() const
{
    // Dates are written in ISO form so that fromJson can read them back.
    return {{u"account"_s, account},
            {u"from"_s, from.toString(Qt::ISODate)},
            {u"to"_s, to.toString(Qt::ISODate)},
            {u"count"_s, count},
            {u"batch"_s, batch},
            {u"receiverVkn"_s, receiverVkn},
            {u"receiverPostbox"_s, receiverPostbox}};
}

// A missing or wrong key leaves an empty string, an invalid date or 0. With an invalid date or a
// zero count, appendListed and find return nothing.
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
