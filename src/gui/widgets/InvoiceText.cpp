#include "InvoiceText.h"

#include "common/TurkishFormat.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

QString invoiceLine(const QString &number, const QString &party, double amount, const QString &currency)
{
    const QString code = currency.trimmed().toUpper();
    QStringList parts;
    if (!number.trimmed().isEmpty())
        parts.append(number.trimmed());
    if (!party.simplified().isEmpty())
        parts.append(party.simplified());
    parts.append(formatAmount(amount) + u' ' + (code.isEmpty() || code == u"TRY"_s ? u"TL"_s : code));
    return parts.join(u" – "_s);
}

bool isCancelledState(const QString &description)
{
    // "IPTAL" lowers to "ıptal" the Turkish way; both dotted and dotless count.
    return turkishLocale().toLower(description).replace(u'ı', u'i').contains(u"iptal"_s);
}

bool isReturnType(const QString &typeCode)
{
    // The queue carries the back office's own text ("İade", "SATIŞ İADE"); the documents carry the code.
    return turkishLocale().toUpper(typeCode).replace(u'İ', u'I').contains(u"IADE"_s);
}

int totalSign(bool cancelled, const QString &typeCode)
{
    if (cancelled)
        return 0;
    return isReturnType(typeCode) ? -1 : 1;
}

QString totalRuleNote()
{
    return u"İptal edilen belgeler toplama katılmaz; iade faturaları toplamdan düşülür."_s;
}

} // namespace efatura::gui
