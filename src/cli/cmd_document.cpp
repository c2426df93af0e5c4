// Document commands: "build-document" builds one invoice of the database, "amount-in-words" spells an
// amount as the invoices do, "validate" checks files against the UBL-TR invoice schema and GİB's rules.
#include "Command.h"
#include "document/AmountInWords.h"
#include "document/DocumentBuilder.h"
#include "document/RulesCheck.h"
#include "document/UblValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// A document that is wrong (missing invoice, schema error) is the work saying no: exit 1, like a
// service error; files that cannot be read are exit 2.
int reject(Context &ctx, const Error &error)
{
    const int code = ctx.fail(error);
    return error.kind == ErrorKind::Input ? int(ServiceError) : code;
}

// A file larger than this is no invoice anyone sends (integrators take a few megabytes): it is refused
// before its content is read, and a file whose size the system does not know (a device, a pipe) is
// read no further than this.
constexpr qint64 maxDocumentBytes = 50 * 1024 * 1024;

// The file's bytes, or why they are not checked.
Result<QByteArray> readDocument(const QString &file)
{
    const QString tooLarge = u"Belge dosyası çok büyük: %1 (en fazla %2 MB denetlenir)"_s.arg(file).arg(
        maxDocumentBytes / (1024 * 1024));
    const QFileInfo info(file);
    if (info.isFile() && info.size() > maxDocumentBytes)
        return makeError(ErrorKind::Input, tooLarge);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::File, u"Belge dosyası okunamadı: %1"_s.arg(file), f.errorString());
    QByteArray xml = f.read(maxDocumentBytes + 1);
    if (xml.size() > maxDocumentBytes)
        return makeError(ErrorKind::Input, tooLarge);
    if (f.error() != QFileDevice::NoError)
        return makeError(ErrorKind::File, u"Belge dosyası okunamadı: %1"_s.arg(file), f.errorString());
    return xml;
}

// Each file against the schema and, when the schema accepts it, against GİB's rules (e-Arşiv rules for
// the EARSIVFATURA profile), all files in one Java process.
QCoro::Task<int> validate(Context &ctx)
{
    ArgReader args(ctx.args);
    const QStringList files = args.positional();
    if (files.isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli validate DOSYA..."_s);
    RulesBatch rules;
    QJsonArray results;
    int code = Success;
    for (const QString &file : files) {
        QJsonObject result{{u"file"_s, file}};
        const auto read = readDocument(file);
        if (!read) {
            const Error &e = read.error();
            code = std::max(code, e.kind == ErrorKind::Input ? int(ServiceError) : int(UsageError));
            result.insert(u"valid"_s, false);
            result.insert(u"error"_s, e.fullText());
            if (!ctx.json)
                ctx.err << e.fullText() << '\n';
            results.append(result);
            continue;
        }
        const QByteArray &xml = read.value();
        const Status schema = UblValidator::validateInvoice(xml);
        QList<RuleFailure> broken;
        if (schema)
            broken = co_await rules.check(xml, ruleSetOf(xml), RulesBatch::Numbering::AsWritten);
        if (const QString notice = rules.takeNotice(); !notice.isEmpty() && !ctx.json)
            ctx.err << notice << '\n';
        const bool valid = schema.ok() && broken.isEmpty();
        if (!valid)
            code = std::max(code, int(ServiceError));
        result.insert(u"valid"_s, valid);
        if (!schema)
            result.insert(u"error"_s, schema.error().fullText());
        QJsonArray failed;
        for (const RuleFailure &r : broken)
            failed.append(
                QJsonObject{{u"message"_s, r.message}, {u"location"_s, r.location}, {u"line"_s, r.line}});
        result.insert(u"rules"_s, failed);
        results.append(result);
        if (ctx.json)
            continue;
        if (!schema) {
            ctx.err << u"%1: %2"_s.arg(file, schema.error().fullText()) << '\n';
        } else if (!broken.isEmpty()) {
            ctx.err << u"%1: GİB kurallarına uymuyor:"_s.arg(file) << '\n';
            for (const RuleFailure &r : broken)
                ctx.err << u"    %1"_s.arg(r.line > 0 ? u"satır %1: %2"_s.arg(r.line).arg(r.message)
                                                      : r.message)
                        << '\n';
        } else {
            ctx.out << u"%1: UBL-TR 1.2.1 şemasına uygun%2"_s.arg(
                           file, rules.rulesRun() ? u" ve GİB kurallarına uygun"_s : QString())
                    << '\n';
        }
    }
    if (ctx.json)
        co_return ctx.printJson({{u"files"_s, results}, {u"rulesChecked"_s, rules.rulesRun()}}, code);
    ctx.out.flush();
    ctx.err.flush();
    co_return code;
}

QCoro::Task<int> buildDocument(Context &ctx)
{
    ArgReader args(ctx.args);
    BuildOptions options;
    options.outputFolder = args.option(u"out"_s);
    options.uuid = args.option(u"uuid"_s);
    const QString kind = args.option(u"kind"_s);
    const QStringList rest = args.positional();
    const QString usage =
        u"Kullanım: efatura-cli build-document REFNO [--out KLASÖR] [--uuid UUID] [--kind efatura|earsiv]"_s;
    if (rest.size() != 1 || !args.unknownOption().isEmpty())
        co_return ctx.usage(usage);
    if (!options.uuid.isEmpty() && QUuid::fromString(options.uuid).isNull())
        co_return ctx.usage(u"Geçersiz UUID: %1"_s.arg(options.uuid));
    if (kind == u"efatura"_s)
        options.kind = DocumentKind::EFatura;
    else if (kind == u"earsiv"_s)
        options.kind = DocumentKind::EArsiv;
    else if (!kind.isEmpty())
        co_return ctx.usage(usage);
    if (!options.outputFolder.isEmpty()) // otherwise the parameters' E_FATURA_MUHURSUZ
        options.outputFolder = QDir(options.outputFolder).absolutePath();

    if (const Status connected = ctx.connectDatabase(Needs::Parameters); !connected)
        co_return ctx.fail(connected.error());
    const auto built = efaturaolustur(rest.first(), options);
    if (!built)
        co_return reject(ctx, built.error());
    if (ctx.json)
        co_return ctx.printJson(
            {{u"path"_s, built->path},
             {u"fileName"_s, built->fileName},
             {u"uuid"_s, built->uuid},
             {u"kind"_s, built->kind == DocumentKind::EFatura ? u"e-Fatura"_s : u"e-Arşiv"_s}});
    ctx.out << built->path << '\n';
    co_return Success;
}

QCoro::Task<int> amountInWords(Context &ctx)
{
    QStringList rest = ctx.args;
    rest.removeAll(u"--"_s); // lets a negative amount through: amount-in-words -- -5
    const auto amount =
        rest.size() == 1 ? Decimal::fromString(QString(rest.first()).replace(u',', u'.')) : std::nullopt;
    if (!amount)
        co_return ctx.usage(u"Kullanım: efatura-cli amount-in-words TUTAR (örnek: 1234.56)"_s);
    // A minus would vanish from the words, and a tiny one would round to nothing at all.
    if (amount->isNegative())
        co_return ctx.usage(u"Eksi tutar yazıyla yazılmaz: %1. Kullanım: efatura-cli amount-in-words TUTAR "
                            "(örnek: 1234.56)"_s.arg(rest.first()));
    const auto words = YTL_Donustur(*amount);
    if (!words)
        co_return reject(ctx, words.error());
    if (ctx.json)
        co_return ctx.printJson({{u"amount"_s, amount->toFixed(2)}, {u"words"_s, words.value()}});
    ctx.out << words.value() << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"build-document"_s,
                     u"build-document REFNO [--out KLASÖR] [--uuid UUID] [--kind efatura|earsiv]"_s,
                     u"Faturanın UBL-TR belgesini oluşturur, doğrular ve klasöre yazar"_s, buildDocument});
EFATURA_CLI_COMMAND({u"amount-in-words"_s, u"amount-in-words TUTAR"_s,
                     u"Tutarı faturadaki gibi yazıyla yazar"_s, amountInWords});
EFATURA_CLI_COMMAND({u"validate"_s, u"validate DOSYA..."_s,
                     u"Fatura belgelerini UBL-TR 1.2.1 şemasıyla ve GİB kurallarıyla doğrular"_s, validate});

} // namespace efatura::cli
