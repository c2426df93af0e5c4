#pragma once

#include "common/Result.h"

#include <QSqlDatabase>
#include <QString>

namespace efatura {

// A MariaDB named lock on one queued invoice, so that two workstations (or two runs) never send the
// same invoice at once. Held by the database session; released when this object goes away or the
// session ends.
class RowLock {
public:
    enum class Outcome { Taken, HeldElsewhere };

    RowLock() = default;
    RowLock(RowLock &&other) noexcept;
    RowLock &operator=(RowLock &&other) noexcept;
    RowLock(const RowLock &) = delete;
    RowLock &operator=(const RowLock &) = delete;
    ~RowLock();

    // Does not wait: a lock held by another session answers HeldElsewhere at once.
    static Result<Outcome> tryTake(const QString &eId, const QSqlDatabase &db, RowLock &lock);
    // The same for a lock of another kind, named by the caller. Locks are per database: the name sent
    // to the server is a digest of the database's name and this one.
    static Result<Outcome> tryTakeNamed(const QString &name, const QSqlDatabase &db, RowLock &lock);

    bool held() const { return !m_name.isEmpty(); }
    void release();

    // The lock's name: a fixed prefix and a digest of E_ID, inside MariaDB's 64 characters.
    static QString lockName(const QString &eId);

private:
    static QString serverLockName(const QString &name, const QSqlDatabase &db);

    QString m_name;
    QString m_connection;
};

} // namespace efatura
