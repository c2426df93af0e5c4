#include "ListValues.h"

#include "common/Routines.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString listDateTime(const QDateTime &date, const QDateTime &time)
{
    if (!date.isValid())
        return {};
    const QDate d = date.date();
    QString text = u"%1.%2.%3"_s.arg(d.day(), 2, 10, QLatin1Char('0'))
                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                       .arg(d.year());
    if (time.isValid()) {
        const QTime t = time.time();
        text += u" %1:%2:%3"_s.arg(t.hour(), 2, 10, QLatin1Char('0'))
                    .arg(t.minute(), 2, 10, QLatin1Char('0'))
                    .arg(t.second(), 2, 10, QLatin1Char('0'));
    }
    return text;
}

QDate listDate(const QString &issuedate)
{
    const QString first = Split(QLatin1Char(' '), issuedate).value(0);
    if (first.isEmpty())
        return {};
    for (const QString &form : {u"dd.MM.yyyy"_s, u"d.M.yyyy"_s, u"yyyy-MM-dd"_s}) {
        const QDate d = QDate::fromString(first, form);
        if (d.isValid())
            return d;
    }
    return {};
}

std::optional<double> serviceDecimal(const QString &text)
{
    static const QRegularExpression xmlDecimal(u"^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"_s);
    static const QRegularExpression turkish(u"^[+-]?(\\d{1,3}(\\.\\d{3})+|\\d+)(,\\d+)?$"_s);
    QString t = text.trimmed();
    if (!xmlDecimal.match(t).hasMatch()) {
        if (!turkish.match(t).hasMatch())
            return std::nullopt;
        t.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace efatura
