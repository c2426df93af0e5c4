/*
 * Runs the compiled Schematron XSLT over a folder of XML documents with Saxon-HE in a Java child
 * process, then turns each SVRL report it writes into a list of failed-assert texts. runSchematron
 * has Saxon write one report per input into a temporary folder, under the input's file name, and
 * reads each one back with failedAsserts. schematronAvailable checks what that call needs first:
 * the Saxon jar, a java on PATH and the rules file.
 */
#include "Schematron.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace efatura::test {

namespace {

const QString saxonJar = u"/usr/share/java/Saxon-HE.jar"_s;

QString rules()
{
    // GİB's compiled rules through our driver, which also runs the rules outside GİB's patterns.
    return QStringLiteral(EFATURA_SOURCE_DIR "/resources/rules/GibRules.xslt");
}

// Streams the SVRL file and pairs each failed-assert's text with its location attribute, so text
// "X" at location "/a/b" becomes "X @ /a/b". An unreadable or malformed report adds one extra
// entry instead of returning an error, so the caller sees it as one more failure of that file.
QStringList failedAsserts(const QString &svrlFile)
{
    QFile f(svrlFile);
    if (!f.open(QIODevice::ReadOnly))
        return {u"(SVRL çıktısı okunamadı)"_s};
    QStringList failures;
    QXmlStreamReader xml(&f);
    bool inFailure = false;
    QString location;
    while (!xml.atEnd()) {
        xml.readNext();
        // inFailure keeps text pick-up to text elements inside a failed-assert. The location read
        // here holds until the next failed-assert opens.
        if (xml.isStartElement() && xml.name() == u"failed-assert"_s) {
            inFailure = true;
            location = xml.attributes().value(u"location"_s).toString();
        } else if (inFailure && xml.isStartElement() && xml.name() == u"text"_s) {
            // IncludeChildElements keeps the text of nested elements, and simplified() folds the
            // report's newlines and indentation into single spaces.
            failures.append(xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified() +
                            u" @ "_s + location);
        } else if (xml.isEndElement() && xml.name() == u"failed-assert"_s) {
            inFailure = false;
        }
    }
    if (xml.hasError())
        failures.append(u"(SVRL bozuk: %1)"_s.arg(xml.errorString()));
    return failures;
}

} // namespace

bool schematronAvailable()
{
    return QFile::exists(saxonJar) && !QStandardPaths::findExecutable(u"java"_s).isEmpty() &&
           QFile::exists(rules());
}

Result<QMap<QString, QStringList>> runSchematron(const QString &folder, const QString &type)
{
    QTemporaryDir out;
    if (!out.isValid())
        return makeError(ErrorKind::File, u"geçici klasör yok"_s);
    QProcess saxon;
    saxon.setProcessChannelMode(QProcess::MergedChannels);
    saxon.start(u"java"_s, {u"-cp"_s, saxonJar, u"net.sf.saxon.Transform"_s, u"-s:"_s + folder,
                            u"-xsl:"_s + rules(), u"-o:"_s + out.path(), u"type="_s + type});
    // The call waits up to three minutes. A non-zero exit means the transform itself did not run,
    // and the merged stdout and stderr become the error detail.
    if (!saxon.waitForFinished(180000) || saxon.exitStatus() != QProcess::NormalExit || saxon.exitCode() != 0)
        return makeError(ErrorKind::Internal, u"Saxon çalışmadı"_s, QString::fromUtf8(saxon.readAll()));

    QMap<QString, QStringList> result;
    // Inputs are listed sorted by name. An input without a matching report still gets a key,
    // holding one placeholder entry, so every .xml file appears in the map.
    const QStringList files = QDir(folder).entryList({u"*.xml"_s}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString svrl = QDir(out.path()).filePath(file);
        result.insert(file, QFile::exists(svrl) ? failedAsserts(svrl) : QStringList{u"(SVRL çıktısı yok)"_s});
    }
    return result;
}

} // namespace efatura::test
