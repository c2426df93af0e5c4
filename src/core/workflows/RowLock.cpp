#include "RowLock.h"

#include "data/Database.h"

#include <QCryptographicHash>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString RowLock::lockName(const QString &eId)
{
    return u"efatura.gonder."_s +
           QString::fromLatin1(QCryptographicHash::hash(eId.toUtf8(), QCryptographicHash::Sha1).toHex());
}

RowLock::RowLock(RowLock &&other) noexcept
    : m_name(std::exchange(other.m_name, QString())), m_connection(std::move(other.m_connection))
{
}

RowLock &RowLock::operator=(RowLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_name = std::exchange(other.m_name, QString());
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

RowLock::~RowLock()
{
    release();
}

Result<RowLock::Outcome> RowLock::tryTake(const QString &eId, const QSqlDatabase &db, RowLock &lock)
{
    return tryTakeNamed(lockName(eId), db, lock);
}

QString RowLock::serverLockName(const QString &name, const QSqlDatabase &db)
{
    // Named locks belong to the whole server: two companies' databases on one server (or two test
    // databases) must not hold each other's invoices back, so the name carries the database's too.
    const QByteArray scoped = db.databaseName().toUtf8() + '\n' + name.toUtf8();
    return u"efatura."_s +
           QString::fromLatin1(QCryptographicHash::hash(scoped, QCryptographicHash::Sha1).toHex());
}

Result<RowLock::Outcome> RowLock::tryTakeNamed(const QString &name, const QSqlDatabase &db, RowLock &lock)
{
    lock.release();
    const QString serverName = serverLockName(name, db);
    auto query = runSql(u"SELECT GET_LOCK(:name, 0)"_s, {{u":name"_s, serverName}}, db);
    if (!query)
        return query.error();
    if (!query->next() || query->value(0).isNull())
        return makeError(ErrorKind::Database, u"Veritabanı kilidi alınamadı."_s);
    if (query->value(0).toInt() != 1)
        return Outcome::HeldElsewhere;
    lock.m_name = serverName;
    lock.m_connection = db.connectionName();
    return Outcome::Taken;
}

void RowLock::release()
{
    if (m_name.isEmpty())
        return;
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // A session that is gone has released its locks already.
    if (db.isValid() && db.isOpen())
        (void)runSql(u"SELECT RELEASE_LOCK(:name)"_s, {{u":name"_s, m_name}}, db);
    m_name.clear();
}

} // namespace efatura
