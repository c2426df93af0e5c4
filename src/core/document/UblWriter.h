#pragma once

#include "InvoiceModel.h"

#include <QByteArray>

namespace efatura {

// The invoice as a UBL-TR 1.2.1 document: UTF-8 without a byte-order mark, elements in the order of the
// UBL-TR Invoice schema, ext:UBLExtensions first with a placeholder in ExtensionContent (where the
// integrator puts its signature; an empty ExtensionContent fails the schema).
QByteArray writeInvoiceXml(const ubl::Invoice &invoice);

} // namespace efatura
