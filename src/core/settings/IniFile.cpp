/*
 * Reads, edits and writes INI settings as a flat list of section, key and value entries. parse
 * lowercases section and key names, and value and contains compare exactly, so callers must pass
 * lowercase names. setValue keeps each section's entries next to each other, so toBytes writes
 * every header once. toBytes quotes values where needed so that parse gives them back unchanged.
 */
#include "IniFile.h"

#include "common/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

Result<IniFile> IniFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::Config,
                         u"Ayar dosyası okunamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                         file.errorString());
    return parse(file.readAll(), QDir::toNativeSeparators(path));
}

Result<IniFile> IniFile::parse(const QByteArray &bytes, const QString &name)
{
    IniFile ini;
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    // Any U+FFFD in the text refuses the file, whether it came from bytes that are not UTF-8 or
    // was written there literally.
    if (text.contains(QChar::ReplacementCharacter))
        return makeError(ErrorKind::Config, u"Ayar dosyası UTF-8 değil: %1"_s.arg(name));
    QString section;
    // Splitting on LF alone still reads CR LF files, because trimmed drops the trailing CR.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // "[]" is refused. "[ ]" passes but leaves an empty section, so every key line after
            // it fails below.
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3)
                return makeError(
                    ErrorKind::Config,
                    u"Ayar dosyası okunamadı: %1, satır %2: bölüm adı hatalı"_s.arg(name).arg(i + 1));
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 when there is no '=' and 0 when the key is empty. Key lines before any header
        // fail here too.
        if (eq <= 0 || section.isEmpty())
            return makeError(
                ErrorKind::Config,
                u"Ayar dosyası okunamadı: %1, satır %2: \"anahtar = değer\" bekleniyordu"_s.arg(name).arg(i +
                                                                                                          1));
        QString value = line.mid(eq + 1).trimmed();
        // Only one pair of outer quotes is removed; nothing inside is unescaped.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // A key repeated in the file keeps the place of its first line and the value of its last.
        ini.setValue(section, line.left(eq).trimmed().toLower(), value);
    }
    return ini;
}

// Linear search; returns fallback when the pair is absent, but an empty stored value when the key
// is present with nothing after '='.
QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    for (const Entry &e : m_entries)
        if (e.section == section && e.key == key)
            return e.value;
    return fallback;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    for (const Entry &e : m_entries)
        if (e.section == section && e.key == key)
            return true;
    return false;
}

// Updates the value in place if the pair exists, so the order of existing entries never changes.
void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    for (Entry &e : m_entries)
        if (e.section == section && e.key == key) {
            e.value = value;
            return;
        }
    // Keep sections together: insert after the last entry of the same section.
    qsizetype insertAt = m_entries.size();
    // Example: entries [a.x, b.y] with setValue("a", "z") give [a.x, a.z, b.y]. A key of a new
    // section goes at the end.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i)
        if (m_entries.at(i).section == section) {
            insertAt = i + 1;
            break;
        }
    m_entries.insert(insertAt, Entry{section, key, value});
}

QByteArray IniFile::toBytes() const
{
    QString out;
    QString section;
    for (const Entry &e : m_entries) {
        if (e.section != section) {
            // Puts a blank line between sections and none before the first.
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += u"["_s + e.section + u"]\n"_s;
            section = e.section;
        }
        // A value with blanks at either end is written inside quotes, which survive parse's
        // trimming and are then removed. A value that itself starts with a quote gets an extra
        // outer pair, so parse strips only that pair.
        const bool quote = e.value != e.value.trimmed() || e.value.startsWith(QLatin1Char('"'));
        out += e.key + u" = "_s + (quote ? u"\""_s + e.value + u"\""_s : e.value) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

Status IniFile::write(const QString &path) const
{
    // The folder is created first, so the first save into a new configuration folder works.
    if (const Status made = ensureFolder(QFileInfo(path).absolutePath()); !made)
        return made;
    // Written atomically, so a reader sees either the old file or the new one.
    if (const Status written = writeFileAtomically(path, toBytes(), true); !written)
        return written;
    // An existing file keeps its mode through the rename; make sure it is the owner's alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

} // namespace efatura
