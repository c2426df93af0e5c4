/*
 * Fills the database with a reproducible working set for the demo firm: invoice headers, invoice
 * lines, queue rows, one parameters row and one user. load() draws every choice (buyer, date,
 * items, quantities, invoice type) from a seeded xorshift generator, so a seed and a base date
 * always give the same rows on any platform. Amounts are kept as integer kuruş and ten-thousandths
 * of a lira while lines are built, summed into the header totals, and converted to lira doubles
 * only when stored. All rows are built in memory first, then the tables are cleared and refilled
 * inside one transaction that is rolled back on the first failing step.
 */
#include "DemoData.h"

#include "DemoCatalog.h"
#include "common/Clock.h"
#include "data/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>
#include <QVariantList>

#include <cmath>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace efatura::demo {

namespace {

// xorshift64*: the same numbers on every platform, unlike the standard distributions.
class Random {
public:
    // A zero seed is replaced, because an xorshift state of zero stays zero on every step and
    // would yield only zeros.
    explicit Random(quint64 seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    // Each call shifts the state three times and returns it scaled by a fixed odd multiplier; the
    // state itself is kept unscaled, so the sequence depends only on the seed.
    quint64 next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 2685821657736338717ull;
    }
    // Returns 0 to n-1 by remainder; n must be positive. Every call advances the state, so the
    // count and order of calls in load() decide all later values.
    int below(int n) { return int(next() % quint64(n)); }
    // below(100) gives 0..99, so chance(25) is true for 25 of the 100 outcomes and chance(0)
    // never.
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 m_state;
};

// A sellable item: a unit name for display, a unit code for the document, a VAT rate in percent
// and a brand that only cars carry.
struct Item {
    QString code;
    QString name;
    QString unit;
    QString unitCode;
    qint64 price; // in ten-thousandths of a lira: unit prices may have four decimals
    int vat;
    QString brand;
};

// A withholding code of GİB's list with its percentage (the share of the VAT the buyer pays to the tax
// office instead of to the seller).
struct Withholding {
    QString code;
    QString name;
    int percent = 0;
};

// A VAT exemption code of GİB's list with its article and text.
struct Exemption {
    QString code;
    QString article;
    QString text;
};

// The withholding used for car rentals and the extra-driver service; 50 means half of the line's
// VAT is withheld.
const Withholding otherServices{u"616"_s, u"Diğer Hizmetler"_s, 50};

// The withholding of a line of a withholding invoice: rentals and driver services as other services,
// the services below with their own codes; goods and insurance carry none.
std::optional<Withholding> withholdingOf(const QString &itemCode)
{
    // Matched by code: every rental item starts with "ARC-", so a new car in cars() is withheld
    // automatically, while a new extra is not unless listed here.
    if (itemCode.startsWith(u"ARC-"_s) || itemCode == u"EK-SURUCU"_s)
        return otherServices;
    if (itemCode == u"TRANSFER"_s)
        return Withholding{u"614"_s, u"Servis Taşımacılığı Hizmeti"_s, 50};
    if (itemCode == u"BAKIM"_s)
        return Withholding{
            u"603"_s, u"Makine, Teçhizat, Demirbaş ve Taşıtlara Ait Tadil, Bakım ve Onarım Hizmetleri"_s, 70};
    if (itemCode == u"YUK-TASIMA"_s)
        return Withholding{u"624"_s, u"Yük Taşımacılığı Hizmeti"_s, 20};
    return std::nullopt;
}

// Services only some withholding buyers take, each with a withholding code of its own.
const QList<Item> &withheldServices()
{
    // Added only to withholding invoices, at most one per invoice; both codes have their own
    // entries in withholdingOf().
    static const QList<Item> list = {
        {u"BAKIM"_s, u"Müşteri Aracı Periyodik Bakım Hizmeti"_s, u"Adet"_s, u"C62"_s, 34000000, 20,
         QString()},
        {u"YUK-TASIMA"_s, u"Çekici ile Araç Taşıma Hizmeti"_s, u"Sefer"_s, u"C62"_s, 15000000, 20, QString()},
    };
    return list;
}

// Exemption codes for invoices of type ISTISNA; load() indexes them with a remainder, so any
// length works.
const QList<Exemption> &exemptions()
{
    static const QList<Exemption> list = {
        {u"312"_s, u"15/a"_s, u"Diplomatik Organ ve Misyonlara Yapılan Teslim ve Hizmetler"_s},
        {u"313"_s, u"15/b"_s, u"Uluslararası Kuruluşlara Yapılan Teslim ve Hizmetler"_s},
        {u"302"_s, u"11/1-a"_s, u"Hizmet İhracatı"_s},
    };
    return list;
}

// Given to every zero-rate line of an invoice that is not an exemption invoice, so such a line
// still carries an exemption code and text.
const Exemption notExempt{u"351"_s, QString(), u"KDV - İstisna Olmayan Diğer"_s};

// Car rentals: the first line of each invoice is one of these. The last entry is the only monthly
// one and is used for the fleet invoice, so it must stay last.
const QList<Item> &cars()
{
    static const QList<Item> list = {
        {u"ARC-EGEA"_s, u"Araç Kiralama - Fiat Egea 1.3 Multijet (Günlük)"_s, u"Gün"_s, u"DAY"_s, 14500000,
         20, u"Fiat"_s},
        {u"ARC-CLIO"_s, u"Araç Kiralama - Renault Clio 1.0 TCe (Günlük)"_s, u"Gün"_s, u"DAY"_s, 12500000, 20,
         u"Renault"_s},
        {u"ARC-COROLLA"_s, u"Araç Kiralama - Toyota Corolla 1.5 Hibrit (Günlük)"_s, u"Gün"_s, u"DAY"_s,
         19000000, 20, u"Toyota"_s},
        {u"ARC-PASSAT"_s, u"Araç Kiralama - Volkswagen Passat 1.5 TSI (Günlük)"_s, u"Gün"_s, u"DAY"_s,
         27500000, 20, u"Volkswagen"_s},
        {u"ARC-TRANSIT"_s, u"Araç Kiralama - Ford Transit Custom Minibüs (Günlük)"_s, u"Gün"_s, u"DAY"_s,
         34000000, 20, u"Ford"_s},
        {u"ARC-AYLIK"_s, u"Uzun Dönem Kiralama - Dacia Duster 1.5 dCi (Aylık)"_s, u"Ay"_s, u"MON"_s,
         325000000, 20, u"Dacia"_s},
    };
    return list;
}

// Extras added to ordinary invoices; the last entry, with a 1 % VAT rate and no withholding code,
// is also the item forced onto every withholding invoice, so its place at the end matters.
const QList<Item> &extras()
{
    static const QList<Item> list = {
        {u"EK-SURUCU"_s, u"Ek Sürücü Hizmeti"_s, u"Gün"_s, u"DAY"_s, 1500000, 20, QString()},
        {u"BEBEK-KLTK"_s, u"Bebek Koltuğu"_s, u"Adet"_s, u"C62"_s, 750000, 20, QString()},
        {u"KASKO-TAM"_s, u"Tam Kasko Güvencesi (Muafiyetsiz)"_s, u"Gün"_s, u"DAY"_s, 3200000, 20, QString()},
        {u"YAKIT-FRK"_s, u"Yakıt Farkı (Benzin)"_s, u"Litre"_s, u"LTR"_s, 443525, 20, QString()},
        {u"KM-ASIM"_s, u"Kilometre Aşım Bedeli"_s, u"Km"_s, u"KMT"_s, 37475, 20, QString()},
        {u"TRANSFER"_s, u"Havalimanı Teslim/İade Hizmeti"_s, u"Adet"_s, u"C62"_s, 6000000, 10, QString()},
        {u"YOL-KITABI"_s, u"Türkiye Karayolları Haritası (Kitap)"_s, u"Adet"_s, u"C62"_s, 1800000, 1,
         QString()},
    };
    return list;
}

struct Branch {
    QString code;
    QString name;
};

const QList<Branch> &branches()
{
    static const QList<Branch> list = {
        {u"01"_s, u"Merkez Ofis - Ataşehir"_s},
        {u"02"_s, u"Sabiha Gökçen Havalimanı"_s},
        {u"03"_s, u"Antalya Havalimanı"_s},
        {u"04"_s, u"İzmir Adnan Menderes"_s},
    };
    return list;
}

// Builds a plate from a listed province code, three letters and a number from 100 to 999; it draws
// five random values, always in this order.
QString plate(Random &r)
{
    static const QStringList cities = {u"34"_s, u"06"_s, u"35"_s, u"07"_s, u"16"_s};
    static const QString letters = u"ABCDEFGHJKLMNPRSTUVYZ"_s;
    return u"%1 %2%3%4 %5"_s.arg(cities.at(r.below(int(cities.size()))))
        .arg(letters.at(r.below(int(letters.size()))))
        .arg(letters.at(r.below(int(letters.size()))))
        .arg(letters.at(r.below(int(letters.size()))))
        .arg(100 + r.below(900));
}

// Builds a version-4 style UUID from two random 64-bit values, using no system source, so it
// repeats with the seed.
QString uuid(Random &r)
{
    const quint64 a = r.next();
    const quint64 b = r.next();
    // Both values are padded to 16 hex digits, giving 32; index 12 is set to the version digit,
    // and index 16 gets one of 8, 9, a or b from the two lowest bits of a, before the string is
    // cut into groups of 8, 4, 4, 4 and 12 and upper-cased.
    QString hex = u"%1%2"_s.arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
    // Version 4, variant 1.
    hex[12] = QLatin1Char('4');
    hex[16] = QLatin1Char("89ab"[a & 3]);
    return (hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
            QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12))
        .toUpper();
}

// Converts integer kuruş to lira for storage, e.g. 435000 becomes 4350.0.
double money(qint64 kurus)
{
    return double(kurus) / 100.0;
}

// Inserts the rows in statements of up to 200 rows, every value bound.
Status insertRows(const QSqlDatabase &db, const QString &table, const QStringList &columns,
                  const QList<QVariantList> &rows)
{
    // With 450 rows this runs three statements of 200, 200 and 50 rows; an empty list runs none
    // and succeeds.
    constexpr int batch = 200;
    // One placeholder group per row, e.g. "(?,?,?)" for three columns; each row's values must be
    // in the same order as columns and as many.
    const QString one = u"("_s + QStringList(columns.size(), u"?"_s).join(u","_s) + u")"_s;
    for (qsizetype start = 0; start < rows.size(); start += batch) {
        const qsizetype n = std::min<qsizetype>(batch, rows.size() - start);
        const QString sql = u"INSERT INTO %1 (%2) VALUES "_s.arg(table, columns.join(u","_s)) +
                            QStringList(n, one).join(u","_s);
        QSqlQuery q(db);
        if (!q.prepare(sql))
            return databaseError(q.lastError());
        int position = 0;
        // Positional binding runs across all rows of the batch, so a row with too few or too many
        // values shifts every later value into the wrong column.
        for (qsizetype i = start; i < start + n; ++i)
            for (const QVariant &v : rows.at(i))
                q.bindValue(position++, v);
        if (!q.exec())
            return databaseError(q.lastError());
    }
    return {};
}

} // namespace

// Builds all rows first and touches the database only afterwards, so a failure while generating
// leaves the tables as they were. The returned Summary counts invoices, invoice lines and invoices
// of registered buyers.
Result<Summary> load(const QSqlDatabase &db, const Options &options)
{
    // The seed fixes every drawn value; without a valid baseDate the dates follow today's clock,
    // so only a fixed base date makes two runs identical.
    Random r(options.seed);
    const QDate base = options.baseDate.isValid() ? options.baseDate : Clock::today();
    const Firm &f = firm();
    const QList<Buyer> &all = buyers();
    Summary summary;

    QList<QVariantList> ust, alt, queue;
    // The first registered firm takes the fleet invoice of 500 lines (the seventh invoice).
    const Buyer *fleetBuyer = nullptr;
    // Takes the first buyer in list order that is both registered and a firm; if there were none,
    // no fleet invoice is made.
    for (const Buyer &b : all)
        if (!fleetBuyer && b.registered && !b.isPerson())
            fleetBuyer = &b;
    for (int i = 0; i < options.count; ++i) {
        // The invoice number takes seq directly: for seq 7 it is "SFA", the four-digit year and
        // "000000007", sixteen characters in all, the length written to SFUZUNLUK below.
        const int seq = i + 1;
        // There is no fleet invoice when fewer than seven invoices are asked for.
        const bool fleet = seq == 7 && fleetBuyer;
        const Buyer &buyer = fleet ? *fleetBuyer : all.at(r.below(int(all.size())));
        // The date is the base date or up to five days before it, since below(6) gives 0..5.
        const QDate date = base.addDays(-r.below(6));
        // Three characters, the year and nine digits: the form GİB's rules require of an invoice number.
        const QString number = u"SFA%1%2"_s.arg(date.year()).arg(seq, 9, 10, QLatin1Char('0'));
        const QString id = uuid(r);
        // Hours 8 to 19, minutes 0 to 59.
        const QTime time(8 + r.below(12), r.below(60));
        const bool firm = buyer.registered && !buyer.isPerson();
        // shape splits 0..99 into bands: 0–11 withholding and 12–16 exemption (both only for
        // registered firms), 17–21 returns, the rest plain sales. The fleet invoice uses 100,
        // outside every band, so it is always a plain sale.
        const int shape = fleet ? 100 : r.below(100);
        // Withholding, exemption (every line 0 %, several codes) and returns, besides plain sales.
        const bool withholding = firm && shape < 12;
        const bool exempt = firm && shape >= 12 && shape < 17;
        const bool refund = !withholding && !exempt && shape >= 17 && shape < 22;
        // Because && stops early, chance(8) and chance(25) only draw when the earlier terms allow
        // it; the number of draws per invoice thus varies, and changing a condition shifts every
        // later invoice.
        const bool exemptLine = !withholding && !exempt && !refund && r.chance(8);
        const bool discount = !fleet && r.chance(25);
        // Unregistered buyers always get the e-Arşiv scenario; registered ones draw commercial or
        // basic invoices at 80 to 20.
        const QString scenario =
            buyer.registered ? (r.chance(80) ? u"TICARIFATURA"_s : u"TEMELFATURA"_s) : u"EARSIVFATURA"_s;
        const QString typeCode = withholding ? u"TEVKIFAT"_s
                                 : exempt    ? u"ISTISNA"_s
                                 : refund    ? u"IADE"_s
                                             : u"SATIS"_s;
        const Branch &branch = branches().at(r.below(int(branches().size())));
        const Item &car = fleet ? cars().last() : cars().at(r.below(int(cars().size())));
        const QString carPlate = plate(r);

        struct Line {
            Item item;
            qint64 quantityThousandths;
            QString serial;
            QString special1, special2, special3;
        };
        QList<Line> lines;
        // A monthly rental counts one unit; a daily one runs 1 to 14 days, and the quantity is
        // stored in thousandths, so 3 days become 3000.
        const int days = car.unitCode == u"MON"_s ? 1 : 1 + r.below(14);
        lines.append({car, qint64(days) * 1000, carPlate, {}, {}, {}});
        const int extraCount = fleet ? 0 : r.below(4);
        for (int e = 0; e < extraCount; ++e) {
            const Item &x = extras().at(r.below(int(extras().size())));
            qint64 q = 1000;
            // Daily extras follow the rental days, fuel gets 5.000 to 44.999 litres, kilometres 50
            // to 449 whole units, and anything else one unit.
            if (x.unitCode == u"DAY"_s)
                q = qint64(days) * 1000;
            else if (x.unitCode == u"LTR"_s)
                q = 5000 + r.below(40000); // litres with three decimals
            else if (x.unitCode == u"KMT"_s)
                q = qint64(50 + r.below(400)) * 1000;
            lines.append({x, q, QString(), {}, r.chance(10) ? u"   "_s : QString(), {}});
        }
        if (withholding) {
            // A book without withholding, so that withheld and other lines meet in one invoice.
            lines.append({extras().last(), 1000, QString(), {}, {}, {}});
            // With 60 % chance one of the separately withheld services is added to the withholding
            // invoice, besides the book line.
            if (r.chance(60))
                lines.append({withheldServices().at(r.below(int(withheldServices().size()))),
                              1000,
                              QString(),
                              {},
                              {},
                              {}});
        }
        // The fleet invoice has the monthly car on its first line and 499 more lines of it with
        // their own plates, 500 lines in all.
        if (fleet)
            for (int k = 1; k < 500; ++k)
                lines.append({car, 1000, plate(r), {}, {}, {}});
        // A zero-rate line whose price runs 500 to 4499.9999 lira; outside an exemption invoice it
        // takes the general non-exempt code.
        if (exemptLine)
            lines.append({Item{u"HASAR-RUCU"_s, u"Hasar Bedeli Yansıtma (Sigorta Rücu)"_s, u"Adet"_s,
                               u"C62"_s, qint64(5000000 + r.below(40000000)), 0, QString()},
                          1000,
                          carPlate,
                          {},
                          {},
                          {}});

        qint64 totalNet = 0, totalDiscount = 0, totalVat = 0, totalWithheld = 0;
        int order = 0;
        for (const Line &l : lines) {
            ++order;
            const double quantity = double(l.quantityThousandths) / 1000.0;
            // On an exemption invoice every line is forced to 0 % whatever its item's rate.
            const int vatRate = exempt ? 0 : l.item.vat;
            // Zero-rate lines never get the discount, even on a discounted invoice.
            const int discountRate = discount && vatRate > 0 ? 10 : 0;
            // Kuruş from ten-thousandths of a lira times thousandths of a unit.
            const qint64 gross =
                qint64(std::llround(double(l.item.price) * double(l.quantityThousandths) / 1e5));
            // The discount is its rate of the line, rounded as the document's factor × base would be.
            const qint64 lineDiscount = (gross * discountRate + 50) / 100;
            // Worked through for a daily car at 14500000 ten-thousandths for 3000 thousandths:
            // gross = 14500000 × 3000 / 1e5 = 435000 kuruş; a 10 % discount is (4350000 + 50) /
            // 100 = 43500; net 391500; 20 % VAT 78300; on a withholding invoice 50 % of that,
            // 39150, is withheld.
            const qint64 net = gross - lineDiscount;
            const qint64 vat = qint64(std::llround(double(net) * vatRate / 100.0));
            const std::optional<Withholding> withheldBy =
                withholding ? withholdingOf(l.item.code) : std::nullopt;
            const qint64 withheld =
                withheldBy ? qint64(std::llround(double(vat) * withheldBy->percent / 100.0)) : 0;
            std::optional<Exemption> exemption;
            // The first line of the n-th invoice takes index i modulo the list length, e.g. i = 4
            // gives the second entry; later lines draw theirs, so one invoice can carry several
            // codes.
            if (exempt)
                exemption = exemptions().at((order == 1 ? i : r.below(100)) % exemptions().size());
            else if (vatRate == 0)
                exemption = notExempt;
            totalNet += net;
            totalDiscount += lineDiscount;
            totalVat += vat;
            totalWithheld += withheld;
            const double unitPrice = double(l.item.price) / 10000.0;
            // The values are positional and must stay in the order of the fatura_alt column list
            // given to insertRows below; the unit price is stored twice and once with the discount
            // applied.
            alt.append({number,
                        number,
                        order,
                        l.item.code,
                        l.serial,
                        l.item.name,
                        quantity,
                        l.item.unit,
                        l.item.unitCode,
                        unitPrice,
                        unitPrice,
                        unitPrice * (100 - discountRate) / 100.0,
                        double(discountRate),
                        money(lineDiscount),
                        double(vatRate),
                        money(vat),
                        money(net),
                        money(net),
                        exemption ? exemption->code : QString(),
                        exemption ? exemption->article : QString(),
                        exemption ? exemption->text : QString(),
                        withheldBy ? withheldBy->code : QString(),
                        withheldBy ? withheldBy->name : QString(),
                        withheldBy ? double(withheldBy->percent) : 0.0,
                        money(withheld),
                        l.special1,
                        l.special2,
                        l.special3,
                        l.item.brand});
            // Counts every stored line, including the 500 of the fleet invoice.
            ++summary.lines;
        }
        // The payable total leaves out the withheld VAT, e.g. 391500 + 78300 − 39150 = 430650
        // kuruş.
        const qint64 grand = totalNet + totalVat - totalWithheld;
        const QString contract = u"RA-%1-%2"_s.arg(date.year()).arg(10000 + seq);
        const QString note =
            u"Kira sözleşmesi %1, %2 plakalı araç. Teslim: %3."_s.arg(contract, carPlate, branch.name);

        // Positional like the line rows, matching the fatura_ust column list; VNO holds the VKN or
        // TCKN, and the header's e-mail post-box field gets the buyer's e-mail only for registered
        // buyers.
        ust.append({number,
                    number,
                    date,
                    time,
                    id,
                    QString(),
                    buyer.accountCode,
                    buyer.name,
                    buyer.address,
                    buyer.district,
                    buyer.city,
                    buyer.postalCode,
                    u"Türkiye"_s,
                    buyer.taxOffice,
                    buyer.identifier(),
                    buyer.tckn,
                    buyer.email,
                    scenario,
                    r.chance(60) ? u"42"_s : u"48"_s,
                    u"false"_s,
                    u"Havale/EFT"_s,
                    typeCode,
                    note,
                    buyer.registered ? buyer.email : QString(),
                    money(totalNet),
                    money(totalDiscount),
                    money(totalVat),
                    money(totalWithheld),
                    money(grand),
                    QString()});

        // One invoice in five is booked to a second staff code, the rest to the central accounting
        // code.
        const bool otherStaff = r.chance(20);
        // The queue row, in the order of the e_fatura column list: every invoice starts with
        // status code "1" and no XML file, carrying the same number, UUID and totals as its
        // header.
        queue.append({date,
                      date,
                      u"SATIS"_s,
                      number,
                      id,
                      buyer.accountCode,
                      buyer.name,
                      buyer.vkn,
                      buyer.tckn,
                      money(totalNet),
                      money(totalVat),
                      money(grand),
                      u"1"_s,
                      u"Gönderilecek"_s,
                      QString(),
                      QString(),
                      scenario,
                      withholding ? u"Tevkifatlı Satış"_s
                      : exempt    ? u"İstisna"_s
                      : refund    ? u"İade"_s
                                  : u"Satış"_s,
                      buyer.email,
                      branch.code,
                      branch.name,
                      otherStaff ? u"P014"_s : u"0"_s,
                      otherStaff ? u"Selin Karaca"_s : u"Merkez Muhasebe"_s,
                      QString()});
        // Counts registered buyers, firms and persons alike.
        if (buyer.registered)
            ++summary.efatura;
        ++summary.invoices;
    }

    QSqlDatabase conn = db;
    // QSqlDatabase is a handle to the same connection as db, so the transaction covers every query
    // below that runs on conn.
    if (!conn.transaction())
        return databaseError(conn.lastError());
    // Rolls back before returning the error, so a failed load leaves the earlier contents of all
    // the tables in place.
    auto fail = [&](const Error &e) -> Result<Summary> {
        conn.rollback();
        return e;
    };
    // Every table load() fills is emptied first, as is gelen_uid, which gets no new rows.
    for (const QString &table : {u"e_fatura"_s, u"fatura_alt"_s, u"fatura_ust"_s, u"parametreler"_s,
                                 u"kullanici"_s, u"gelen_uid"_s}) {
        auto cleared = runSql(u"DELETE FROM "_s + table, {}, conn);
        if (!cleared)
            return fail(cleared.error());
    }

    // The five inserts run in array order: the single parameters row, the demo user, then headers,
    // lines and queue rows.
    const Status steps[] = {
        insertRows(conn, u"parametreler"_s, {u"SFONTAKI"_s,         u"SFUZUNLUK"_s,
                                             u"SFREFNO"_s,          u"HESAPONTAKI"_s,
                                             u"HESAPUZUNLUK"_s,     u"HESAPREFNO"_s,
                                             u"E_FIRMA_ADI"_s,      u"E_ADRES"_s,
                                             u"E_VERGI_N"_s,        u"E_VERGI_D"_s,
                                             u"E_POSTA_KODU"_s,     u"E_ULKE"_s,
                                             u"E_SEHIR"_s,          u"E_ILCE"_s,
                                             u"E_SEMA"_s,           u"E_FATURA_SEMA"_s,
                                             u"E_UBL_VERSIYON"_s,   u"E_UBL_OZEL"_s,
                                             u"E_SENARYO"_s,        u"E_PARABIRIMI"_s,
                                             u"E_FIRMATEL"_s,       u"E_FIRMAFAKS"_s,
                                             u"E_FIRMAMAIL"_s,      u"E_FIRMAWEB"_s,
                                             u"E_KULLANICIKODU"_s,  u"E_KULLANICIADI"_s,
                                             u"E_PAROLA"_s,         u"PREFIX_EARSIV"_s,
                                             u"PREFIX_EFATURA"_s,   u"PREFIX_EARSIV_G"_s,
                                             u"PREFIX_EFATURA_G"_s, u"E_FATURA_MUHURSUZ"_s,
                                             u"E_FATURA_GIB"_s,     u"GECMISFATURA_ONAY"_s,
                                             u"EPOSTA"_s,           u"PAROLA"_s,
                                             u"SMTP_HOST"_s,        u"SMTP_PORT"_s,
                                             u"MAIL_SSL"_s,         u"GIB_SERVISKUL"_s,
                                             u"GIB_SERVISPAROLA"_s, u"GIB_SERVISURL"_s,
                                             u"YETKILI_ADI"_s,      u"YETKILI_SOYADI"_s,
                                             u"YETKILI_UNVAN"_s,    u"IBAN"_s,
                                             u"SERINO_KULLAN"_s},
                   {{u"SFA"_s,
                     16,
                     options.count,
                     u"120."_s,
                     10,
                     50,
                     f.name,
                     f.address,
                     f.vkn,
                     f.taxOffice,
                     f.postalCode,
                     f.country,
                     f.city,
                     f.district,
                     options.xsltEarsiv,
                     options.xsltEfatura,
                     u"2.1"_s,
                     u"TR1.2"_s,
                     u"Ticari Fatura"_s,
                     u"TRY"_s,
                     f.phone,
                     f.fax,
                     f.email,
                     f.web,
                     f.corporateCode,
                     f.loginName,
                     f.password,
                     u"ZEA"_s,
                     u"ZEF"_s,
                     u"ZGA"_s,
                     u"ZGF"_s,
                     options.outputFolder,
                     options.outputFolder,
                     0,
                     u"fatura@ornekfilo.com.tr"_s,
                     QString(),
                     u"127.0.0.1"_s,
                     2525,
                     u"false"_s,
                     QString(),
                     QString(),
                     QString(),
                     u"Hülya"_s,
                     u"Özkan"_s,
                     u"Mali İşler Müdürü"_s,
                     f.iban,
                     u"false"_s}}),
        insertRows(conn, u"kullanici"_s,
                   {u"KULLANICI_ADI"_s, u"PAROLA"_s, u"KULLANICI"_s, u"PERSONEL_KODU"_s, u"EMAIL"_s,
                    u"STATU"_s, u"BAYIKODU"_s, u"YKONTROL"_s},
                   {{demoUserName(), demoUserPassword(), u"Demo Muhasebe Kullanıcısı"_s, u"0"_s,
                     u"muhasebe@ornekfilo.com.tr"_s, u"Yönetici"_s, u"MERKEZ"_s, 0}}),
        insertRows(conn, u"fatura_ust"_s,
                   {u"REFNO"_s,
                    u"FATURANO"_s,
                    u"FATURATARIH"_s,
                    u"SAAT"_s,
                    u"E_ID"_s,
                    u"E_FATURA"_s,
                    u"HESAP_KODU"_s,
                    u"HESAP_ADI"_s,
                    u"ADRES"_s,
                    u"F_ILCE"_s,
                    u"F_IL"_s,
                    u"POSTAKODU"_s,
                    u"F_ULKE"_s,
                    u"VDAIRE"_s,
                    u"VNO"_s,
                    u"F_KIMLIKNO"_s,
                    u"F_EPOSTA"_s,
                    u"E_SENARYO"_s,
                    u"E_ODEME_KODU"_s,
                    u"E_BELGEDUZEN"_s,
                    u"E_ODEMEACIKLAMA"_s,
                    u"E_FATURA_TIPI"_s,
                    u"ACIKLAMA"_s,
                    u"E_URN"_s,
                    u"TOPLAMTUTAR"_s,
                    u"ISKTUTAR"_s,
                    u"KDVTUTAR"_s,
                    u"TEVKIFATKDVTUTAR"_s,
                    u"GENELTOPLAM"_s,
                    u"V_VERGINO_ODEME"_s},
                   ust),
        insertRows(conn, u"fatura_alt"_s, {u"REFNO"_s,          u"FATURANO"_s,       u"KALEMSIRANO"_s,
                                           u"STOKKODU"_s,       u"SERINO"_s,         u"STOKCINSI"_s,
                                           u"MIKTAR"_s,         u"BIRIMI"_s,         u"DONUSUM_KODU"_s,
                                           u"BIRIMFIYATI"_s,    u"BIRIMFIYATIYTL"_s, u"ISKBIRIMFIYATYTL"_s,
                                           u"ISK1"_s,           u"ISKONTOYTL"_s,     u"KDV"_s,
                                           u"KDVTUTARIYTL"_s,   u"TOPLAMTUTARYTL"_s, u"SATIRTOPLAMIYTL"_s,
                                           u"ISTISNA_KODU"_s,   u"ISTISNA_MADDE"_s,  u"ISTISNA_ACIKLAMA"_s,
                                           u"TEVKIFAT_KODU"_s,  u"TEVKIFAT_ADI"_s,   u"TEVKIFAT_YUZDE"_s,
                                           u"TEVKIFAT_TUTAR"_s, u"OZELKOD1"_s,       u"OZELKOD2"_s,
                                           u"OZELKOD3"_s,       u"MARKA"_s},
                   alt),
        insertRows(conn, u"e_fatura"_s,
                   {u"TARIH"_s,      u"OLUSTURMA_TARIH"_s, u"FATURA_TIPI"_s,  u"BELGENO"_s,  u"E_ID"_s,
                    u"MUSTERI_NO"_s, u"MUSTERI_ADI"_s,     u"VKN"_s,          u"TCKN"_s,     u"TOPLAM"_s,
                    u"KDV"_s,        u"GENELTOPLAM"_s,     u"DURUM_KODU"_s,   u"DURUM"_s,    u"XML_ADI"_s,
                    u"XML_YOL"_s,    u"SENARYO"_s,         u"FATURA_TURU"_s,  u"EMAIL"_s,    u"SUBE_KODU"_s,
                    u"SUBE_ADI"_s,   u"PERSONEL_KODU"_s,   u"PERSONEL_ADI"_s, u"VKN_ODEME"_s},
                   queue),
    };
    // The first failing step decides the returned error, and the whole transaction is rolled back.
    for (const Status &step : steps)
        if (!step)
            return fail(step.error());
    // Only a successful commit makes the new rows visible; a failed commit is also rolled back and
    // reported.
    if (!conn.commit())
        return fail(databaseError(conn.lastError()));
    return summary;
}

} // namespace efatura::demo
