/*
 * Supports the command-line commands with a process-wide registry, output helpers, argument
 * reading and date parsing. Each command adds itself to the registry through a static initializer,
 * and callers look commands up by name. Context connects the database and loads parameters into
 * the DataModule1 singleton, then prints results and errors either as text or as JSON and maps
 * each outcome to an exit code. ArgReader removes options and flags from the argument list as it
 * reads them, so a command must read all of its options before positional() and unknownOption()
 * see only what is left.
 */
#include "Command.h"
#include "common/Clock.h"
#include "common/Routines.h"
#include "data/DataModule1.h"
#include "data/Database.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {
// The list is a function-local static, so it is built on first use. This matters because
// EFATURA_CLI_COMMAND calls add during the static initialization of other files, and that order
// across files is unspecified.
QList<CommandInfo> &table()
{
    static QList<CommandInfo> t;
    return t;
}
} // namespace

// The return value is always true and exists only so the macro can initialize a static bool.
// Duplicate names are all stored.
bool CommandTable::add(CommandInfo info)
{
    table().append(std::move(info));
    return true;
}

const QList<CommandInfo> &CommandTable::all()
{
    return table();
}

// Names must match exactly and case-sensitively. With duplicate names the earliest added entry
// wins, and nullptr means no match.
const CommandInfo *CommandTable::find(const QString &name)
{
    for (const CommandInfo &c : table())
        if (c.name == name)
            return &c;
    return nullptr;
}

int exitCodeFor(const Error &error)
{
    // Only Service errors give 1; every other kind gives 2.
    return error.kind == ErrorKind::Service ? int(ServiceError) : int(UsageError);
}

// Any failed step is returned as it is and the later steps are skipped. The settings are copied
// into the singleton before reloadParameters, so the reload works from them.
Status Context::connectDatabase(Needs needs)
{
    if (const Status connected = Database::connect(settings.database); !connected)
        return connected;
    DataModule1 &dm = DataModule1::instance();
    dm.settings = settings;
    if (const Status loaded = dm.reloadParameters(); !loaded)
        return loaded;
    switch (needs) {
    case Needs::Connection:
        return {};
    case Needs::Parameters:
        return dm.sqlbilgiler.require({});
    case Needs::Account:
        return dm.sqlbilgiler.require({u"E_KULLANICIKODU"_s, u"E_KULLANICIADI"_s, u"E_PAROLA"_s},
                                      u"entegratör hesabı"_s);
    }
    // This is reached only for a value outside the three listed enumerators.
    return {};
}

int Context::printJson(const QJsonObject &object, int code)
{
    // The output is flushed so it appears before the process exits.
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    out.flush();
    return code;
}

namespace {

QByteArray compactJson(const QJsonValue &value)
{
    // A bare value as JSON: inside an array of one, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For a value of 3, the compact array is "[3]", and dropping its first and last bytes leaves
    // "3".
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

int Context::printRowsJson(const QJsonObject &head, const QString &key, const MemTable &table, int code)
{
    // The indented layout is written by hand. Every head member takes a trailing comma because the
    // array always comes last, and each row sits on its own line. An empty table gives "key": [].
    out << "{\n";
    for (auto it = head.begin(); it != head.end(); ++it)
        out << "    " << QString::fromUtf8(compactJson(it.key())) << ": "
            << QString::fromUtf8(compactJson(it.value())) << ",\n";
    out << "    " << QString::fromUtf8(compactJson(key)) << ": [";
    for (int r = 0; r < table.rowCount(); ++r)
        out << (r ? ",\n        " : "\n        ")
            << QString::fromUtf8(QJsonDocument(rowJson(table, r)).toJson(QJsonDocument::Compact));
    out << (table.rowCount() ? "\n    ]\n}\n" : "]\n}\n");
    out.flush();
    return code;
}

// With --json the error goes to stdout as an object, which has detail only when it is non-empty
// and ErrorCode only when it is non-zero. The exit code stays the error's code either way.
int Context::fail(const Error &error)
{
    const int code = exitCodeFor(error);
    if (json) {
        QJsonObject o{{u"error"_s, error.message}, {u"kind"_s, int(error.kind)}};
        if (!error.detail.isEmpty())
            o.insert(u"detail"_s, error.detail);
        if (error.code)
            o.insert(u"ErrorCode"_s, error.code);
        return printJson(o, code);
    }
    err << shownText(error.fullText()) << '\n';
    err.flush();
    return code;
}

// This always writes plain text to stderr and returns 2, even with --json.
int Context::usage(const QString &message)
{
    err << message << '\n';
    err.flush();
    return UsageError;
}

// In JSON mode the caller's object is printed as it is, and errorCode and description are not
// used.
int Context::refused(int errorCode, const QString &description, const QJsonObject &json)
{
    if (this->json)
        return printJson(json, ServiceError);
    err << u"Hata Kodu:[%1]     %2"_s.arg(QString::number(errorCode), shownText(description)) << '\n';
    err.flush();
    return ServiceError;
}

// The first match wins. Consumed entries are removed, so for [--date, 2024-03-05, X] the call
// returns "2024-03-05" and leaves [X]. A bare "--name" as the last argument has no value, so it
// stays in the list.
QString ArgReader::option(const QString &name, const QString &fallback)
{
    const QString key = u"--"_s + name;
    for (qsizetype i = 0; i < m_args.size(); ++i) {
        if (m_args.at(i) == key && i + 1 < m_args.size()) {
            const QString value = m_args.at(i + 1);
            m_args.remove(i, 2);
            return value;
        }
        if (m_args.at(i).startsWith(key + u"="_s)) {
            const QString value = m_args.at(i).mid(key.size() + 1);
            m_args.remove(i);
            return value;
        }
    }
    return fallback;
}

QStringList ArgReader::options(const QString &name)
{
    QStringList values;
    // Each pass removes one occurrence. For [--to, a, --to], the first pass yields "a". The
    // trailing "--to" still matches the check above, but option returns the null fallback for it,
    // and breaking on that prevents an endless loop.
    for (;;) {
        const QString key = u"--"_s + name;
        if (!m_args.contains(key) && std::none_of(m_args.cbegin(), m_args.cend(), [&](const QString &a) {
                return a.startsWith(key + u"="_s);
            }))
            break;
        const QString v = option(name, QString());
        if (v.isNull())
            break;
        values.append(v);
    }
    return values;
}

bool ArgReader::flag(const QString &name)
{
    // Every bare "--name" is removed. A "--name=x" entry is not matched.
    return m_args.removeAll(u"--"_s + name) > 0;
}

QString ArgReader::unknownOption() const
{
    // Only arguments starting with "--" count, so anything left with a single dash is treated as
    // positional.
    for (const QString &a : m_args)
        if (a.startsWith(u"--"_s))
            return a;
    return QString();
}

// Numbers become JSON numbers, and a null or invalid date becomes an empty string.
QJsonObject rowJson(const MemTable &t, int row)
{
    QJsonObject o;
    for (const FieldDef &f : t.fields()) {
        const QVariant v = t.value(row, f.name);
        if (f.type == FieldType::Real || f.type == FieldType::Currency)
            o.insert(f.name, v.toDouble());
        else if (f.type == FieldType::Integer)
            o.insert(f.name, v.toLongLong());
        else if (f.type == FieldType::Date)
            o.insert(f.name, v.toDate().isValid() ? v.toDate().toString(Qt::ISODate) : QString());
        else
            o.insert(f.name, v.toString());
    }
    return o;
}

QDate parseCliDate(const QString &text)
{
    // The whole argument is the date: Qt's ISO reading would take "2026-12-01x" for the first ten letters.
    static const QRegularExpression iso(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    static const QRegularExpression turkish(u"^\\d{2}\\.\\d{2}\\.\\d{4}$"_s);
    // The patterns check only the shape of the text. fromString still returns an invalid date for
    // "2024-02-30".
    if (iso.match(text).hasMatch())
        return QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (turkish.match(text).hasMatch())
        return QDate::fromString(text, u"dd.MM.yyyy"_s);
    return QDate();
}

namespace {

Error badDate(const QString &text)
{
    return makeError(ErrorKind::Input, u"Geçersiz tarih: %1 (YYYY-AA-GG ya da GG.AA.YYYY)"_s.arg(text));
}

} // namespace

Result<QDate> readDateOption(ArgReader &args, const QString &name, const QDate &fallback)
{
    const QString text = args.option(name);
    // A missing option and "--name=" both give empty text, so both fall back.
    if (text.isEmpty())
        return fallback;
    const QDate date = parseCliDate(text);
    if (!date.isValid())
        return badDate(text);
    return date;
}

DateRange currentMonth()
{
    const QDate today = Clock::today();
    // If today is 2024-02-10, the range is 2024-02-01 to 2024-02-29.
    return {QDate(today.year(), today.month(), 1), QDate(today.year(), today.month(), today.daysInMonth())};
}

Result<DateRange> readDateRange(ArgReader &args, std::optional<DateRange> whenLeftOut)
{
    // Both options are read, and so removed, before any check, so neither is left for
    // unknownOption when the default applies.
    const QString from = args.option(u"from"_s);
    const QString to = args.option(u"to"_s);
    if (from.isEmpty() && to.isEmpty() && whenLeftOut)
        return *whenLeftOut;
    // Giving only one of the two is always an error, even when whenLeftOut is set.
    if (from.isEmpty() || to.isEmpty())
        return makeError(ErrorKind::Input, u"--from ve --to gerekli (YYYY-AA-GG ya da GG.AA.YYYY)."_s);
    const DateRange range{parseCliDate(from), parseCliDate(to)};
    if (!range.from.isValid())
        return badDate(from);
    if (!range.to.isValid())
        return badDate(to);
    // Equal dates pass, which makes a range of a single day.
    if (range.from > range.to)
        return makeError(
            ErrorKind::Input,
            u"Başlangıç tarihi (%1) bitiş tarihinden (%2) sonra; tarih aralığı ters verilmiş."_s.arg(
                range.from.toString(u"dd.MM.yyyy"_s), range.to.toString(u"dd.MM.yyyy"_s)));
    return range;
}

} // namespace efatura::cli
