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

// Runs the statements in one transaction; all or nothing. One that loses to another transaction
// (MariaDB's deadlock, which is also how a Galera cluster reports a failed certification) is run again.
Status runInTransaction(const QList<QPair<QString, Binds>> &statements,
                        const QSqlDatabase &db = Database::Baglanti());

Error databaseError(const QSqlError &error);

} // namespace efatura
