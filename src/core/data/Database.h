#pragma once

#include "common/Result.h"
#include "settings/Settings.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace efatura {

// The company database connection `Baglanti`: one connection for every statement of the program.
class Database {
public:
    static QString connectionName();

    // Drops any earlier connection and connects with the installation's settings (utf8mb4).
    static Status connect(const Settings::Database &settings, const QString &name = connectionName());
    static void disconnect(const QString &name = connectionName());
    static QSqlDatabase Baglanti(const QString &name = connectionName());
};

using Binds = QList<QPair<QString, QVariant>>;

// Prepares the statement, binds every value by name and runs it. Values never enter the SQL text.
Result<QSqlQuery> runSql(const QString &sql, const Binds &binds = {},
                         const QSqlDatabase &db = Database::Baglanti());

// Runs the statements in one transaction; all or nothing. One that loses to another transaction is run
// again (retryOnConflict).
Status runInTransaction(const QList<QPair<QString, Binds>> &statements,
                        const QSqlDatabase &db = Database::Baglanti());

Error databaseError(const QSqlError &error);

// Error numbers of the server that the program acts on.
namespace DbErrorCode {
// ER_LOCK_DEADLOCK: the transaction lost to another one and was rolled back, leaving nothing behind. A
// Galera cluster reports a commit that fails certification the same way.
inline constexpr int Deadlock = 1213;
} // namespace DbErrorCode

// A statement or a commit that lost to another transaction.
bool isConflict(const Error &error);

inline constexpr int ConflictAttempts = 5;

// Runs `attempt` (a whole transaction, or a single statement outside one) again from the start while
// it loses to another transaction, at most `attempts` times; returns its last result. `attempt` returns
// a Status or a Result and must leave no transaction open when it fails.
template<typename Attempt>
auto retryOnConflict(Attempt attempt, int attempts = ConflictAttempts) -> decltype(attempt())
{
    for (int n = 1;; ++n) {
        auto result = attempt();
        if (result || !isConflict(result.error()) || n >= attempts)
            return result;
    }
}

} // namespace efatura
