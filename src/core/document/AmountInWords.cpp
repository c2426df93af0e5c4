/*
 * Spells amounts in Turkish words. Metne_Cevir splits a number below 10^15 into five three-digit
 * groups, reads each group with Oku, and joins them with bin, Milyon, Milyar and Trilyon without
 * spaces. YTL_Donustur splits a money amount into lira and kuruş, spells each part, and
 * upper-cases the result with _bh_kh_.
 */
#include "AmountInWords.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

constexpr qint64 wordsLimit = 1000000000000000; // 10^15: five groups of three digits

const QString &onesWord(int digit)
{
    static const QString words[10] = {QString(), u"Bir"_s,  u"İki"_s,  u"Üç"_s,    u"Dört"_s,
                                      u"Beş"_s,  u"Altı"_s, u"Yedi"_s, u"Sekiz"_s, u"Dokuz"_s};
    // Index 0 gives empty text, so zero digits add no words.
    return words[digit];
}

const QString &tensWord(int digit)
{
    static const QString words[10] = {QString(), u"On"_s,     u"Yirmi"_s,  u"Otuz"_s,   u"Kırk"_s,
                                      u"Elli"_s, u"Altmış"_s, u"Yetmiş"_s, u"Seksen"_s, u"Doksan"_s};
    return words[digit];
}

int digitAt(QStringView text, int i)
{
    if (i >= text.size())
        return 0;
    const int d = text.at(i).unicode() - u'0';
    // Positions past the end and non-digit characters both read as 0.
    return d >= 0 && d <= 9 ? d : 0;
}

} // namespace

QString Oku(QStringView threeDigits)
{
    const int h = digitAt(threeDigits, 0);
    const int t = digitAt(threeDigits, 1);
    const int o = digitAt(threeDigits, 2);
    QString hundreds;
    // A leading 1 gives "yüz" alone: "305" reads as "ÜçyüzBeş" and "100" as "yüz".
    if (h >= 2)
        hundreds = onesWord(h) + u"yüz"_s;
    else if (h == 1)
        hundreds = u"yüz"_s;
    return hundreds + tensWord(t) + onesWord(o);
}

Result<QString> Metne_Cevir(qint64 number)
{
    // Zero and negative numbers give empty text, not an error.
    if (number <= 0)
        return QString();
    if (number >= wordsLimit)
        return makeError(ErrorKind::Input, u"Tutar yazıya çevrilemeyecek kadar büyük: %1"_s.arg(number));
    const QString digits = QString::number(number).rightJustified(15, u'0');
    auto group = [&](int i) { return QStringView(digits).mid(i * 3, 3); };

    QString result = Oku(group(4));
    const QString thousands = Oku(group(3));
    if (!thousands.isEmpty())
        result = (group(3) == u"001" ? u"bin"_s : thousands + u"bin"_s) + result;
    const QString millions = Oku(group(2));
    if (!millions.isEmpty())
        result = millions + u"Milyon"_s + result;
    const QString billions = Oku(group(1));
    if (!billions.isEmpty())
        result = billions + u"Milyar"_s + result;
    const QString trillions = Oku(group(0));
    if (!trillions.isEmpty())
        result = trillions + u"Trilyon"_s + result;
    return result;
}

QString _bh_kh_(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper) {
        // The Turkish dotted and dotless i map to İ and I, and other ASCII letters move to upper
        // case. Everything else, spaces included, stays as it is.
        switch (c.unicode()) {
        case u'i':
            c = u'İ';
            break;
        case u'ı':
            c = u'I';
            break;
        case u'ğ':
            c = u'Ğ';
            break;
        case u'ü':
            c = u'Ü';
            break;
        case u'ş':
            c = u'Ş';
            break;
        case u'ö':
            c = u'Ö';
            break;
        case u'ç':
            c = u'Ç';
            break;
        default:
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - u'a' + u'A');
            break;
        }
    }
    return upper;
}

Result<QString> YTL_Donustur(const Decimal &amount)
{
    if (amount.isNegative() || amount.isZero())
        return QString();
    // Kuruş from the amount rounded in decimal: 11.10 is 1110 kuruş, never 11 lira 9 kuruş.
    const Decimal kurus = amount.rounded(2);
    if (kurus.integerPart() >= wordsLimit)
        return makeError(ErrorKind::Input,
                         u"Tutar yazıya çevrilemeyecek kadar büyük: %1"_s.arg(amount.toFixed(2)));
    const qint64 total = kurus.scaledInteger(2);
    const qint64 lira = total / 100;
    const qint64 kr = total % 100;

    auto words = [](qint64 n) { return Metne_Cevir(n).valueOr(QString()); };
    QString text;
    // 12.50 gives 1250 kuruş, which is 12 lira and 50 kuruş, so the text is "Onİki  TL Elli  KR",
    // upper-cased to "ONİKİ  TL ELLİ  KR". An amount that rounds to 0, such as 0.004, gives empty
    // text.
    if (lira == 0 && kr > 0)
        text = words(kr) + u"  KR"_s;
    else if (lira > 0 && kr == 0)
        text = words(lira) + u"  TL"_s;
    else if (lira > 0 && kr > 0)
        text = words(lira) + u"  TL"_s + u' ' + words(kr) + u"  KR"_s;
    return text.isEmpty() ? text : _bh_kh_(text);
}

Result<QString> YTL_Donustur(double amount)
{
    // The double is converted to Decimal first, so the kuruş rounding happens on the Decimal
    // value.
    return YTL_Donustur(Decimal::fromDouble(amount));
}

} // namespace efatura
