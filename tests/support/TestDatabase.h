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
    // The ports of the two-node Galera cluster the test script started (EFATURA_TEST_GALERA_PORTS), or
    // none.
    static QList<int> galeraPorts();

    explicit TestDatabase(const QString &name);
    // The same on another server of the test script's (a node of its Galera cluster), by port.
    TestDatabase(const QString &name, int port);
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
    Settings::Database server() const;

    QString m_name;
    int m_port = 0; // 0: the test script's single server
    bool m_created = false;
};

} // namespace efatura::test
