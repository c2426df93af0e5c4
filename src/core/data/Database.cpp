/*
 * Opens, looks up and closes the named MySQL connection, and runs bound statements and
 * all-or-nothing transactions on it. Every failure becomes an Error of kind Database that carries
 * the server's native error number. isConflict reads that number, so retryOnConflict can run a
 * losing transaction again from its start. runInTransaction rolls back before it returns any
 * failure, so each retry begins with no transaction open.
 */
#include "Database.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString Database::connectionName()
{
    return u"Baglanti"_s;
}

Error databaseError(const QSqlError &error)
{
    // The server's message is preferred, and the driver's text fills in when it is empty. A native
    // code such as "1213" becomes 1213, and a non-numeric one becomes 0.
    QString server = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (server.isEmpty())
        server = driver;
    return makeError(ErrorKind::Database, u"Veritabanı hatası: %1"_s.arg(server), driver,
                     error.nativeErrorCode().toInt());
}

Status Database::connect(const Settings::Database &s, const QString &name)
{
    // Any earlier handle under this name is closed and removed before the name is used again.
    disconnect(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, name);
    if (!db.isValid())
        return makeError(ErrorKind::Database, u"MySQL sürücüsü yüklenemedi (QMYSQL)."_s);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(s.name);
    db.setUserName(s.user);
    db.setPassword(s.password);
    // The connect timeout comes from the settings, in seconds. Reads and writes wait at most 60
    // seconds.
    db.setConnectOptions(
        u"MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=60;MYSQL_OPT_WRITE_TIMEOUT=60"_s.arg(
            s.connectTimeoutS));
    if (!db.open()) {
        const QSqlError e = db.lastError();
        QString server = e.databaseText().trimmed();
        if (server.isEmpty())
            server = e.driverText().trimmed();
        return makeError(
            ErrorKind::Database,
            u"Veritabanına bağlanılamadı (%1:%2, %3): %4"_s.arg(s.host).arg(s.port).arg(s.name, server),
            e.driverText(), e.nativeErrorCode().toInt());
    }
    QSqlQuery names(db);
    names.exec(u"SET NAMES utf8mb4"_s);
    return {};
}

void Database::disconnect(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase Database::Baglanti(const QString &name)
{
    // false: a closed connection is returned as it is and is not reopened.
    return QSqlDatabase::database(name, false);
}

Result<QSqlQuery> runSql(const QString &sql, const Binds &binds, const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return makeError(ErrorKind::Database, u"Veritabanı bağlantısı açık değil."_s);
    QSqlQuery query(db);
    // Rows can only be read once, in order, with next().
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return databaseError(query.lastError());
    for (const auto &[name, value] : binds)
        query.bindValue(name, value);
    if (!query.exec())
        return databaseError(query.lastError());
    return query;
}

Status runInTransaction(const QList<QPair<QString, Binds>> &statements, const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return makeError(ErrorKind::Database, u"Veritabanı bağlantısı açık değil."_s);
    QSqlDatabase conn = db;
    // The copy is needed because transaction, commit and rollback are not const. Each attempt
    // starts a fresh transaction and rolls back on any failure, which retryOnConflict requires.
    return retryOnConflict([&]() -> Status {
        if (!conn.transaction())
            return databaseError(conn.lastError());
        for (const auto &[sql, binds] : statements) {
            auto done = runSql(sql, binds, conn);
            if (!done) {
                conn.rollback();
                return done.error();
            }
        }
        if (conn.commit())
            return {};
        const Error failed = databaseError(conn.lastError());
        conn.rollback();
        return failed;
    });
}

bool isConflict(const Error &error)
{
    return error.kind == ErrorKind::Database && error.code == DbErrorCode::Deadlock;
}

} // namespace efatura
