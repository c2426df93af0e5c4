#include "TurkishFormat.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

const QLocale &turkishLocale()
{
    static const QLocale locale(QLocale::Turkish, QLocale::Turkey);
    return locale;
}

QString formatAmount(double value)
{
    double rounded = std::round(value * 100.0) / 100.0;
    if (rounded == 0.0 || !std::isfinite(rounded))
        rounded = 0.0;
    return turkishLocale().toString(rounded, 'f', 2);
}

QString formatDate(const QDate &date)
{
    return date.isValid() ? date.toString(u"dd.MM.yyyy"_s) : QString();
}

double parseAmount(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    bool done = false;
    double v = turkishLocale().toDouble(t, &done);
    if (!done)
        v = QLocale::c().toDouble(t, &done);
    if (ok)
        *ok = done;
    return done ? v : 0.0;
}

} // namespace efatura
