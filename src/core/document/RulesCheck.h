#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

// GİB's business rules: the Schematron of the e-invoice package, compiled to XSLT 2.0, run by Saxon-HE
// on Java. Java starts slowly, so one process checks a whole batch of documents (a send run, the
// "Kontrol Et" of the ticked invoices, one efatura-cli call), fed one document after the other.
namespace efatura {

// The failed rule as GİB words it, and where in the document it failed (an XPath).
struct RuleFailure {
    QString message;
    QString location;
    int line = 0; // the invoice line it is about; 0 for the whole document (RuleAdvice.h)
    QString fix;  // which column of which table to correct, in plain Turkish; empty when unknown

    // "satır 2: <GİB's text> Düzeltilecek yer: <fix>." as far as it is known.
    QString text() const;
};

// The e-Fatura rules, or the e-Arşiv rules (GİB's "type" parameter "earchive"), which want the
// EARSIVFATURA profile.
enum class RuleSet { EFatura, EArsiv };

// The rule set a document asks for: e-Arşiv when its ProfileID is EARSIVFATURA.
RuleSet ruleSetOf(const QByteArray &xml);

// The document as the integrator hands it to GİB's rules: a cbc:ID that is not yet a GİB document number
// (three letters or digits, the year, nine digits) is numbered by the integrator first, so the rules see
// a number of that form. Any other document comes back unchanged.
QByteArray numberedAsByIntegrator(const QByteArray &xml);

// The first failure's text (RuleFailure::text), with how many more there are: what a memo line or a grid row
// shows.
QString ruleFailureText(const QList<RuleFailure> &failures);

class RulesChecker {
public:
    RulesChecker();
    ~RulesChecker();
    RulesChecker(const RulesChecker &) = delete;
    RulesChecker &operator=(const RulesChecker &) = delete;

    // Empty when the rules can run here; otherwise what is missing (Java, Saxon-HE, the rules).
    static QString unavailableReason();
    // What the program says, once, when the rules cannot run: only the schema is checked.
    static QString onlySchemaNotice();

    // The pieces, each overridable for tests and unusual installations: $EFATURA_JAVA,
    // $EFATURA_SAXON_JAR; the rules and the checker program come from the resource folder.
    static QString javaProgram();
    static QString saxonJar();
    // The stylesheet the checker runs: ours, which applies every rule of GİB's compiled stylesheet
    // (gibRulesFile, as GİB published it), those outside its patterns included.
    static QString rulesFile();
    static QString gibRulesFile();
    static QString checkerSource();
    // The checker compiled at build time (SchematronCheck.jar beside the executable or in the resource
    // folder); empty when there is none, and Java then compiles the source at every start.
    static QString checkerJar();

    // Starts the Java process if it is not running; returns at once. The first check waits for it.
    void launch();
    // The process of a batch runs at a lower priority than the program's own work (its window, its calls),
    // which it is there to serve; set before launch().
    void setLowPriority(bool low) { m_lowPriority = low; }
    // Whether the running process mapped the class archive (RulesArchive.h).
    bool usesArchive() const { return m_withArchive; }
    // Checks one document against the rules. An Error (kind Internal) when the checker cannot run or
    // cannot read the document; an empty list when every rule holds. Calls must not overlap.
    QCoro::Task<Result<QList<RuleFailure>>> check(QByteArray xml, RuleSet set);
    // The same, blocking the calling thread: for tools that answer one request after the other.
    Result<QList<RuleFailure>> checkNow(const QByteArray &xml, RuleSet set);
    // Ends the Java process (also done by the destructor).
    void stop();

    // Where the process stands, looked at without waiting: not started, compiling the rules, ready, or
    // given up (it could not start or broke down).
    enum class State { Stopped, Starting, Ready, Failed };
    State poll();

    // How long starting may take (the rules are compiled first) and how long one document may take.
    static constexpr int startTimeoutMs = 300000;
    static constexpr int documentTimeoutMs = 120000;

private:
    // One look at the process: how its start ended, or the answer for the document, once known (the
    // process is stopped after a failure); nothing while it is still working.
    std::optional<Status> startState(qint64 waitedMs);
    std::optional<Result<QList<RuleFailure>>> answerState(qint64 waitedMs);
    Status sendRequest(const QByteArray &xml, RuleSet set);
    Error failure(const QString &what) const;
    QStringList arguments() const; // the checker's start, without the class archive
    void start(bool withArchive);

    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QByteArray m_stderr;
    bool m_ready = false;
    bool m_busy = false;
    bool m_failed = false;
    bool m_lowPriority = false;
    bool m_withArchive = false;
    bool m_archiveRefused = false; // Java failed on the archive: started without it since
    bool m_wasReady = false;
    QString m_archive;
};

// A batch's use of the rules (a send run, a check of the ticked invoices, one command): the checker
// started when the batch starts, and, when the rules cannot run here or the checker breaks down, the
// notice that only the schema is checked, to be said once.
class RulesBatch {
public:
    RulesBatch();

    // The rules the document breaks; empty when every rule holds, or when the rules do not run. A
    // document of the program is checked as the integrator will number it (numberedAsByIntegrator).
    enum class Numbering { AsWritten, ByIntegrator };
    QCoro::Task<QList<RuleFailure>> check(QByteArray xml, RuleSet set,
                                          Numbering numbering = Numbering::ByIntegrator);
    // The notice, the first time it is asked for after the rules turned out not to run; then empty.
    QString takeNotice();
    // Whether the documents so far were checked against the rules.
    bool rulesRun() const { return m_available; }
    // Whether Java is still starting and compiling the rules: a check now would only wait for it.
    bool starting() { return m_available && m_checker.poll() == RulesChecker::State::Starting; }

private:
    RulesChecker m_checker;
    bool m_available = false;
    QString m_notice;
};

} // namespace efatura
