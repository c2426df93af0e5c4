#include "DocumentCheck.h"

#include "QueueStore.h"
#include "document/DocumentBuilder.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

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

    RulesBatch rules;
    for (qsizetype i = 0; i < ticked.size(); ++i) {
        if (request.cancelled && request.cancelled()) {
            result.cancelled = true;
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
        if (!prepared) {
            outcome.message = prepared.error().fullText();
        } else {
            outcome.failures =
                co_await rules.check(prepared->xml, efatura ? RuleSet::EFatura : RuleSet::EArsiv);
            outcome.passed = outcome.failures.isEmpty();
            if (!outcome.passed)
                outcome.message = u"GİB kuralına uymuyor: "_s + ruleFailureText(outcome.failures);
        }
        result.outcomes.append(outcome);
    }
    result.notice = rules.takeNotice();
    if (request.progress)
        request.progress(int(ticked.size()), int(ticked.size()), QString());
    co_return result;
}

} // namespace efatura
