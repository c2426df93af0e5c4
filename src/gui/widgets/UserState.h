#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace efatura::gui {

// What the program remembers for each of its users from one run to the next: the pages' date ranges
// and kinds, the folders PDFs and workbooks went to. It lives in the per-user configuration folder
// ($XDG_CONFIG_HOME/efatura/ui-state.ini), never in the program folder, one group per signed-in user.
class UserState {
public:
    static QString filePath();

    struct Range {
        QDate from;
        QDate to;
    };
    // A page's range as listed `today`. A range that ended on the day it was listed is given back ending
    // today, as long as it was ("the last seven days" stay the last seven days); any other comes back
    // as it was.
    static void saveRange(const QString &page, const QDate &from, const QDate &to, const QDate &today);
    static std::optional<Range> range(const QString &page, const QDate &today);

    // A remembered text (a kind, a folder); empty when there is none.
    static void setText(const QString &key, const QString &value);
    static QString text(const QString &key);
};

} // namespace efatura::gui
