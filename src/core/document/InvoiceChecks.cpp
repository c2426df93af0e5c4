#include "InvoiceChecks.h"

#include "TaxGroups.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

Error refusal(const FaturaUst &h, int line, const FaturaAlt &l, const QString &what)
{
    const QString name = l.STOKCINSI.trimmed().isEmpty() ? QString() : u" (%1)"_s.arg(l.STOKCINSI.trimmed());
    return Error{
        ErrorKind::Input, u"Fatura %1, satır %2%3: %4"_s.arg(h.FATURANO).arg(line).arg(name, what), {}, 0};
}

} // namespace

Result<QString> documentCurrency(const QString &invoiceNumber, const ParameterRecord &parameters)
{
    const QString value = parameters.text(u"E_PARABIRIMI"_s).trimmed();
    const QString upper = value.toUpper();
    if (upper == u"TRY"_s || upper == u"TL"_s || upper == u"YTL"_s)
        return u"TRY"_s;
    return makeError(
        ErrorKind::Input,
        u"Fatura %1: para birimi \"%2\" (%3) ile belge oluşturulamaz. Faturanın tutarları Türk lirası "
        "olarak tutuluyor ve döviz kuru bilgisi yok; parametrelerde para birimini TRY yapınız."_s.arg(
            invoiceNumber, value, ParameterRecord::caption(u"E_PARABIRIMI"_s)));
}

Status checkInvoiceRows(const FaturaUst &h, const QList<FaturaAlt> &lines)
{
    const bool withholding = h.E_FATURA_TIPI == u"TEVKIFAT"_s;
    bool withheld = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const FaturaAlt &l = lines.at(i);
        const int n = int(i) + 1;
        if (l.KDV == 0) {
            if (blank(l.ISTISNA_KODU))
                return refusal(h, n, l, u"KDV oranı 0 olan satırın istisna kodu (ISTISNA_KODU) boş."_s);
            if (blank(l.ISTISNA_MADDE) && blank(l.ISTISNA_ACIKLAMA))
                return refusal(h, n, l,
                               u"KDV oranı 0 olan satırın istisna açıklaması (ISTISNA_ACIKLAMA) boş."_s);
        }
        if (withholding && withholdingApplies(l)) {
            withheld = true;
            if (blank(l.TEVKIFAT_KODU))
                return refusal(h, n, l,
                               u"tevkifat oranı %1 olan satırın tevkifat kodu (TEVKIFAT_KODU) boş."_s.arg(
                                   l.TEVKIFAT_YUZDE));
            if (l.TEVKIFAT_YUZDE == 0)
                return refusal(h, n, l,
                               u"tevkifat kodu %1 olan satırın tevkifat oranı (TEVKIFAT_YUZDE) yok."_s.arg(
                                   l.TEVKIFAT_KODU.trimmed()));
        }
    }
    if (withholding && !withheld)
        return makeError(ErrorKind::Input,
                         u"Fatura %1: tevkifatlı faturanın hiçbir satırında tevkifat (TEVKIFAT_KODU, "
                         "TEVKIFAT_YUZDE) yok."_s.arg(h.FATURANO));
    return {};
}

} // namespace efatura
