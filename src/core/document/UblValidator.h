#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

namespace efatura {

// Checks invoice documents against the UBL-TR 1.2.1 Invoice schema (UBL-Invoice-2.1.xsd and its imports,
// built into the program as resources). The schema is parsed once, on first use, and shared; every call
// has its own validation context, so any number of threads may validate at the same time.
//
// A failure is an Error of kind Input naming the first problem only:
//   message  Turkish, for the user: what is wrong, the line and the element, for example
//            "Belge UBL-TR 1.2.1 şemasına uymuyor (satır 17, cbc:IssueDate): geçersiz değer"
//   detail   the schema validator's own words, with the UBL namespaces written as their usual
//            prefixes (cbc:, cac:, ext:, ds:, xades:)
//   code     the line of the document (1-based), 0 when unknown
// A broken schema resource gives an Error of kind Internal.
class UblValidator {
public:
    static Status validateInvoice(const QByteArray &document);
    static Status validateInvoiceFile(const QString &path);

    // Parses the schema now instead of on first use (for a server that wants to fail early).
    static Status preload();

    // Where the schema lives inside the program, for tools that want to read it.
    static QString schemaResourcePath();
};

} // namespace efatura
