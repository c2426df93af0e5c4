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

} // namespace efatura::gui
