#pragma once

#include "common/Result.h"
#include "data/MemTable.h"
#include "settings/Settings.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace efatura::cli {

// Exit codes: 0 success, 1 the service (or the work itself) said no, 2 usage or transport errors.
enum ExitCode { Success = 0, ServiceError = 1, UsageError = 2 };

// The exit code of an error: 1 when the service said no, 2 for everything else.
int exitCodeFor(const Error &error);

// What a command needs of the company database before it starts.
enum class Needs {
    Connection, // the connection alone
    Parameters, // and the row of `parametreler`
    Account,    // and the integrator account in it (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA)
};

struct Context {
    Settings settings;
    bool json = false;
    QStringList args; // the command's own arguments, after its name
    QTextStream out{stdout};
    QTextStream err{stderr};

    // Connects the company database and reads the parameter record into DataModule1. A missing record
    // or an empty account is told as such, before the service is asked for a ticket it cannot grant.
    Status connectDatabase(Needs needs = Needs::Account);

    // Prints a JSON document (with --json) and returns the code.
    int printJson(const QJsonObject &object, int code = Success);
    // Prints `head` with the table's rows as the array `key` after its members, a row at a time: a list
    // of any length is never held as one JSON document.
    int printRowsJson(const QJsonObject &head, const QString &key, const MemTable &table, int code = Success);
    // Prints the error and returns the exit code for its kind.
    int fail(const Error &error);
    int usage(const QString &message);
    // The service said no: "Hata Kodu:[code]     description", or `json` with --json; exit 1.
    int refused(int errorCode, const QString &description, const QJsonObject &json);
};

using CommandFn = std::function<QCoro::Task<int>(Context &)>;

struct CommandInfo {
    QString name;
    QString usage;   // "check-buyer ID [--date D]"
    QString summary; // one line
    CommandFn run;
};

// Every command registers itself from its own file with EFATURA_CLI_COMMAND.
class CommandTable {
public:
    static bool add(CommandInfo info);
    static const QList<CommandInfo> &all();
    static const CommandInfo *find(const QString &name);
};

// Reads "--name value" and flags out of a command's arguments.
class ArgReader {
public:
    explicit ArgReader(QStringList args) : m_args(std::move(args)) {}
    // Removes "--name value"; returns the value or the fallback.
    QString option(const QString &name, const QString &fallback = {});
    QStringList options(const QString &name); // every occurrence
    bool flag(const QString &name);
    QStringList positional() const { return m_args; }
    // An option left over that no one asked for, or empty.
    QString unknownOption() const;

private:
    QStringList m_args;
};

// A row of a list as JSON: numbers as numbers, dates as "2024-03-05", the rest as text.
QJsonObject rowJson(const MemTable &table, int row);

// A date as the commands take it: "2024-03-05" or "05.03.2024"; invalid otherwise.
QDate parseCliDate(const QString &text);

// "--name DATE" when given, else `fallback`; a date that cannot be read is an Input error naming it.
Result<QDate> readDateOption(ArgReader &args, const QString &name, const QDate &fallback);

struct DateRange {
    QDate from;
    QDate to;
};

// This month, from the first day to the last, by the program's clock.
DateRange currentMonth();

// --from and --to. Both are needed unless `whenLeftOut` is given, which stands for both left out. A start
// after the end is refused: the windows would list nothing, and a script that asks so means something else.
// Every failure is an Input error for ctx.usage.
Result<DateRange> readDateRange(ArgReader &args, std::optional<DateRange> whenLeftOut = std::nullopt);

} // namespace efatura::cli

#define EFATURA_CLI_CONCAT_(a, b) a##b
#define EFATURA_CLI_CONCAT(a, b) EFATURA_CLI_CONCAT_(a, b)
#define EFATURA_CLI_COMMAND(...)                                                                             \
    static const bool EFATURA_CLI_CONCAT(registered_, __LINE__) =                                            \
        ::efatura::cli::CommandTable::add(__VA_ARGS__)
