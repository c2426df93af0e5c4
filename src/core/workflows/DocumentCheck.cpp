/*
 * Checks the ticked rows of the queue (SECIM "True") against the rule sets without sending them.
 * Each row is built in check-only mode as an e-Fatura or e-Arşiv document, and its XML goes to one
 * shared RulesBatch. Documents built while the batch is still starting wait in a list and are
 * checked together once it is ready; after that, each is checked right after it is built. Outcomes
 * keep the ticked order, and cancellation drops documents built but not yet checked. Progress is
 * reported before each row and once at the end.
 */
#include "DocumentCheck.h"

#include "QueueStore.h"
#include "document/DocumentBuilder.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

// Counts outcomes not marked passed, whatever the reason.
int DocumentCheckResult::failed() const
{
    return int(std::count_if(outcomes.cbegin(), outcomes.cend(),
                             [](const DocumentCheckOutcome &o) { return !o.passed; }));
}

QCoro::Task<DocumentCheckResult> runDocumentCheck(DocumentCheckRequest request)
{
    DocumentCheckResult result;
    if (!request.queue)
        co_return result;
    const MemTable &queue = *request.queue;
    QList<int> ticked;
    for (int r = 0; r < queue.rowCount(); ++r)
        if (queue.text(r, u"SECIM"_s) == u"True"_s)
            ticked.append(r);
    if (ticked.isEmpty())
        co_return result;

    // Java takes seconds to start and compile the rules: the invoices are built meanwhile and checked
    // once it is ready, rather than each waiting for it in turn.
    RulesBatch rules;
    struct Built {
        // Taken as outcomes.size() just before the outcome is appended, so it points at that row's
        // outcome.
        qsizetype index; // in result.outcomes
        QByteArray xml;
        RuleSet set;
    };
    QList<Built> waiting;
    const auto checkWaiting = [&]() -> QCoro::Task<void> {
        for (Built &b : waiting) {
            DocumentCheckOutcome &outcome = result.outcomes[b.index];
            outcome.failures = co_await rules.check(std::move(b.xml), b.set);
            outcome.passed = outcome.failures.isEmpty();
            if (!outcome.passed)
                outcome.message = u"GİB kuralına uymuyor: "_s + ruleFailureText(outcome.failures);
        }
        waiting.clear();
    };
    for (qsizetype i = 0; i < ticked.size(); ++i) {
        if (request.cancelled && request.cancelled()) {
            result.cancelled = true;
            // Built but not checked: no verdict for them.
            for (qsizetype w = waiting.size() - 1; w >= 0; --w)
                result.outcomes.removeAt(waiting.at(w).index);
            waiting.clear();
            break;
        }
        const int row = ticked.at(i);
        DocumentCheckOutcome outcome;
        outcome.row = row;
        outcome.belgeno = queue.text(row, u"BELGENO"_s);
        if (request.progress)
            request.progress(int(i), int(ticked.size()), outcome.belgeno);

        const bool efatura = queue.text(row, u"FATURA_TIPI"_s) == queue::efaturaKind();
        BuildOptions options;
        options.kind = efatura ? DocumentKind::EFatura : DocumentKind::EArsiv;
        options.checkOnly = true;
        const auto prepared = prepareDocument(outcome.belgeno, options, request.parameters, request.db);
        if (!prepared)
            outcome.message = prepared.error().fullText();
        else
            waiting.append(
                {result.outcomes.size(), prepared->xml, efatura ? RuleSet::EFatura : RuleSet::EArsiv});
        result.outcomes.append(outcome);
        // While the batch is still starting, the loop goes on building rows.
        if (!rules.starting())
            co_await checkWaiting();
    }
    // Checks the documents still waiting when the loop ended during startup.
    co_await checkWaiting();
    result.notice = rules.takeNotice();
    if (request.progress)
        request.progress(int(ticked.size()), int(ticked.size()), QString());
    co_return result;
}

} // namespace efatura
