/*
 * Works out each invoice line's amounts in Decimal from quantity, unit price and discount, and
 * compares the firm's stored columns with them within one kuruş. Discount, VAT and withholding
 * columns are checked against their rates of the proper base. The lines' sums are then compared
 * with the header's totals, allowing one kuruş per line. The first disagreement ends the work with
 * a Turkish message naming the invoice, the line, the table and the column to correct; otherwise
 * the figures are returned for the document builder.
 */
#include "InvoiceArithmetic.h"

#include "TaxGroups.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

const Decimal kurus = *Decimal::fromString(u"0.01");

Decimal money(double value)
{
    return Decimal::fromDouble(value).rounded(2);
}

// amount × rate × 0.01 rounded to kuruş: 200 at rate 18 gives 36.00.
Decimal percentOf(const Decimal &amount, double rate)
{
    return (amount * Decimal::fromDouble(rate) * kurus).rounded(2);
}

Decimal difference(const Decimal &a, const Decimal &b)
{
    const Decimal d = a - b;
    return d.isNegative() ? -d : d;
}

// A figure as the accountant reads it: decimal comma, two decimals at least.
QString figure(const Decimal &value)
{
    QString text = value.toString();
    const qsizetype point = text.indexOf(u'.');
    if (point < 0 || text.size() - point - 1 < 2)
        text = value.toFixed(2);
    return text.replace(u'.', u',');
}

QString lineLabel(const FaturaUst &h, int line, const FaturaAlt &l)
{
    const QString name = l.STOKCINSI.trimmed();
    return u"Fatura %1, satır %2%3"_s.arg(h.FATURANO)
        .arg(line)
        .arg(name.isEmpty() ? QString() : u" (%1)"_s.arg(name));
}

Error disagreement(const QString &where, const QString &table, const QString &column, const Decimal &firm,
                   const Decimal &computed, const QString &how, const Decimal &allowed)
{
    return makeError(ErrorKind::Input,
                     u"%1: %2.%3 %4, %5 %6; fark %7 (yuvarlamadan en fazla %8 olabilir). %2 tablosunda "
                     "%3 sütununu düzeltiniz."_s.arg(where, table, column, figure(firm), how,
                                                     figure(computed), figure(difference(firm, computed)),
                                                     figure(allowed)));
}

// A line's column against its rate of a base (the discount of the amount before it, the VAT of the
// line, the withheld part of the VAT); how names the base and the rate (%1, %2).
std::optional<Error> rateDisagrees(const QString &where, const QString &column, const Decimal &firm,
                                   const Decimal &base, double rate, const QString &how)
{
    const Decimal byRate = percentOf(base, rate);
    // A difference of exactly one kuruş still passes; only more than 0.01 is a disagreement.
    if (!(kurus < difference(firm, byRate)))
        return std::nullopt;
    return disagreement(where, u"fatura_alt"_s, column, firm, byRate,
                        how.arg(figure(base), figure(Decimal::fromDouble(rate))), kurus);
}

} // namespace

// Like figure but keeps the decimal point: "12.5" gives "12.50", "1.2345" stays as it is.
QString priceText(const Decimal &price)
{
    const QString text = price.toString();
    const qsizetype point = text.indexOf(u'.');
    return point < 0 || text.size() - point - 1 < 2 ? price.toFixed(2) : text;
}

Result<InvoiceFigures> invoiceFigures(const FaturaUst &h, const QList<FaturaAlt> &lines)
{
    const bool withholding = h.E_FATURA_TIPI == u"TEVKIFAT"_s;
    InvoiceFigures f;
    f.lines.reserve(lines.size());
    int n = 0;
    for (const FaturaAlt &l : lines) {
        ++n;
        LineFigures x;
        x.quantity = Decimal::fromDouble(l.MIKTAR);
        x.price = Decimal::fromDouble(l.BIRIMFIYATIYTL);
        x.discount = money(l.ISKONTOYTL);
        // The gross is derived from the rounded amount: quantity 3, price 1.333 and discount 0.50
        // give amount 3.50 and gross 4.00, so gross minus discount always equals the amount.
        const Decimal product = x.quantity * x.price;
        x.amount = (product - x.discount).rounded(2);
        x.gross = x.amount + x.discount;
        const QString where = lineLabel(h, n, l);
        const QString how = u"miktar × birim fiyat − iskonto (%1 × %2 − %3) ="_s.arg(
            figure(x.quantity), figure(x.price), figure(x.discount));
        const Decimal net = money(l.SATIRTOPLAMIYTL);
        if (kurus < difference(net, x.amount))
            return disagreement(where, u"fatura_alt"_s, u"SATIRTOPLAMIYTL"_s, net, x.amount, how, kurus);
        // The line total is kept before or after the discount, depending on the firm's program.
        const Decimal total = money(l.TOPLAMTUTARYTL);
        // Accepted if within a kuruş of either the amount after discount or the gross before it;
        // the message shows the amount after discount.
        if (kurus < difference(total, x.amount) && kurus < difference(total, x.gross))
            return disagreement(where, u"fatura_alt"_s, u"TOPLAMTUTARYTL"_s, total, x.amount, how, kurus);
        // A discount rate is checked only when ISK1 is set; a discount entered as an amount alone
        // is taken as it is.
        if (l.ISK1 != 0)
            if (auto e = rateDisagrees(where, u"ISKONTOYTL"_s, x.discount, x.gross, l.ISK1,
                                       u"iskontosuz tutar %1 üzerinden yüzde %2 iskonto (ISK1) ="_s))
                return *e;
        x.vat = money(l.KDVTUTARIYTL);
        if (auto e = rateDisagrees(where, u"KDVTUTARIYTL"_s, x.vat, x.amount, l.KDV,
                                   u"satır tutarı %1 üzerinden yüzde %2 KDV ="_s))
            return *e;
        // For other invoices and lines x.withheld keeps its default value and is summed as such.
        if (withholding && withholdingApplies(l)) {
            x.withheld = money(l.TEVKIFAT_TUTAR);
            if (auto e = rateDisagrees(where, u"TEVKIFAT_TUTAR"_s, x.withheld, x.vat, l.TEVKIFAT_YUZDE,
                                       u"KDV %1 üzerinden yüzde %2 tevkifat ="_s))
                return *e;
        }
        f.lineExtension += x.gross;
        f.allowance += x.discount;
        f.taxExclusive += x.amount;
        f.vat += x.vat;
        f.withheld += x.withheld;
        f.lines.append(x);
    }
    f.payable = money(h.GENELTOPLAM);

    // The header's totals may differ from the lines' by the rounding of each line, no more.
    const Decimal allowed = Decimal::fromInteger(std::max<qsizetype>(1, lines.size())) * kurus;
    const QString where = u"Fatura %1"_s.arg(h.FATURANO);
    const struct {
        const char16_t *column;
        double firm;
        Decimal computed;
        const char16_t *how;
    } totals[] = {
        {u"TOPLAMTUTAR", h.TOPLAMTUTAR, f.taxExclusive, u"satırların iskonto sonrası tutarlarının toplamı"},
        {u"ISKTUTAR", h.ISKTUTAR, f.allowance, u"satırların iskontolarının (ISKONTOYTL) toplamı"},
        {u"KDVTUTAR", h.KDVTUTAR, f.vat, u"satırların KDV tutarlarının (KDVTUTARIYTL) toplamı"},
        {u"TEVKIFATKDVTUTAR", withholding ? h.TEVKIFATKDVTUTAR : 0.0, f.withheld,
         u"satırların tevkifat tutarlarının (TEVKIFAT_TUTAR) toplamı"},
        {u"GENELTOPLAM", h.GENELTOPLAM, f.taxInclusive() - f.withheld,
         u"satırların tutarı + KDV − tevkifat toplamı"},
    };
    for (const auto &t : totals) {
        const Decimal firm = money(t.firm);
        if (allowed < difference(firm, t.computed))
            return disagreement(where, u"fatura_ust"_s, QString::fromUtf16(t.column), firm, t.computed,
                                QString::fromUtf16(t.how), allowed);
    }
    return f;
}

} // namespace efatura
