// "archive": the firm's own archive of what it sent and accepted. Keeps a range's documents, checks the
// whole archive against its manifest (--verify), or writes a range as one zip file (--export).
#include "Command.h"
#include "common/Clock.h"
#include "integrator/Ticket.h"
#include "workflows/ArchiveCheck.h"
#include "workflows/ArchiveRun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

const QString kUsage = u"Kullanım: efatura-cli archive [--from TARİH --to TARİH] [--scheduled]\n"
                       u"          efatura-cli archive --verify\n"
                       u"          efatura-cli archive --export DOSYA.zip --from TARİH --to TARİH"_s;

int verify(Context &ctx, const QString &folder)
{
    auto report = verifyArchive(folder);
    if (!report)
        return ctx.fail(report.error());
    // Problems found make the exit ServiceError while the report still prints in full; an empty
    // problem list means Success.
    const int code = report->problems.isEmpty() ? int(Success) : int(ServiceError);
    if (ctx.json) {
        QJsonArray problems;
        for (const ArchiveProblem &p : report->problems)
            problems.append(p.text());
        // The JSON carries the same exit code as the text form, so a script sees problems in the
        // exit status either way.
        return ctx.printJson({{u"folder"_s, folder}, {u"files"_s, report->files}, {u"problems"_s, problems}},
                             code);
    }
    for (const ArchiveProblem &p : report->problems)
        ctx.out << p.text() << '\n';
    ctx.out << (report->problems.isEmpty()
                    ? u"%1 dosya denetlendi; hepsi arşiv listesindeki gibi."_s.arg(report->files)
                    : u"%1 dosya denetlendi; %2 sorun."_s.arg(report->files).arg(report->problems.size()))
            << '\n';
    ctx.out.flush();
    return code;
}

int exportRange(Context &ctx, const QString &folder, const QString &zip, const DateRange &range)
{
    // The folder, the range's two dates and the zip name go to exportArchive; the file is reported
    // as an absolute path that QFileInfo resolves from the name as given.
    auto report = exportArchive(folder, range.from, range.to, zip);
    if (!report)
        return ctx.fail(report.error());
    if (ctx.json)
        return ctx.printJson({{u"file"_s, QFileInfo(zip).absoluteFilePath()},
                              {u"documents"_s, report->documents},
                              {u"files"_s, report->files}});
    ctx.out << u"%1 belge (%2 dosya) ve arşiv listesindeki satırları yazıldı: %3"_s.arg(report->documents)
                   .arg(report->files)
                   .arg(QDir::toNativeSeparators(QFileInfo(zip).absoluteFilePath()))
            << '\n';
    ctx.out.flush();
    return Success;
}

// The kind's archive folder name serves as its printed name in failure lines and in the JSON.
QString kindName(ArchiveKind kind)
{
    return archiveKindFolder(kind);
}

QCoro::Task<int> archive(Context &ctx)
{
    ArgReader args(ctx.args);
    const bool check = args.flag(u"verify"_s);
    const bool scheduled = args.flag(u"scheduled"_s);
    const QString zip = args.option(u"export"_s);
    // Taken from Clock::today, so a run on day D with no range keeps D−1 through D−1.
    const QDate yesterday = Clock::today().addDays(-1);
    // An export names its range; a run without one keeps the day before, as the scheduled one does.
    const auto range = readDateRange(
        args, zip.isEmpty() ? std::optional<DateRange>(DateRange{yesterday, yesterday}) : std::nullopt);
    if (!range)
        co_return ctx.usage(range.error().message);
    // Refused: stray words, unknown options, --verify together with --export, and --scheduled with
    // either of them. The range is read first, so a bad date is reported before a bad combination.
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty() || (check && !zip.isEmpty()) ||
        (scheduled && (check || !zip.isEmpty())))
        co_return ctx.usage(kUsage);
    const QString folder = ctx.settings.archiveFolder();
    // Verify and export work on the archive files only and return before any database connection
    // is made.
    if (check)
        co_return verify(ctx, folder);
    if (!zip.isEmpty())
        co_return exportRange(ctx, folder, zip, *range);
    // A scheduled run whose settings turn archiving after send off ends with Success and a note,
    // so a scheduler does not record a failure.
    if (scheduled && !ctx.settings.archive.afterSend) {
        ctx.out << u"Zamanlanmış arşivleme ayarlarda kapalı ([archive] after_send = false)."_s << '\n';
        co_return Success;
    }

    if (Status db = ctx.connectDatabase(); !db)
        co_return ctx.fail(db.error());
    integrator::TicketCache cache;
    const ArchiveOptions options = ArchiveOptions::fromSettings(ctx.settings);
    // A default ArchiveControl is passed, and nothing in this command signals it while the run is
    // awaited.
    const ArchiveControl control;
    // The report's counts of documents, newly archived, already archived and files kept are passed
    // to the JSON unchanged.
    auto report = co_await archiveRange(cache, range->from, range->to, options, control);
    if (!report)
        co_return ctx.fail(report.error());
    const ArchiveReport &r = report.value();
    // A stop outranks failures and supplies its own exit code; otherwise any failed document gives
    // ServiceError, and none gives Success.
    const int code = r.stopped              ? exitCodeFor(*r.stopped)
                     : r.failures.isEmpty() ? int(Success)
                                            : int(ServiceError);
    if (ctx.json) {
        QJsonArray failures;
        for (const ArchiveFailure &f : r.failures)
            failures.append(QJsonObject{{u"uuid"_s, f.document.uuid},
                                        {u"invoiceId"_s, f.document.invoiceId},
                                        {u"kind"_s, kindName(f.document.kind)},
                                        {u"message"_s, f.message}});
        QJsonObject o{{u"folder"_s, folder},
                      {u"from"_s, range->from.toString(Qt::ISODate)},
                      {u"to"_s, range->to.toString(Qt::ISODate)},
                      {u"documents"_s, r.documents},
                      {u"archived"_s, r.archived},
                      {u"alreadyArchived"_s, r.alreadyArchived},
                      {u"filesKept"_s, r.filesKept},
                      {u"failures"_s, failures}};
        // The stopped key appears in the JSON only when the run was stopped.
        if (r.stopped)
            o.insert(u"stopped"_s, r.stopped->fullText());
        co_return ctx.printJson(o, code);
    }
    // Each failure goes to standard error, named by its invoice number or by its UUID when the
    // number is empty; the summary and the folder go to standard output.
    for (const ArchiveFailure &f : r.failures)
        ctx.err << u"%1 %2: %3"_s.arg(kindName(f.document.kind),
                                      f.document.invoiceId.isEmpty() ? f.document.uuid : f.document.invoiceId,
                                      f.message)
                << '\n';
    ctx.err.flush();
    ctx.out << r.summary() << '\n' << u"Arşiv klasörü: %1"_s.arg(QDir::toNativeSeparators(folder)) << '\n';
    ctx.out.flush();
    co_return code;
}

} // namespace

EFATURA_CLI_COMMAND({u"archive"_s, u"archive [--from D --to D] [--verify] [--export ZIP]"_s,
                     u"Gönderilen ve kabul edilen belgeleri (XML, PDF) arşiv klasöründe saklar, denetler, "
                     u"dışa aktarır"_s,
                     archive});

} // namespace efatura::cli
