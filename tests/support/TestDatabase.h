#pragma once

#include "common/Result.h"
#include "settings/Settings.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace efatura::test {

// A private database for one test executable, made from db/schema.sql on the server that
// scripts/test started (EFATURA_TEST_DB_HOST / _PORT / _USER / _PASSWORD). Dropped when destroyed.
class TestDatabase {
public:
    // True when the test script told us about a server.
    static bool available();

    explicit TestDatabase(const QString &name);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // Creates the database afresh, loads the schema and connects `Baglanti` to it.
    Status create();
    // Empties every table.
    Status clear();

    Settings::Database settings() const;
    QString name() const { return m_name; }
    QSqlDatabase connection() const;

    // Runs one statement with bound values and fails the test on error.
    static Status exec(const QString &sql, const QList<QPair<QString, QVariant>> &binds = {});

private:
    QString m_name;
    bool m_created = false;
};

} // namespace efatura::test
