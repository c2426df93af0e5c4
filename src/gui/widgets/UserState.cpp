/*
 * Stores remembered values in an INI file in the generic configuration folder. Each key sits under
 * a group named from the first row of the signed-in user table. Every call reopens the file and
 * works out the group at that moment. Date ranges are stored together with the day they were
 * listed, so that range() can slide them forward.
 */
#include "UserState.h"

#include "data/DataModule1.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// One group per user of the program; before the login (or without one) a common group.
QString group()
{
    const MemTable &user = DataModule1::instance().sqlkullanici;
    // No row or a blank name gives the group "kullanici--". A user "ali" gets keys such as
    // "kullanici-ali/giden/from".
    const QString name = user.rowCount() > 0 ? user.text(0, u"KULLANICI_ADI"_s).trimmed() : QString();
    return u"kullanici-"_s + (name.isEmpty() ? u"-"_s : name);
}

QString key(const QString &name)
{
    return group() + u'/' + name;
}

} // namespace

QString UserState::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(u"efatura/ui-state.ini"_s);
}

void UserState::saveRange(const QString &page, const QDate &from, const QDate &to, const QDate &today)
{
    // An invalid end saves nothing, and the earlier range stays.
    if (!from.isValid() || !to.isValid())
        return;
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(key(page + u"/from"_s), from.toString(Qt::ISODate));
    s.setValue(key(page + u"/to"_s), to.toString(Qt::ISODate));
    s.setValue(key(page + u"/listed"_s), today.toString(Qt::ISODate));
}

std::optional<UserState::Range> UserState::range(const QString &page, const QDate &today)
{
    QSettings s(filePath(), QSettings::IniFormat);
    const QDate from = QDate::fromString(s.value(key(page + u"/from"_s)).toString(), Qt::ISODate);
    const QDate to = QDate::fromString(s.value(key(page + u"/to"_s)).toString(), Qt::ISODate);
    const QDate listed = QDate::fromString(s.value(key(page + u"/listed"_s)).toString(), Qt::ISODate);
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    // A range is shifted only when its end was the listed day. For example, a range listed three
    // days ago that ended that day comes back with both ends moved three days forward.
    if (listed.isValid() && to == listed && today.isValid()) {
        const qint64 shift = listed.daysTo(today);
        return Range{from.addDays(shift), to.addDays(shift)};
    }
    // Any other stored range, or one without a listed day, comes back unchanged.
    return Range{from, to};
}

void UserState::setText(const QString &name, const QString &value)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(key(name), value);
}

QString UserState::text(const QString &name)
{
    QSettings s(filePath(), QSettings::IniFormat);
    return s.value(key(name)).toString();
}

} // namespace efatura::gui
