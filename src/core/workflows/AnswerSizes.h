#pragma once

#include "common/Result.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

namespace efatura {

// How large the integrator's list answers were, per day of each list, as earlier listings found them.
// A busy firm's month is larger than one answer may be; the service builds the whole answer before the
// client can refuse it, so asking for such a range costs as long as listing it. With the sizes of earlier
// listings a range is asked in parts from the start. Days nobody listed yet are taken to be like the
// days that were (a firm's days are alike), days after today as empty; with no day known at all the
// range is asked whole, and a refusal splits it as before.
//
// The sizes live in a file of the per-user data folder, one line per list and day, and belong to one
// integrator address and account: another's file is dropped whole when it is read. A listing's answer is
// spread evenly over the days it covered; a later listing of the same days replaces their sizes. At most
// `limit` lines are kept, the newest days first.
class AnswerSizes {
public:
    struct Owner {
        QString endpoint;
        QString corporateCode;
        QString loginName;
    };

    struct Span {
        QDate first;
        QDate last;
        int days() const { return int(first.daysTo(last)) + 1; }
        bool operator==(const Span &o) const = default;
    };

    // ~/.local/share/efatura/liste-boyutlari.txt
    static QString defaultPath();

    // `list` names the operation the sizes belong to ("gelen", "giden-efatura", "giden-earsiv").
    AnswerSizes(QString path, const Owner &owner, QString list, int limit = 20000);

    // Reads the file. A missing file, another owner's file or an unreadable one leaves the sizes empty;
    // lines that cannot be read are skipped.
    void load();

    // The parts of `start`..`end` whose answers are expected to stay within `budget` bytes each, in the
    // order of their days; the whole range as one part when it is expected to fit or nothing is known.
    // A single day expected over the budget is a part of its own.
    QList<Span> plan(const QDate &start, const QDate &end, qint64 budget, const QDate &today) const;

    // An answer of `bytes` for the days of `span`.
    void record(const Span &span, qint64 bytes);

    // Writes the sizes, together with what another program of the same user wrote since they were read.
    // Nothing recorded: nothing happens.
    Status save();

    // The kept size of one day of this list, -1 when unknown.
    qint64 day(const QDate &date) const;
    const QString &path() const { return m_path; }

private:
    struct Key {
        QString list;
        QDate date;
        bool operator==(const Key &o) const { return date == o.date && list == o.list; }
    };
    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.list, k.date); }

    QHash<Key, qint64> readFile() const;

    QString m_path;
    QByteArray m_ownerKey;
    QString m_list;
    int m_limit;
    QHash<Key, qint64> m_sizes;   // every list's, as read
    QHash<Key, qint64> m_changes; // recorded since
};

} // namespace efatura
