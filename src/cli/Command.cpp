#include "Command.h"

#include "data/DataModule1.h"
#include "data/Database.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {
QList<CommandInfo> &table()
{
    static QList<CommandInfo> t;
    return t;
}
} // namespace

bool CommandTable::add(CommandInfo info)
{
    table().append(std::move(info));
    return true;
}

const QList<CommandInfo> &CommandTable::all()
{
    return table();
}

const CommandInfo *CommandTable::find(const QString &name)
{
    for (const CommandInfo &c : table())
        if (c.name == name)
            return &c;
    return nullptr;
}

Status Context::connectDatabase()
{
    if (const Status connected = Database::connect(settings.database); !connected)
        return connected;
    DataModule1 &dm = DataModule1::instance();
    dm.settings = settings;
    return dm.reloadParameters();
}

int Context::printJson(const QJsonObject &object, int code)
{
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    out.flush();
    return code;
}

int Context::fail(const Error &error)
{
    const int code = error.kind == ErrorKind::Service ? ServiceError : UsageError;
    if (json) {
        QJsonObject o{{u"error"_s, error.message}, {u"kind"_s, int(error.kind)}};
        if (!error.detail.isEmpty())
            o.insert(u"detail"_s, error.detail);
        if (error.code)
            o.insert(u"ErrorCode"_s, error.code);
        return printJson(o, code);
    }
    err << error.fullText() << '\n';
    err.flush();
    return code;
}

int Context::usage(const QString &message)
{
    err << message << '\n';
    err.flush();
    return UsageError;
}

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
    return m_args.removeAll(u"--"_s + name) > 0;
}

QString ArgReader::unknownOption() const
{
    for (const QString &a : m_args)
        if (a.startsWith(u"--"_s))
            return a;
    return QString();
}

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
    QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid())
        d = QDate::fromString(text, u"dd.MM.yyyy"_s);
    return d;
}

} // namespace efatura::cli
