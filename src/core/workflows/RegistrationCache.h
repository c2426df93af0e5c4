#pragma once

#include "common/Result.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <optional>

namespace efatura {

// The integrator's answers to "was this buyer a registered e-invoice user on that day?" for days that
// have passed. Such an answer cannot change any more, so the queue listing keeps it in a file of the
// per-user data folder and does not ask again. Today and later days are never kept: a buyer may still
// register today.
//
// The answers belong to one integrator address and one account (corporate code and login name): a file
// written for another one is dropped whole when it is read. The file holds buyers' tax and identity
// numbers, so only its owner may read it; at most `limit` answers are kept, the oldest days go first.
class RegistrationCache {
public:
    struct Owner {
        QString endpoint;
        QString corporateCode;
        QString loginName;
    };

    // ~/.local/share/efatura/kayitli-alicilar.txt
    static QString defaultPath();

    RegistrationCache(QString path, const Owner &owner, int limit = 200000);

    // Reads the file. A missing file, another owner's file or an unreadable one leaves the cache empty
    // (the file is replaced at the next save); lines that cannot be read are skipped.
    void load();

    // The kept answer for a day before `today`; nothing for today, later days and unknown pairs.
    std::optional<bool> find(const QString &id, const QDate &date, const QDate &today) const;
    // Keeps the answer when the day lies before `today`.
    void remember(const QString &id, const QDate &date, bool registered, const QDate &today);

    // Writes the kept answers, together with what another program of the same user wrote to the file
    // since it was read. Nothing to write: nothing happens.
    Status save();

    int size() const { return int(m_answers.size()); }
    const QString &path() const { return m_path; }

private:
    struct Key {
        QString id;
        QDate date;
        bool operator==(const Key &o) const { return date == o.date && id == o.id; }
    };
    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.id, k.date); }

    // The answers of the file when it belongs to the owner.
    QHash<Key, bool> readFile() const;

    QString m_path;
    QByteArray m_ownerKey;
    int m_limit;
    QHash<Key, bool> m_answers;
    bool m_changed = false;
};

} // namespace efatura
