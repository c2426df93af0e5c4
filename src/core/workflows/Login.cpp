/*
 * Decides a sign-in from the rows a user query returned. A row whose name and password both equal
 * the typed ones grants access. Otherwise a row whose name matches only after case folding gives
 * CaseOnly, and no such row leaves the decision Unknown.
 */
#include "Login.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString foldUserName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QChar(0x0130)) // İ
            out += QLatin1Char('i');
        else
            out += c.toCaseFolded();
    }
    return out;
}

LoginDecision decideLogin(const MemTable &rows, const QString &userName, const QString &password)
{
    for (int r = 0; r < rows.rowCount(); ++r)
        if (rows.text(r, u"KULLANICI_ADI"_s) == userName && rows.text(r, u"PAROLA"_s) == password)
            return {LoginDecision::Outcome::Granted, r};
    // Only reached when no row matched exactly: the first row whose folded name equals the folded
    // typed name decides, whatever its password.
    const QString folded = foldUserName(userName);
    for (int r = 0; r < rows.rowCount(); ++r)
        if (foldUserName(rows.text(r, u"KULLANICI_ADI"_s)) == folded)
            return {LoginDecision::Outcome::CaseOnly, r};
    return {};
}

} // namespace efatura
