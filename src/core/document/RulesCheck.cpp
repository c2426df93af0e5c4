/*
 * Runs GİB's rules through one long-lived Java process that speaks a line protocol on its pipes.
 * After starting, the process prints READY or FAILED. For each request (the set's name, the byte
 * count, then the document) it answers "OK n" followed by n lines, or "ERROR text". RulesChecker
 * owns the QProcess and one stdout buffer, which startState and answerState share; check and
 * checkNow call launch, wait for READY, send, then poll for the answer. A start that maps the
 * class archive and fails is redone without it, and a process that got ready without one has the
 * archive made when it is stopped. RulesBatch turns checker breakdowns into a notice said once.
 */
#include "RulesCheck.h"

#include "RuleAdvice.h"
#include "RulesArchive.h"

#include "common/Paths.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <optional>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// Only the last 16384 bytes of standard error are kept for error details; older bytes are dropped
// as more arrive.
constexpr qsizetype stderrKept = 16 * 1024;

QString ruleSetName(RuleSet set)
{
    // The word the checker expects at the head of a request; every set other than EArsiv is sent
    // as efatura.
    return set == RuleSet::EArsiv ? u"earchive"_s : u"efatura"_s;
}

// One answer of the checker program, once all of it has arrived; nothing while it is incomplete.
std::optional<Result<QList<RuleFailure>>> takeAnswer(QByteArray &buffer)
{
    // The buffer is left untouched until a whole answer is there, so a later call parses it again
    // from its header; only a complete answer or a bad header line is removed.
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    const QByteArray header = buffer.left(end);
    if (header.startsWith("ERROR ")) {
        buffer.remove(0, end + 1);
        return Result<QList<RuleFailure>>(makeError(ErrorKind::Input, u"GİB kuralları belgeyi okuyamadı."_s,
                                                    QString::fromUtf8(header.mid(6))));
    }
    bool numeric = false;
    // Anything but "OK <number>" leaves numeric false: "OK 3" gives 3, while "OK x" or "DONE" fall
    // to the error below, which drops only that header line.
    const int count = header.startsWith("OK ") ? header.mid(3).toInt(&numeric) : 0;
    if (!numeric || count < 0) {
        buffer.remove(0, end + 1);
        return Result<QList<RuleFailure>>(
            makeError(ErrorKind::Internal, u"GİB kurallarını denetleyen programdan beklenmeyen yanıt."_s,
                      QString::fromUtf8(header.left(200))));
    }
    QList<RuleFailure> failures;
    qsizetype position = end + 1;
    for (int i = 0; i < count; ++i) {
        const qsizetype lineEnd = buffer.indexOf('\n', position);
        // Fewer than count lines have arrived: nothing is consumed yet.
        if (lineEnd < 0)
            return std::nullopt;
        const QString line = QString::fromUtf8(buffer.mid(position, lineEnd - position));
        const qsizetype tab = line.indexOf(u'\t');
        // Each line is location, a tab, then the message: "path<tab>Text" gives location "path"
        // and message "Text"; a line without a tab (tab is -1) becomes all message with an empty
        // location.
        failures.append({line.mid(tab + 1), tab < 0 ? QString() : line.left(tab), 0, QString()});
        position = lineEnd + 1;
    }
    // Drops the header and the count lines, keeping any bytes that already belong to a later
    // answer.
    buffer.remove(0, position);
    return Result<QList<RuleFailure>>(explainedRuleFailures(std::move(failures)));
}

// The start line: true when ready, an Error when the program gave up, nothing while it is compiling.
std::optional<Status> takeReady(QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    const QByteArray line = buffer.left(end);
    // The first line is consumed whatever it says; any line other than READY is a failure, with a
    // "FAILED " prefix cut from its detail.
    buffer.remove(0, end + 1);
    if (line == "READY")
        return Status();
    return Status(makeError(ErrorKind::Internal, u"GİB kuralları yüklenemedi."_s,
                            QString::fromUtf8(line.startsWith("FAILED ") ? line.mid(7) : line)));
}

} // namespace

RuleSet ruleSetOf(const QByteArray &xml)
{
    // Returns at the first ProfileID start element, matched by local name so any namespace prefix
    // fits; a parse error ends the loop like the end of input, giving EFatura.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"ProfileID"_s)
            return reader.readElementText().trimmed() == u"EARSIVFATURA"_s ? RuleSet::EArsiv
                                                                           : RuleSet::EFatura;
        // The profile comes right after the versions; an invoice line means there is none.
        if (reader.isStartElement() && reader.name() == u"InvoiceLine"_s)
            break;
    }
    return RuleSet::EFatura;
}

QByteArray numberedAsByIntegrator(const QByteArray &xml)
{
    // The invoice's own ID is the first cbc:ID after the profile (the parties' IDs come later).
    const qsizetype profile = xml.indexOf("</cbc:ProfileID>");
    // Plain byte searches: an ID written with another prefix or with attributes is not found, and
    // the document comes back as it is.
    const qsizetype start = profile < 0 ? -1 : xml.indexOf("<cbc:ID>", profile);
    const qsizetype end = start < 0 ? -1 : xml.indexOf("</cbc:ID>", start);
    if (end < 0)
        return xml;
    // 8 is the length of "<cbc:ID>", so valueStart up to end spans the ID's text.
    const qsizetype valueStart = start + 8;
    // Three of A–Z or 0–9, "20", two digits, nine digits: 16 characters in all.
    static const QRegularExpression number(u"^[A-Z0-9]{3}20[0-9]{2}[0-9]{9}$"_s);
    if (number.match(QString::fromUtf8(xml.mid(valueStart, end - valueStart))).hasMatch())
        return xml;
    const qsizetype date = xml.indexOf("<cbc:IssueDate>", end);
    // 15 is the length of "<cbc:IssueDate>", so its first four characters are an ISO date's year;
    // a missing date or a year not starting with 20 falls back to the current year.
    QByteArray year = date < 0 ? QByteArray() : xml.mid(date + 15, 4);
    if (year.size() != 4 || !year.startsWith("20"))
        year = QByteArray::number(QDate::currentDate().year());
    QByteArray numbered = xml;
    // The ID becomes "ABC", the four-digit year and "000000001", a 16-character value the pattern
    // above accepts.
    numbered.replace(valueStart, end - valueStart, "ABC" + year + "000000001");
    return numbered;
}

QString RuleFailure::text() const
{
    QString t = line > 0 ? u"satır %1: %2"_s.arg(line).arg(message) : message;
    if (!fix.isEmpty())
        t += u" Düzeltilecek yer: %1."_s.arg(fix);
    return t;
}

QString ruleFailureText(const QList<RuleFailure> &failures)
{
    if (failures.isEmpty())
        return QString();
    const QString first = failures.first().text();
    // Three failures give the first one's text followed by "(ve 2 kural daha)".
    return failures.size() == 1 ? first : u"%1 (ve %2 kural daha)"_s.arg(first).arg(failures.size() - 1);
}

RulesChecker::RulesChecker() = default;

RulesChecker::~RulesChecker()
{
    stop();
}

QString RulesChecker::javaProgram()
{
    const QString configured = qEnvironmentVariable("EFATURA_JAVA");
    // $EFATURA_JAVA wins; otherwise java is looked up on PATH, and the result is empty when it is
    // absent, which unavailableReason reports.
    return configured.isEmpty() ? QStandardPaths::findExecutable(u"java"_s) : configured;
}

QString RulesChecker::saxonJar()
{
    const QString configured = qEnvironmentVariable("EFATURA_SAXON_JAR");
    return configured.isEmpty() ? u"/usr/share/java/Saxon-HE.jar"_s : configured;
}

QString RulesChecker::rulesFile()
{
    return resourceFolder() + u"rules/GibRules.xslt"_s;
}

QString RulesChecker::gibRulesFile()
{
    return resourceFolder() + u"ubl-tr/schematron/phive-compiled/UBL-TR_Main_Schematron.xslt"_s;
}

QString RulesChecker::checkerSource()
{
    return resourceFolder() + u"rules/SchematronCheck.java"_s;
}

QString RulesChecker::checkerJar()
{
    // Built beside the executables, or installed with the program's other files.
    for (const QString &candidate : {QCoreApplication::applicationDirPath() + u"/SchematronCheck.jar"_s,
                                     resourceFolder() + u"rules/SchematronCheck.jar"_s})
        if (QFileInfo::exists(candidate))
            return candidate;
    // Neither exists: arguments() then runs the source, and launch() leaves the class archive out.
    return QString();
}

QString RulesChecker::unavailableReason()
{
    // Checked in the order Java, Saxon-HE, both stylesheets, checker; only the first thing missing
    // is reported.
    const QString java = javaProgram();
    if (java.isEmpty() || !QFileInfo(java).isExecutable())
        return u"Java bulunamadı (default-jre-headless paketi)"_s;
    if (!QFileInfo::exists(saxonJar()))
        return u"Saxon-HE bulunamadı: %1 (libsaxonhe-java paketi)"_s.arg(saxonJar());
    for (const QString &file : {gibRulesFile(), rulesFile()})
        if (!QFileInfo::exists(file))
            return u"GİB kuralları bulunamadı: %1"_s.arg(file);
    // Either the compiled jar or the source is enough.
    if (checkerJar().isEmpty() && !QFileInfo::exists(checkerSource()))
        return u"Kural denetim programı bulunamadı: %1"_s.arg(checkerSource());
    return QString();
}

QString RulesChecker::onlySchemaNotice()
{
    const QString reason = unavailableReason();
    // The reason is appended after ": " only when there is one.
    return u"GİB kuralları (Schematron) denetlenemiyor%1. Belgeler yalnızca UBL-TR şemasına göre denetlendi."_s
        .arg(reason.isEmpty() ? QString() : u": "_s + reason);
}

QStringList RulesChecker::arguments() const
{
    // The quick compiler alone: the checker's documents are small and few, its start is what counts.
    // Java's own messages go to standard error, where they cannot be taken for the checker's answers.
    QStringList arguments{
        u"-XX:+UseSerialGC"_s,         u"-XX:TieredStopAtLevel=1"_s,
        u"-XX:-UsePerfData"_s,         u"-Xlog:disable"_s,
        u"-Xlog:all=warning:stderr"_s, u"-XX:ErrorFile="_s + QDir::tempPath() + u"/efatura-java-%p.log"_s};
    const QString jar = checkerJar();
    if (jar.isEmpty())
        arguments << u"-cp"_s << saxonJar() << checkerSource(); // Java compiles the source itself
    else
        arguments << u"-cp"_s << saxonJar() + u':' + jar << u"SchematronCheck"_s;
    // The stylesheet path is the checker's own argument, after the class or source; start()
    // prepends the archive option, since Java options must come before the class.
    return arguments << rulesFile();
}

void RulesChecker::launch()
{
    // A process already running is reused, so launch() may precede every check.
    if (m_process && m_process->state() != QProcess::NotRunning)
        return;
    const QString jar = checkerJar();
    // Only a compiled checker has classes of its own to archive.
    m_archive = jar.isEmpty() ? QString() : rulesarchive::pathFor(javaProgram(), {saxonJar(), jar});
    // Uses the archive only when its file exists and it was not refused earlier in this checker's
    // life.
    start(!m_archiveRefused && !m_archive.isEmpty() && QFileInfo::exists(m_archive));
}

void RulesChecker::start(bool withArchive)
{
    // Replaces any earlier process object; buffers and flags are cleared so nothing of the last
    // process enters the new one's parsing.
    m_process = std::make_unique<QProcess>();
    m_buffer.clear();
    m_stderr.clear();
    m_ready = false;
    m_failed = false;
    QProcess *process = m_process.get();
    process->setReadChannel(QProcess::StandardOutput);
    // Saxon reports every unreadable document on standard error too: keep the end of it for messages,
    // and keep the pipe drained so the process never stalls on it.
    QObject::connect(process, &QProcess::readyReadStandardError, process, [this, process] {
        m_stderr += process->readAllStandardError();
        if (m_stderr.size() > stderrKept)
            m_stderr = m_stderr.right(stderrKept);
    });
    QStringList options = arguments();
    // Recorded so startState can blame a failure on the archive, and stop knows whether one should
    // be made.
    m_withArchive = withArchive;
    if (withArchive)
        options.prepend(rulesarchive::useOption(m_archive));
    if (m_lowPriority)
        process->setChildProcessModifier([] { (void)::nice(10); });
    process->start(javaProgram(), options);
}

void RulesChecker::stop()
{
    if (!m_process)
        return;
    // A batch that started without the class archive has the next one start with it.
    if (m_wasReady && !m_withArchive && !m_archiveRefused)
        rulesarchive::makeInBackground(m_archive, javaProgram(), arguments());
    m_wasReady = false;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits at most 5000 ms for the killed process, so the destructor cannot block longer.
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    m_ready = false;
}

Error RulesChecker::failure(const QString &what) const
{
    QString detail = QString::fromUtf8(m_stderr).trimmed();
    // When Java could not be executed at all, Qt's reason replaces whatever standard error holds.
    if (m_process && m_process->error() == QProcess::FailedToStart)
        detail = m_process->errorString();
    return makeError(ErrorKind::Internal, u"GİB kuralları denetlenemedi: %1."_s.arg(what),
                     detail.right(2000));
}

Status RulesChecker::sendRequest(const QByteArray &xml, RuleSet set)
{
    // An e-Arşiv document of 5000 bytes is sent as "earchive 5000" and a newline, then exactly
    // those 5000 bytes, so the checker knows where the document ends.
    const QByteArray header = ruleSetName(set).toLatin1() + ' ' + QByteArray::number(xml.size()) + '\n';
    // A short or failed write stops the process, so the next check starts a new one.
    if (m_process->write(header) != header.size() || m_process->write(xml) != xml.size()) {
        const Error e = failure(u"belge denetim programına aktarılamadı"_s);
        stop();
        return e;
    }
    return {};
}

std::optional<Status> RulesChecker::startState(qint64 waitedMs)
{
    m_buffer += m_process->readAllStandardOutput();
    // Standard error is read here as well as in the signal handler, so saysUnused below sees what
    // has arrived so far.
    m_stderr += m_process->readAllStandardError();
    const bool ended = m_process->state() == QProcess::NotRunning;
    std::optional<Status> ready = takeReady(m_buffer);
    // With the archive, a FAILED line or an exit before READY is put down to the archive.
    if (m_withArchive && ((ready && !ready->ok()) || (!ready && ended))) {
        // Java failed on the archive (one cut short does): started again without it.
        m_process->kill();
        m_process->waitForFinished(5000);
        rulesarchive::refuse(m_archive);
        m_archiveRefused = true;
        m_buffer.clear();
        m_stderr.clear();
        // The caller's clock is not restarted, so startTimeoutMs covers both attempts;
        // m_archiveRefused keeps the archive off for the rest of this checker.
        start(false);
        return std::nullopt;
    }
    if (ready) {
        m_ready = ready->ok();
        // m_wasReady lasts until stop(), which uses it to decide on making the archive.
        m_wasReady = m_ready;
        if (m_ready && m_withArchive && rulesarchive::saysUnused(m_stderr))
            rulesarchive::discard(m_archive); // made by another Java: made again after this batch
        if (!m_ready) {
            // stop() clears m_ready and drops the process; m_failed is set after it so poll()
            // reports Failed rather than Stopped.
            stop();
            m_failed = true;
        }
        return ready;
    }
    // Either case ends the process; the message tells an exit apart from a start that outran
    // startTimeoutMs (300000 ms).
    if (ended || waitedMs > startTimeoutMs) {
        const Error e =
            failure(m_process->state() == QProcess::NotRunning ? u"denetim programı başlamadı"_s
                                                               : u"denetim programı zamanında başlamadı"_s);
        stop();
        m_failed = true;
        return Status(e);
    }
    return std::nullopt;
}

RulesChecker::State RulesChecker::poll()
{
    // Ready answers without reading the pipes, so a running check's bytes are not taken from
    // m_buffer here.
    if (m_ready && m_process)
        return State::Ready;
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return m_failed ? State::Failed : State::Stopped;
    // With waitedMs 0 poll never times a start out, but it still takes READY, FAILED or the
    // archive's retry.
    if (const auto started = startState(0))
        return started->ok() ? State::Ready : State::Failed;
    return State::Starting;
}

std::optional<Result<QList<RuleFailure>>> RulesChecker::answerState(qint64 waitedMs)
{
    m_buffer += m_process->readAllStandardOutput();
    if (auto answer = takeAnswer(m_buffer))
        return answer;
    // A process gone before a full answer, or more than documentTimeoutMs (120000 ms) since the
    // request, ends the process; the next check starts a new one.
    if (m_process->state() == QProcess::NotRunning || waitedMs > documentTimeoutMs) {
        const Error e =
            failure(m_process->state() == QProcess::NotRunning ? u"denetim programı yarıda kaldı"_s
                                                               : u"belgenin denetimi zamanında bitmedi"_s);
        stop();
        return Result<QList<RuleFailure>>(e);
    }
    return std::nullopt;
}

QCoro::Task<Result<QList<RuleFailure>>> RulesChecker::check(QByteArray xml, RuleSet set)
{
    // One buffer serves every request, so a second caller gets an error instead of reading the
    // first one's answer.
    if (m_busy)
        co_return makeError(ErrorKind::Internal, u"GİB kuralları aynı anda tek belgeyi denetler."_s);
    m_busy = true;
    // Its destructor clears m_busy on every co_return, the early error returns included.
    struct Free {
        bool &busy;
        ~Free() { busy = false; }
    } free{m_busy};

    launch();
    QElapsedTimer waited;
    waited.start();
    while (!m_ready) {
        if (const auto started = startState(waited.elapsed()); started && !started->ok())
            co_return started->error();
        if (!m_ready)
            co_await qCoro(m_process.get()).waitForReadyRead(200);
    }
    if (const Status sent = sendRequest(xml, set); !sent)
        co_return sent.error();
    // The answer's timeout counts from the request, not from the start.
    waited.restart();
    for (;;) {
        if (auto answer = answerState(waited.elapsed()))
            co_return std::move(*answer);
        co_await qCoro(m_process.get()).waitForReadyRead(200);
    }
}

Result<QList<RuleFailure>> RulesChecker::checkNow(const QByteArray &xml, RuleSet set)
{
    launch();
    QElapsedTimer waited;
    waited.start();
    while (!m_ready) {
        if (const auto started = startState(waited.elapsed()); started && !started->ok())
            return started->error();
        if (!m_ready)
            m_process->waitForReadyRead(200);
    }
    if (const Status sent = sendRequest(xml, set); !sent)
        return sent.error();
    // Waits until the whole document has been written to the pipe, or the process has ended,
    // before the answer's clock restarts.
    while (m_process->bytesToWrite() > 0 && m_process->state() == QProcess::Running)
        m_process->waitForBytesWritten(200);
    waited.restart();
    for (;;) {
        if (auto answer = answerState(waited.elapsed()))
            return std::move(*answer);
        m_process->waitForReadyRead(200);
    }
}

RulesBatch::RulesBatch()
{
    // The installation is checked once per batch; when something is missing, the notice waits for
    // the first takeNotice().
    const QString reason = RulesChecker::unavailableReason();
    m_available = reason.isEmpty();
    if (m_available) {
        m_checker.setLowPriority(true);
        m_checker.launch(); // compiles the rules while the batch reads its first invoice
    } else
        m_notice = RulesChecker::onlySchemaNotice();
}

QCoro::Task<QList<RuleFailure>> RulesBatch::check(QByteArray xml, RuleSet set, Numbering numbering)
{
    if (!m_available)
        co_return QList<RuleFailure>();
    // The document is given a GİB-form number first, so rules on the number's form judge the
    // number the integrator will assign.
    if (numbering == Numbering::ByIntegrator)
        xml = numberedAsByIntegrator(xml);
    auto result = co_await m_checker.check(std::move(xml), set);
    if (result)
        co_return result.value();
    // A document the rules cannot read is that document's fault: it fails, and the next is checked.
    if (result.error().kind == ErrorKind::Input)
        co_return QList<RuleFailure>{{result.error().fullText(), QString(), 0, QString()}};
    // The document passed the schema, so the fault is the checker's: go on as without the rules.
    m_available = false;
    m_checker.stop();
    m_notice = u"GİB kuralları (Schematron) denetlenemedi: %1 Belgeler yalnızca UBL-TR şemasına göre "
               "denetlendi."_s.arg(result.error().fullText());
    co_return QList<RuleFailure>();
}

QString RulesBatch::takeNotice()
{
    // Returns the notice and empties it, so it is said only once.
    return std::exchange(m_notice, QString());
}

} // namespace efatura
