#pragma once

#include "data/MemTable.h"

#include <QString>

namespace efatura {

// A user name folded for a comparison without regard to letter case, the way the company database's
// collation folds it: I, i and İ are one letter, ı is another.
QString foldUserName(const QString &name);

struct LoginDecision {
    enum class Outcome {
        Unknown,  // no row for the typed name: another attempt is possible
        CaseOnly, // a row matches only without regard to letter case: refused, the program ends
        Granted,
    };
    Outcome outcome = Outcome::Unknown;
    int row = -1; // the signed-in user's row when granted
};

// Decides on the rows the user query returned (the database compared by its collation). A row
// whose name and password equal the typed ones exactly lets the user in, wherever it stands.
LoginDecision decideLogin(const MemTable &rows, const QString &userName, const QString &password);

} // namespace efatura
