#include "Routines.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

bool isSeparatorSpace(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

void Split(QChar delimiter, const QString &text, QStringList &list)
{
    list.clear();
    QString source = text;
    const QChar comma = QLatin1Char(',');
    const QChar quote = QLatin1Char('"');
    if (delimiter != comma)
        source.replace(delimiter, comma);

    const qsizetype n = source.size();
    qsizetype p = 0;
    auto at = [&](qsizetype i) { return i < n ? source.at(i) : QChar(); };

    while (p < n && isSeparatorSpace(source.at(p)))
        ++p;
    while (p < n) {
        QString item;
        if (source.at(p) == quote) {
            ++p;
            while (p < n) {
                if (source.at(p) == quote) {
                    if (at(p + 1) == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += source.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && source.at(p).unicode() > 32 && source.at(p) != comma)
                ++p;
            item = source.mid(start, p - start);
        }
        list.append(item);
        while (p < n && isSeparatorSpace(source.at(p)))
            ++p;
        if (p < n && source.at(p) == comma) {
            if (p + 1 == n)
                list.append(QString());
            do {
                ++p;
            } while (p < n && isSeparatorSpace(source.at(p)));
        }
    }
}

QStringList Split(QChar delimiter, const QString &text)
{
    QStringList list;
    Split(delimiter, text, list);
    return list;
}

QString base64encode2(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QString out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        if (i > 0)
            out += u"\r\n"_s;
        out += QString::fromLatin1(encoded.mid(i, 76));
    }
    return out;
}

namespace {

// "#.##": at most two decimals, no trailing zeros, no leading zero below 1, nothing at all for 0.
QString hashFormat(double value, const QLocale &locale)
{
    const qint64 hundredths = qint64(std::llround(value * 100.0));
    if (hundredths == 0)
        return QString();
    const qint64 whole = hundredths / 100;
    qint64 fraction = hundredths % 100;
    QString text = whole == 0 ? QString() : QString::number(whole);
    if (fraction != 0) {
        QString digits = u"%1"_s.arg(fraction, 2, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return text;
}

} // namespace

QString fileSizeText(qint64 size, const QLocale &locale)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = 1048576;
    constexpr qint64 gb = 1073741824;
    if (size > gb)
        return hashFormat(double(size) / gb, locale) + u" GB"_s;
    if (size > mb)
        return hashFormat(double(size) / mb, locale) + u" MB"_s;
    if (size > kb)
        return hashFormat(double(size) / kb, locale) + u" KB"_s;
    return hashFormat(double(size), locale) + u" bytes"_s;
}

QString dosyaboyutu(const QString &fileName, const QLocale &locale)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QString();
    return fileSizeText(info.size(), locale);
}

QString shownText(const QString &text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    return text.left(max) +
           u"… (kısaltıldı; tamamı %1 karakter)"_s.arg(QLocale(QLocale::Turkish).toString(text.size()));
}

QString shownUrl(const QString &url)
{
    // Whatever stands between "//" and the last "@" before the path, found in the text itself, so that an
    // address QUrl would not read is masked too.
    const qsizetype scheme = url.indexOf(u"//"_s);
    if (scheme < 0)
        return url;
    const qsizetype hostStart = scheme + 2;
    qsizetype hostEnd = url.size();
    for (const QChar end : {u'/', u'?', u'#'}) {
        const qsizetype at = url.indexOf(end, hostStart);
        if (at >= 0)
            hostEnd = std::min(hostEnd, at);
    }
    const qsizetype at = url.lastIndexOf(u'@', hostEnd - 1);
    if (at < hostStart)
        return url;
    return url.left(hostStart) + u"***"_s + url.mid(at);
}

bool saysAlreadyDone(const QString &description, const QStringList &done, const QStringList &other)
{
    static const QStringList before{u"daha önce"_s, u"önceden"_s, u"zaten"_s, u"already"_s};
    const QStringList forms{description.toLower(), QLocale(QLocale::Turkish).toLower(description)};
    for (const QString &text : forms) {
        const auto any = [&text](const QStringList &words) {
            return std::any_of(words.cbegin(), words.cend(),
                               [&text](const QString &w) { return text.contains(w); });
        };
        if (any(before) && any(done) && !any(other))
            return true;
    }
    return false;
}

} // namespace efatura
