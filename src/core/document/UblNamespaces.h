#pragma once

// The names OASIS gives the UBL 2.1 namespaces an invoice uses: the one place they are written.
#define EFATURA_UBL_NAMESPACE(module) "urn:oasis:names:specification:ubl:schema:xsd:" module

namespace efatura::ubl {

inline constexpr char InvoiceNs[] = EFATURA_UBL_NAMESPACE("Invoice-2");
inline constexpr char CacNs[] = EFATURA_UBL_NAMESPACE("CommonAggregateComponents-2");
inline constexpr char CbcNs[] = EFATURA_UBL_NAMESPACE("CommonBasicComponents-2");
inline constexpr char ExtNs[] = EFATURA_UBL_NAMESPACE("CommonExtensionComponents-2");

} // namespace efatura::ubl

#undef EFATURA_UBL_NAMESPACE
