#pragma once

#include "common/Result.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace efatura::test {

// GİB's Schematron rules (the compiled XSLT 2.0 in resources/ubl-tr/schematron/phive-compiled, driven by
// resources/rules/GibRules.xslt so that every rule runs) with Saxon-HE, which scripts/setup installs.
bool schematronAvailable();

// Runs the rules over every .xml file of the folder in one Saxon call. type is "efatura" or "earchive"
// (e-Arşiv documents need the latter). Gives, for every file, the texts of its failed asserts (Saxon
// itself exits 0 whether rules fail or not).
Result<QMap<QString, QStringList>> runSchematron(const QString &folder, const QString &type);

} // namespace efatura::test
