/*
 * Turns a failed GİB rule into advice for the accountant. The failure's location path is split
 * into element and attribute names, and the first InvoiceLine step gives the line number. The
 * names, deepest first, pick the column to correct from byNode; only when no step matches is the
 * rule's message searched for words from byText. explainedRuleFailures explains every failure
 * before filtering, because the filter compares each document-level failure with the line numbers
 * of all the others.
 */
#include "RuleAdvice.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// A pair of UTF-16 literals with static storage, so both tables can be constexpr.
struct Advice {
    const char16_t *key;
    const char16_t *fix;
};

// By the failed node's name, looked up from the deepest step of its path up.
constexpr Advice byNode[] = {
    {u"@unitCode", u"fatura_alt tablosunun DONUSUM_KODU sütunu (birim kodu)"},
    {u"@currencyID", u"parametreler tablosunun E_PARABIRIMI sütunu (para birimi)"},
    {u"DocumentCurrencyCode", u"parametreler tablosunun E_PARABIRIMI sütunu (para birimi)"},
    {u"@mimeCode", u"parametreler tablosunun E_FATURA_SEMA / E_SEMA sütunu (stil dosyası)"},
    {u"TaxExemptionReasonCode", u"fatura_alt tablosunun ISTISNA_KODU sütunu"},
    {u"TaxExemptionReason", u"fatura_alt tablosunun ISTISNA_MADDE ve ISTISNA_ACIKLAMA sütunları"},
    {u"WithholdingTaxTotal", u"fatura_alt tablosunun TEVKIFAT_KODU ve TEVKIFAT_YUZDE sütunları"},
    {u"InvoicedQuantity", u"fatura_alt tablosunun MIKTAR ve DONUSUM_KODU sütunları"},
    {u"Price", u"fatura_alt tablosunun BIRIMFIYATIYTL sütunu"},
    {u"AllowanceCharge", u"fatura_alt tablosunun ISKONTOYTL ve ISK1 sütunları"},
    {u"Item", u"fatura_alt tablosunun STOKCINSI sütunu"},
    {u"Percent", u"fatura_alt tablosunun KDV sütunu (KDV oranı)"},
    {u"AccountingSupplierParty", u"parametreler tablosunun firma bilgileri (E_VERGI_N, E_FIRMA_ADI, E_ADRES, "
                                 u"E_ILCE, E_SEHIR, E_VERGI_D)"},
    {u"Signature", u"parametreler tablosunun E_VERGI_N sütunu"},
    {u"PartyIdentification", u"fatura_ust tablosunun VNO / F_KIMLIKNO sütunu (alıcının VKN / TCKN'si)"},
    {u"PartyName", u"fatura_ust tablosunun HESAP_ADI sütunu"},
    {u"Person", u"fatura_ust tablosunun HESAP_ADI sütunu (ad ve soyad)"},
    {u"CitySubdivisionName", u"fatura_ust tablosunun F_ILCE sütunu"},
    {u"CityName", u"fatura_ust tablosunun F_IL sütunu"},
    {u"Country", u"fatura_ust tablosunun F_ULKE sütunu"},
    {u"PostalAddress", u"fatura_ust tablosunun ADRES, F_ILCE, F_IL sütunları"},
    {u"PartyTaxScheme", u"fatura_ust tablosunun VDAIRE sütunu (vergi dairesi)"},
    {u"ElectronicMail", u"fatura_ust tablosunun F_EPOSTA sütunu"},
    {u"AccountingCustomerParty",
     u"fatura_ust tablosunun alıcı bilgileri (HESAP_ADI, VNO / F_KIMLIKNO, ADRES)"},
    {u"BuyerCustomerParty", u"fatura_ust tablosunun V_VERGINO_ODEME / VNO sütunu"},
    {u"PaymentMeans", u"fatura_ust tablosunun E_ODEME_KODU sütunu"},
    {u"BillingReference", u"fatura_ust tablosunun FATURANO ve FATURATARIH sütunları"},
    {u"IssueDate", u"fatura_ust tablosunun FATURATARIH sütunu"},
    {u"IssueTime", u"fatura_ust tablosunun SAAT sütunu"},
    {u"ProfileID", u"fatura_ust tablosunun E_SENARYO sütunu (senaryo)"},
    {u"InvoiceTypeCode", u"fatura_ust tablosunun E_FATURA_TIPI sütunu (fatura tipi)"},
    {u"UBLVersionID", u"parametreler tablosunun E_UBL_VERSIYON sütunu"},
    {u"CustomizationID", u"parametreler tablosunun E_UBL_OZEL sütunu"},
    {u"CopyIndicator", u"fatura_ust tablosunun E_BELGEDUZEN sütunu"},
    {u"Note", u"fatura_ust tablosunun ACIKLAMA sütunu"},
    {u"TaxTotal", u"fatura_alt tablosunun KDV ve KDVTUTARIYTL sütunları"},
    {u"LegalMonetaryTotal", u"fatura_ust tablosunun TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM sütunları"},
};

// By words of the rule's text, where the place is the whole document.
constexpr Advice byText[] = {
    {u"TaxExemptionReason",
     u"fatura_alt tablosunun ISTISNA_KODU, ISTISNA_MADDE ve ISTISNA_ACIKLAMA sütunları"},
    {u"WithholdingTaxTotal", u"fatura_alt tablosunun TEVKIFAT_KODU ve TEVKIFAT_YUZDE sütunları"},
    {u"TaxTypeCode", u"fatura_alt tablosunun TEVKIFAT_KODU sütunu"},
    {u"InvoiceTypeCode", u"fatura_ust tablosunun E_FATURA_TIPI sütunu (fatura tipi)"},
    {u"ProfileID", u"fatura_ust tablosunun E_SENARYO sütunu (senaryo)"},
    {u"IssueDate", u"fatura_ust tablosunun FATURATARIH sütunu"},
    {u"cbc:ID", u"fatura_ust tablosunun FATURANO sütunu (fatura numarası)"},
    {u"BillingReference", u"fatura_ust tablosunun FATURANO ve FATURATARIH sütunları"},
    {u"kur bilgisi", u"parametreler tablosunun E_PARABIRIMI sütunu (para birimi)"},
};

QString fixFor(const QStringList &steps, const QString &message)
{
    // Deepest step first, so the most specific node wins. For
    // Invoice/InvoiceLine[2]/Price/@currencyID, @currencyID is tried before Price and gives
    // E_PARABIRIMI. Keys match a step exactly, so TaxExemptionReason never catches
    // TaxExemptionReasonCode.
    for (qsizetype i = steps.size() - 1; i >= 0; --i)
        for (const Advice &a : byNode)
            if (steps.at(i) == QStringView(a.key))
                return QString::fromUtf16(a.fix);
    // A substring search in table order, where the first key the message contains wins. A message
    // naming both TaxExemptionReason and TaxTypeCode therefore gets the exemption advice.
    for (const Advice &a : byText)
        if (message.contains(QStringView(a.key)))
            return QString::fromUtf16(a.fix);
    // Empty when neither the path nor the text names anything in the tables.
    return QString();
}

} // namespace

// Fills line and fix from location and message. line is reset first, so a second call gives the
// same result.
void explainRuleFailure(RuleFailure &failure)
{
    // "/*[local-name()='Invoice']/*[local-name()='InvoiceLine'][2]/*[local-name()='Price']/@currencyID"
    static const QRegularExpression step(
        u"local-name\\(\\)='([^']+)'[^/]*?\\](?:\\[(\\d+)\\])?|/(@[\\w:]+)$"_s);
    QStringList steps;
    failure.line = 0;
    // Each match is one step: either a local-name() test, capturing the name and any [n] index
    // right after its closing bracket, or a final /@attribute. The example path gives Invoice,
    // InvoiceLine (index 2), Price, @currencyID.
    for (auto it = step.globalMatch(failure.location); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.hasCaptured(3)) {
            steps.append(m.captured(3));
            continue;
        }
        steps.append(m.captured(1));
        // Only the first InvoiceLine step sets the line: InvoiceLine[2] gives 2, and a bare
        // InvoiceLine gives 1.
        if (m.captured(1) == u"InvoiceLine"_s && failure.line == 0)
            failure.line = m.hasCaptured(2) ? m.captured(2).toInt() : 1;
    }
    failure.fix = fixFor(steps, failure.message);
}

QList<RuleFailure> explainedRuleFailures(QList<RuleFailure> failures)
{
    // Every failure is explained first, since the filter below reads the line numbers of the
    // others.
    for (RuleFailure &f : failures)
        explainRuleFailure(f);
    QList<RuleFailure> kept;
    for (const RuleFailure &f : failures) {
        // A line-0 failure is dropped when a line-level failure has the same message. Line-level
        // failures, and document failures with text of their own, are kept in order. Each test
        // scans the whole list, so cost grows with the square of the count.
        const bool saidForALine =
            f.line == 0 && std::any_of(failures.cbegin(), failures.cend(), [&](const RuleFailure &o) {
                return o.line != 0 && o.message == f.message;
            });
        if (!saidForALine)
            kept.append(f);
    }
    return kept;
}

} // namespace efatura
