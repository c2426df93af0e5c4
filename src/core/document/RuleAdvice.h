#pragma once

#include "RulesCheck.h"

#include <QList>

// What an accountant needs from a failed GİB rule: the invoice line it is about, and which column of
// which table of the company database (or which parameter) to correct. Read from the failed node's
// place in the document and, where that says nothing more, from the rule's text.
namespace efatura {

// The line number (from the failed node's place; 0 when the rule is about the whole document) and the
// column to correct (empty when the rule names nothing the program writes from the data).
void explainRuleFailure(RuleFailure &failure);

// Every failure explained; a failure about the whole document whose text is also reported for a line
// (a withholding code on the line and in the document's total) is left out, as the line says it.
QList<RuleFailure> explainedRuleFailures(QList<RuleFailure> failures);

} // namespace efatura
