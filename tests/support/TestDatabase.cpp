/*
 * Gives each test executable its own MySQL database on the server that environment variables name,
 * built from db/schema.sql and dropped by the destructor. create() first connects the shared
 * Database connection without a database name, drops and recreates the test database, then
 * reconnects to it and runs the schema one statement at a time. clear(), connection() and exec()
 * all use that same shared connection, so they need create() to have succeeded. The destructor
 * disconnects the shared connection and opens its own admin connection for the DROP.
 */
#include "TestDatabase.h"

#include "TestPaths.h"
#include "data/Database.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace efatura::test {

namespace {

QString env(const char *name, const QString &fallback = {})
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

Settings::Database serverSettings()
{
    Settings::Database s;
    s.host = env("EFATURA_TEST_DB_HOST", u"127.0.0.1"_s);
    // A missing or non-numeric port becomes 0, which available() and create() read as no server.
    s.port = env("EFATURA_TEST_DB_PORT", u"0"_s).toInt();
    s.user = env("EFATURA_TEST_DB_USER", u"efatura"_s);
    s.password = env("EFATURA_TEST_DB_PASSWORD", u"efatura"_s);
    s.name = QString();
    return s;
}

} // namespace

bool TestDatabase::available()
{
    return serverSettings().port > 0;
}

QList<int> TestDatabase::galeraPorts()
{
    QList<int> ports;
    for (const QString &p : env("EFATURA_TEST_GALERA_PORTS").split(u',', Qt::SkipEmptyParts))
        if (p.toInt() > 0)
            ports.append(p.toInt());
    // Anything but exactly two positive ports gives an empty list: "3307" or "3307,3308,3309" both
    // yield none.
    return ports.size() == 2 ? ports : QList<int>();
}

TestDatabase::TestDatabase(const QString &name) : m_name(u"efatura_t_"_s + name) {}

TestDatabase::TestDatabase(const QString &name, int port) : m_name(u"efatura_t_"_s + name), m_port(port) {}

Settings::Database TestDatabase::server() const
{
    Settings::Database s = serverSettings();
    if (m_port > 0)
        s.port = m_port;
    return s;
}

TestDatabase::~TestDatabase()
{
    // Only a database this object created is dropped. If create() failed before its CREATE
    // succeeded, the server is left untouched.
    if (!m_created)
        return;
    Database::disconnect();
    const QString admin = u"efatura_test_admin"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, admin);
        const Settings::Database s = server();
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setPassword(s.password);
        if (db.open())
            QSqlQuery(db).exec(u"DROP DATABASE IF EXISTS `%1`"_s.arg(m_name));
    }
    QSqlDatabase::removeDatabase(admin);
}

Settings::Database TestDatabase::settings() const
{
    Settings::Database s = server();
    s.name = m_name;
    return s;
}

Status TestDatabase::create()
{
    const Settings::Database server = this->server();
    if (server.port <= 0)
        return makeError(ErrorKind::Config, u"No test database server (EFATURA_TEST_DB_PORT unset)"_s);
    Settings::Database bare = server;
    bare.name = QString();
    if (const Status c = Database::connect(bare); !c)
        return c;
    for (const QString &sql :
         {u"DROP DATABASE IF EXISTS `%1`"_s.arg(m_name),
          u"CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"_s.arg(m_name)}) {
        auto done = runSql(sql);
        if (!done)
            return done.error();
    }
    // This is set before the schema loads, so a schema that fails part-way still gets the database
    // dropped in the destructor.
    m_created = true;
    if (const Status c = Database::connect(settings()); !c)
        return c;
    QFile schema(sourcePath(u"db/schema.sql"_s));
    if (!schema.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::File, u"cannot read db/schema.sql"_s);
    QString text = QString::fromUtf8(schema.readAll());
    // The schema holds no semicolons inside values or comments, so splitting at them is safe.
    QStringList lines;
    // Whole-line -- comments are removed first. Each non-blank piece between semicolons then runs
    // as its own statement, and the first failing one stops the load with its SQL error.
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(u"--"_s))
            lines.append(line);
    for (const QString &statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery q(Database::Baglanti());
        if (!q.exec(statement))
            return databaseError(q.lastError());
    }
    return {};
}

Status TestDatabase::clear()
{
    // Deletes all rows from a fixed list of six tables, one statement each, and stops at the first
    // error.
    for (const QString &table : {u"e_fatura"_s, u"fatura_ust"_s, u"fatura_alt"_s, u"parametreler"_s,
                                 u"kullanici"_s, u"gelen_uid"_s}) {
        auto done = runSql(u"DELETE FROM "_s + table);
        if (!done)
            return done.error();
    }
    return {};
}

QSqlDatabase TestDatabase::connection() const
{
    return Database::Baglanti();
}

Status TestDatabase::exec(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    auto done = runSql(sql, binds);
    if (!done)
        return done.error();
    return {};
}

} // namespace efatura::test
