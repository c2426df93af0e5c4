/*
 * Keeps buyers' registration answers for past days in a text file per account. The file holds a
 * header line, the owner's digest, then one tab-separated id, ISO date and 0 or 1 per line. load
 * reads it into memory, and find and remember use and update that memory for dates before today
 * only. save merges the memory with what is on disk, keeps the newest entries up to the limit and
 * rewrites the file atomically.
 */
#include "RegistrationCache.h"

#include "common/Files.h"
#include "common/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

const QByteArray FileHeader = QByteArrayLiteral("efatura kayitli alicilar 1");

} // namespace

QString RegistrationCache::defaultPath()
{
    return joinPath(dataFolder(), u"kayitli-alicilar.txt"_s);
}

// The limit is at least 1. The owner's fields are trimmed before hashing, so surrounding spaces do
// not change the owner key.
RegistrationCache::RegistrationCache(QString path, const Owner &owner, int limit)
    : m_path(std::move(path)), m_limit(std::max(1, limit))
{
    // The file names its owner by a digest: the account's names stay out of it.
    const QString key =
        owner.endpoint.trimmed() + u'\n' + owner.corporateCode.trimmed() + u'\n' + owner.loginName.trimmed();
    m_ownerKey = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QHash<RegistrationCache::Key, bool> RegistrationCache::readFile() const
{
    QHash<Key, bool> answers;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return answers;
    // A file of another format or owner reads as empty, so the next save replaces it with this
    // owner's answers.
    if (f.readLine().trimmed() != FileHeader || f.readLine().trimmed() != m_ownerKey)
        return answers;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const QList<QByteArray> parts = line.split('\t');
        // Malformed lines are skipped one by one; the rest of the file still loads.
        if (parts.size() != 3 || parts.at(0).isEmpty() || (parts.at(2) != "0" && parts.at(2) != "1"))
            continue;
        const QDate date = QDate::fromString(QString::fromLatin1(parts.at(1)), Qt::ISODate);
        if (!date.isValid())
            continue;
        answers.insert({QString::fromUtf8(parts.at(0)), date}, parts.at(2) == "1");
    }
    return answers;
}

void RegistrationCache::load()
{
    m_answers = readFile();
    m_changed = false;
}

std::optional<bool> RegistrationCache::find(const QString &id, const QDate &date, const QDate &today) const
{
    // Only dates strictly before today are looked up; today and later always miss.
    if (!date.isValid() || !today.isValid() || date >= today)
        return std::nullopt;
    const auto it = m_answers.constFind({id, date});
    if (it == m_answers.cend())
        return std::nullopt;
    return *it;
}

void RegistrationCache::remember(const QString &id, const QDate &date, bool registered, const QDate &today)
{
    if (id.isEmpty() || !date.isValid() || !today.isValid() || date >= today)
        return;
    // A tab or a line break in a number would break the file's lines; such a number is simply asked again.
    if (id.contains(u'\t') || id.contains(u'\n') || id.contains(u'\r'))
        return;
    // An unchanged answer leaves m_changed alone, so a listing that learns nothing new writes no
    // file.
    auto it = m_answers.find({id, date});
    if (it != m_answers.end() && *it == registered)
        return;
    m_answers.insert({id, date}, registered);
    m_changed = true;
}

Status RegistrationCache::save()
{
    if (!m_changed)
        return {};
    // Another listing of the same user may have written answers since this one was read.
    QHash<Key, bool> merged = readFile();
    // Entries in memory replace the file's entries for the same key.
    for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it)
        merged.insert(it.key(), it.value());

    QList<Key> keys = merged.keys();
    // Newest date first, then by id, so cutting to m_limit drops the oldest days. With a limit of
    // 2, entries for days 3, 2 and 1 keep days 3 and 2.
    std::sort(keys.begin(), keys.end(),
              [](const Key &a, const Key &b) { return a.date != b.date ? a.date > b.date : a.id < b.id; });
    if (keys.size() > m_limit)
        keys.resize(m_limit); // the newest days stay

    QByteArray out;
    out.reserve(keys.size() * 24 + 128);
    out += FileHeader + '\n' + m_ownerKey + '\n';
    for (const Key &k : std::as_const(keys))
        out += k.id.toUtf8() + '\t' + k.date.toString(Qt::ISODate).toLatin1() + '\t' +
               (merged.value(k) ? '1' : '0') + '\n';
    // Either failure is returned with m_changed still true, so a later save tries again.
    if (const Status folder = ensureFolder(QFileInfo(m_path).absolutePath()); !folder)
        return folder;
    if (const Status written = writeFileAtomically(m_path, out, true); !written)
        return written;
    // Memory then mirrors the written file, without the entries cut by the limit.
    m_answers.clear();
    for (const Key &k : std::as_const(keys))
        m_answers.insert(k, merged.value(k));
    m_changed = false;
    return {};
}

} // namespace efatura
