/*
 * Keeps the sizes of one list's answers per day for one account, and cuts a date range into parts
 * expected to stay within a byte budget. load reads the file into m_sizes and drops anything
 * recorded but not saved. record puts per-day sizes into m_changes. plan and day read both maps,
 * and m_changes wins on the same key. save merges m_changes onto a fresh read of the file, keeps
 * the newest days up to the limit, writes atomically, and then makes what was written the new
 * m_sizes. Call load before plan for earlier sizes to count, and save after record for them to
 * last.
 */
#include "AnswerSizes.h"

#include "common/Files.h"
#include "common/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// The file's first line. A file whose first line differs is read as empty, so a changed format
// string drops every older file.
const QByteArray FileHeader = QByteArrayLiteral("efatura liste boyutlari 1");

} // namespace

QString AnswerSizes::defaultPath()
{
    return joinPath(dataFolder(), u"liste-boyutlari.txt"_s);
}

// The limit is clamped to at least 1. The owner key is the trimmed address, corporate code and
// login joined by newlines, hashed with SHA-256 and kept as 64 hex characters; it is written as
// the file's second line.
AnswerSizes::AnswerSizes(QString path, const Owner &owner, QString list, int limit)
    : m_path(std::move(path)), m_list(std::move(list)), m_limit(std::max(1, limit))
{
    // The file names its owner by a digest: the account's names stay out of it.
    const QString key =
        owner.endpoint.trimmed() + u'\n' + owner.corporateCode.trimmed() + u'\n' + owner.loginName.trimmed();
    m_ownerKey = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QHash<AnswerSizes::Key, qint64> AnswerSizes::readFile() const
{
    QHash<Key, qint64> sizes;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return sizes;
    // Header and owner key must both match after trimming. Another account's file reads as empty,
    // and the next save replaces it with this account's lines only.
    if (f.readLine().trimmed() != FileHeader || f.readLine().trimmed() != m_ownerKey)
        return sizes;
    while (!f.atEnd()) {
        // Each line is "list<TAB>yyyy-MM-dd<TAB>bytes". Blank or short lines, an empty list name,
        // a bad date or a negative or non-numeric size are skipped. A later line for the same key
        // replaces an earlier one.
        const QList<QByteArray> parts = f.readLine().trimmed().split('\t');
        if (parts.size() != 3 || parts.at(0).isEmpty())
            continue;
        const QDate date = QDate::fromString(QString::fromLatin1(parts.at(1)), Qt::ISODate);
        bool number = false;
        const qint64 bytes = parts.at(2).toLongLong(&number);
        if (!date.isValid() || !number || bytes < 0)
            continue;
        sizes.insert({QString::fromUtf8(parts.at(0)), date}, bytes);
    }
    return sizes;
}

void AnswerSizes::load()
{
    m_sizes = readFile();
    m_changes.clear();
}

// A size recorded since load overrides the one read from the file. -1 means unknown; 0 is a real
// size, for example 5 bytes spread over 10 days.
qint64 AnswerSizes::day(const QDate &date) const
{
    const Key key{m_list, date};
    if (const auto it = m_changes.constFind(key); it != m_changes.cend())
        return *it;
    return m_sizes.value(key, -1);
}

QList<AnswerSizes::Span> AnswerSizes::plan(const QDate &start, const QDate &end, qint64 budget,
                                           const QDate &today) const
{
    // Invalid dates, a single-day range (start == end), an inverted range or a non-positive budget
    // all give the range whole.
    const QList<Span> whole{{start, end}};
    if (!start.isValid() || !end.isValid() || start >= end || budget <= 0)
        return whole;

    // What an unknown day is taken to be: the mean of this list's known days.
    qint64 knownBytes = 0;
    qint64 knownDays = 0;
    // Each key counts once: every entry of m_changes, plus an m_sizes entry only when no change
    // replaces it. With sizes {d1:100, d2:300} and changes {d2:500}, the mean is (100+500)/2 =
    // 300.
    for (const QHash<Key, qint64> *sizes : {&m_sizes, &m_changes})
        for (auto it = sizes->cbegin(); it != sizes->cend(); ++it)
            if (it.key().list == m_list && (sizes == &m_changes || !m_changes.contains(it.key()))) {
                knownBytes += it.value();
                ++knownDays;
            }
    // With no known day of this list, nothing can be estimated and the range is asked whole.
    if (knownDays == 0)
        return whole;
    const qint64 unknownDay = knownBytes / knownDays;

    QList<Span> parts;
    // The first day always joins this part, because partBytes is still -1.
    Span part{start, start};
    qint64 partBytes = -1; // -1: the part holds no day yet
    // Greedy cut: a day joins the current part unless the part already holds a day and the sum
    // would pass the budget. With budget 1000 and days of 400, 400, 400 the parts are d1..d2 and
    // d3. A 1500-byte day ends the previous part and then stands alone.
    for (QDate d = start; d <= end; d = d.addDays(1)) {
        qint64 bytes = day(d);
        // Unknown days after a valid today count as 0; every other unknown day counts as the mean.
        // With an invalid today, every unknown day counts as the mean.
        if (bytes < 0)
            bytes = today.isValid() && d > today ? 0 : unknownDay;
        if (partBytes >= 0 && partBytes + bytes > budget) {
            parts.append(part);
            part = {d, d};
            partBytes = bytes;
        } else {
            part.last = d;
            partBytes = std::max<qint64>(partBytes, 0) + bytes;
        }
    }
    parts.append(part);
    return parts;
}

void AnswerSizes::record(const Span &span, qint64 bytes)
{
    if (!span.first.isValid() || !span.last.isValid() || span.last < span.first || bytes <= 0)
        return;
    // Integer division drops the remainder: 1000 bytes over 3 days gives 333 a day. days() is at
    // least 1 because last >= first was checked. Earlier records of the same days are replaced.
    const qint64 perDay = bytes / span.days();
    for (QDate d = span.first; d <= span.last; d = d.addDays(1))
        m_changes.insert({m_list, d}, perDay);
}

Status AnswerSizes::save()
{
    // With nothing recorded the file is neither read nor written.
    if (m_changes.isEmpty())
        return {};
    // Another listing of the same user may have written sizes since these were read.
    QHash<Key, qint64> merged = readFile();
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it)
        merged.insert(it.key(), it.value());

    QList<Key> keys = merged.keys();
    // Newest date first, ties ordered by list name. The cut below therefore drops the oldest days
    // across all lists together.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.date != b.date ? a.date > b.date : a.list < b.list;
    });
    if (keys.size() > m_limit)
        keys.resize(m_limit); // the newest days stay

    QByteArray out;
    out.reserve(keys.size() * 32 + 128);
    out += FileHeader + '\n' + m_ownerKey + '\n';
    for (const Key &k : std::as_const(keys))
        out += k.list.toUtf8() + '\t' + k.date.toString(Qt::ISODate).toLatin1() + '\t' +
               QByteArray::number(merged.value(k)) + '\n';
    // On a failed write, m_changes stays as it is, so a later save can still write the same sizes.
    if (const Status folder = ensureFolder(QFileInfo(m_path).absolutePath()); !folder)
        return folder;
    if (const Status written = writeFileAtomically(m_path, out, true); !written)
        return written;
    // After a successful write, m_sizes mirrors the file, including other lists' lines and other
    // programs' lines merged in above.
    m_sizes.clear();
    for (const Key &k : std::as_const(keys))
        m_sizes.insert(k, merged.value(k));
    m_changes.clear();
    return {};
}

} // namespace efatura
