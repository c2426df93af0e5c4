/*
 * Sums invoice lines into the KDV table and the withholding table, one row per group. KDV lines
 * are grouped by rate, and lines at rate 0 also by exemption code; withholding lines are grouped
 * by rate and code, and lines without withholding are skipped. Each line's amounts are rounded to
 * two decimals and added with Decimal, while a row's text fields keep the last line's values. Each
 * call starts from emptied tables.
 */
#include "TaxGroups.h"

#include "common/Decimal.h"
#include "data/TaxTables.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// The amount as the line shows it: rounded to kuruş.
Decimal lineAmount(double value)
{
    return Decimal::fromDouble(value).rounded(2);
}

void addTo(MemTable &table, int row, int field, const Decimal &amount)
{
    // The stored total is read as a double, added in Decimal and stored as a double again.
    table.set(row, field, (Decimal::fromDouble(table.value(row, field).toDouble()) + amount).toDouble());
}

void prepare(MemTable &table, const QList<FieldDef> &fields)
{
    // A table without fields gets this definition on first use; its rows are cleared either way.
    if (table.fieldCount() == 0)
        table = MemTable(fields);
    table.clear();
}

} // namespace

bool withholdingApplies(const FaturaAlt &line)
{
    return !line.TEVKIFAT_KODU.trimmed().isEmpty() || line.TEVKIFAT_YUZDE != 0;
}

void kdvtoplamlari(const QList<FaturaAlt> &lines, MemTable &hafizakdv)
{
    prepare(hafizakdv, hafizakdvFields());
    const int kdv = hafizakdv.fieldIndex(u"KDV"_s);
    const int tutar = hafizakdv.fieldIndex(u"TUTAR"_s);
    const int matrah = hafizakdv.fieldIndex(u"MATRAH"_s);
    const int kodu = hafizakdv.fieldIndex(u"ISTISNA_KODU"_s);
    const int madde = hafizakdv.fieldIndex(u"ISTISNA_MADDE"_s);
    const int aciklama = hafizakdv.fieldIndex(u"ISTISNA_ACIKLAMA"_s);
    for (const FaturaAlt &line : lines) {
        int row = -1;
        for (int r = 0; r < hafizakdv.rowCount() && row < 0; ++r)
            if (hafizakdv.value(r, kdv).toDouble() == line.KDV &&
                (line.KDV != 0 ||
                 hafizakdv.value(r, kodu).toString().trimmed() == line.ISTISNA_KODU.trimmed()))
                row = r;
        if (row < 0) {
            row = hafizakdv.append();
            hafizakdv.set(row, kdv, line.KDV);
            // New rows start at 0 so that addTo has a number to add to.
            hafizakdv.set(row, tutar, 0.0);
            hafizakdv.set(row, matrah, 0.0);
        }
        addTo(hafizakdv, row, tutar, lineAmount(line.KDVTUTARIYTL));
        // Two 20% lines with SATIRTOPLAMIYTL 100 and 50 give MATRAH 150.
        addTo(hafizakdv, row, matrah, lineAmount(line.SATIRTOPLAMIYTL));
        // Each line of the row overwrites these, so the last line's exemption texts remain.
        hafizakdv.set(row, kodu, line.ISTISNA_KODU);
        hafizakdv.set(row, madde, line.ISTISNA_MADDE);
        hafizakdv.set(row, aciklama, line.ISTISNA_ACIKLAMA);
    }
}

void tevkifattoplamlari(const QList<FaturaAlt> &lines, MemTable &hafizatevkifat)
{
    prepare(hafizatevkifat, hafizatevkifatFields());
    const int oran = hafizatevkifat.fieldIndex(u"TEVKIFAT"_s);
    const int tutar = hafizatevkifat.fieldIndex(u"TEVKIFAT_TUTAR"_s);
    const int matrah = hafizatevkifat.fieldIndex(u"TEVKIFAT_MATRAH"_s);
    const int kodu = hafizatevkifat.fieldIndex(u"TEVKIFAT_KODU"_s);
    const int adi = hafizatevkifat.fieldIndex(u"TEVKIFAT_ADI"_s);
    for (const FaturaAlt &line : lines) {
        if (!withholdingApplies(line))
            continue;
        int row = -1;
        for (int r = 0; r < hafizatevkifat.rowCount() && row < 0; ++r)
            if (hafizatevkifat.value(r, oran).toDouble() == line.TEVKIFAT_YUZDE &&
                hafizatevkifat.value(r, kodu).toString().trimmed() == line.TEVKIFAT_KODU.trimmed())
                row = r;
        if (row < 0) {
            row = hafizatevkifat.append();
            hafizatevkifat.set(row, oran, line.TEVKIFAT_YUZDE);
            hafizatevkifat.set(row, tutar, 0.0);
            hafizatevkifat.set(row, matrah, 0.0);
        }
        addTo(hafizatevkifat, row, tutar, lineAmount(line.TEVKIFAT_TUTAR));
        // The withholding's base is the line's KDV amount, not its net total: a line with KDV
        // 20.00 adds 20.00 to TEVKIFAT_MATRAH.
        addTo(hafizatevkifat, row, matrah, lineAmount(line.KDVTUTARIYTL));
        hafizatevkifat.set(row, kodu, line.TEVKIFAT_KODU);
        hafizatevkifat.set(row, adi, line.TEVKIFAT_ADI);
    }
}

} // namespace efatura
