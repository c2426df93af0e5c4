#pragma once

#include "common/Result.h"

#include <QList>
#include <QString>

namespace efatura {

// A strict INI file: "[section]", "key = value", comments with ';' or '#'. Anything else is an
// error with its line number, so a damaged file is never half read. UTF-8, keys kept in file order.
class IniFile {
public:
    static Result<IniFile> read(const QString &path);
    static Result<IniFile> parse(const QByteArray &bytes, const QString &nameForMessages);

    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    bool contains(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QString &value);

    QByteArray toBytes() const;
    // Written atomically with mode 0600: the file holds passwords.
    Status write(const QString &path) const;

private:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    QList<Entry> m_entries;
};

} // namespace efatura
