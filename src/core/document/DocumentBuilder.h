#pragma once

#include "InvoiceModel.h"
#include "InvoiceRows.h"
#include "common/Result.h"
#include "data/MemTable.h"
#include "data/ParameterRecord.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The document builder (`efaturaolustur`): one invoice of the company database becomes one UBL-TR
// e-Fatura or e-Arşiv document, checked against the UBL-TR schema and written into the folder of
// E_FATURA_MUHURSUZ, ready for the sending run.
namespace efatura {

enum class DocumentKind { EFatura, EArsiv };

// E_FATURA "1" is an e-Fatura document, any other value (the empty one too) an e-Arşiv document, unless
// the caller has decided for itself (the sending run passes the decision of its listing).
DocumentKind documentKind(const FaturaUst &header, std::optional<DocumentKind> decided = std::nullopt);

// The document's ProfileID: EARSIVFATURA for e-Arşiv; for e-Fatura the header's E_SENARYO, TEMELFATURA
// when that is empty or the e-Arşiv scenario, and TEMELFATURA for a return (IADE) whose scenario GİB
// does not take returns in (TICARIFATURA).
QString documentProfile(const FaturaUst &header, DocumentKind kind);

// The parameter that names the style sheet file of the kind: E_FATURA_SEMA or E_SEMA.
QString styleSheetParameter(DocumentKind kind);

// The document file's name: the customer's identity or tax number, "_", the invoice number and ".xml",
// each part reduced to safe characters so the file always stays inside its folder.
QString documentFileName(const FaturaUst &header);

struct BuiltInvoice {
    ubl::Invoice invoice;
    DocumentKind kind = DocumentKind::EArsiv;
    QString uuid;
    QString fileName;        // documentFileName()
    MemTable hafizakdv;      // the VAT groups the totals were written from
    MemTable hafizatevkifat; // the withholding groups (empty unless E_FATURA_TIPI is "TEVKIFAT")
};

// The pure part of the build: rows, parameters, UUID (a new one when empty) and the bytes of the kind's
// style sheet give the document model. Fails when the rows cannot make a document GİB accepts
// (InvoiceChecks.h), when the currency is not the lira, or when the grand total cannot be written in
// words; the message names the invoice and, where it is a line's fault, the line.
Result<BuiltInvoice> buildInvoice(const FaturaUst &header, const QList<FaturaAlt> &lines,
                                  const ParameterRecord &parameters, const QString &uuid,
                                  const QByteArray &styleSheet,
                                  std::optional<DocumentKind> kind = std::nullopt);

// The header and the lines of one invoice, read with the reference bound (never put into the SQL text).
// A reference that matches no header is an error: no document is built from empty values.
struct InvoiceRows {
    FaturaUst header;
    QList<FaturaAlt> lines;
};
Result<InvoiceRows> loadInvoiceRows(const QString &refNo, const QSqlDatabase &db);

struct BuildOptions {
    std::optional<DocumentKind> kind; // the caller's e-Fatura / e-Arşiv decision; default from E_FATURA
    QString uuid;                     // a fixed UUID (tests); empty gives a new one for every build
    QString outputFolder;             // instead of E_FATURA_MUHURSUZ (the command line's --out)
    bool checkOnly = false;           // built to be checked, never written: no output folder needed
};

struct BuiltDocument {
    QString path;     // the written file (the working row's XMLYOL)
    QString fileName; // its name with extension (XML_ADI)
    QString uuid;     // the document UUID written into it (E_ID)
    DocumentKind kind = DocumentKind::EArsiv;
    QByteArray xml; // the file's bytes (UTF-8, no byte-order mark)
};

// The entry point for the sending run and the command line. Reads the invoice `refNo` from the
// database, builds it with the parameter record, validates it against the UBL-TR 1.2.1 schema and
// writes it (atomically, the folder created when missing) into the output folder. Any failure - no
// such invoice, a missing parameter or style sheet, a document the schema rejects, a file that cannot
// be written - is an Error with a Turkish message, and nothing is written: the sending run gets no path
// and can never send an older file of the same name in this invoice's place.
Result<BuiltDocument> efaturaolustur(const QString &refNo, const BuildOptions &options,
                                     const ParameterRecord &parameters, const QSqlDatabase &db);
// The same with the program's connection and parameter record (DataModule1).
Result<BuiltDocument> efaturaolustur(const QString &refNo, const BuildOptions &options = {});

// The first half of efaturaolustur: the rows read, the document built and checked against the schema,
// nothing written. What a check of the queue does, and what the sending run checks against GİB's rules
// before the file is written.
struct PreparedDocument {
    BuiltInvoice built;
    QByteArray xml; // the document's bytes, valid against the schema
    QString folder; // where it is to be written
};
Result<PreparedDocument> prepareDocument(const QString &refNo, const BuildOptions &options,
                                         const ParameterRecord &parameters, const QSqlDatabase &db);

// The built document's bytes, once the schema has accepted them (an Error naming the element if not).
Result<QByteArray> validatedXml(const BuiltInvoice &built);
// Writes the validated bytes of a built document into the folder; the second half of efaturaolustur.
Result<BuiltDocument> writeDocument(const BuiltInvoice &built, const QByteArray &xml, const QString &folder);
// Validates and writes an already built document.
Result<BuiltDocument> writeBuiltInvoice(const BuiltInvoice &built, const QString &folder);

} // namespace efatura
