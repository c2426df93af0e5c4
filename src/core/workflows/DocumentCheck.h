#pragma once

#include "common/Result.h"
#include "data/MemTable.h"
#include "data/ParameterRecord.h"
#include "document/RulesCheck.h"

#include <QCoroTask>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace efatura {

// "Kontrol Et" and `efatura-cli check`: every ticked invoice of the queue list is built as the send run
// would build it (with the listing's e-Fatura / e-Arşiv decision), checked against the UBL-TR schema
// and GİB's rules, and nothing is written or sent. One Java process checks the whole batch.
struct DocumentCheckRequest {
    const MemTable *queue = nullptr; // hafizaliste with its SECIM marks
    ParameterRecord parameters;
    QSqlDatabase db;
    // Called before each invoice with the count done so far and the total.
    std::function<void(int done, int total, const QString &belgeno)> progress;
    // Asked between invoices: true stops the check.
    std::function<bool()> cancelled;
};

struct DocumentCheckOutcome {
    int row = -1; // in the queue list
    QString belgeno;
    bool passed = false;
    QString message;             // why it failed: the refusal, the schema's or the first rule's text
    QList<RuleFailure> failures; // every rule it breaks
};

struct DocumentCheckResult {
    QList<DocumentCheckOutcome> outcomes; // one per ticked invoice checked, in the list's order
    QString notice;                       // "only the schema was checked", when the rules did not run
    bool cancelled = false;

    int failed() const;
};

QCoro::Task<DocumentCheckResult> runDocumentCheck(DocumentCheckRequest request);

} // namespace efatura
