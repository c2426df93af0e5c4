#pragma once

#include "common/Result.h"
#include "data/MemTable.h"

#include <QString>

// The export of the incoming and the sent list as accounting journal lines: every listed invoice gives
// three lines (net amount, tax, total) of `memexcel`, which is written to an XLSX workbook.
//
//     MemTable memexcel = makeMemexcel();
//     if (Status s = excelegonder(ExportKind::Incoming, hafizagelen, memexcel); !s) ...show s.error()
//     auto file = writeExcelWorkbook(memexcel, folder, ExportKind::Incoming); // folder/GelenFaturalar.xlsx
namespace efatura {

// The dialog's `durum`: which list is exported.
enum class ExportKind { Incoming = 1, Sent = 2 };

// "GelenFaturalar" or "GidenFaturalar".
QString exportBaseName(ExportKind kind);

// The journal-line table `memexcel` with its fields and widths.
MemTable makeMemexcel();

// `excelegonder`: fills memexcel from the incoming list (`hafizagelen`: BELGENO, Partyname, Issuedate,
// Payableamount, TaxTotalAmount) or the sent list (`hafizagidenfaturalar`: InvoiceId, Partyname,
// Issuedate, Payableamount as text, TaxTotalAmount). The lines are built whole: when a row's date or
// amount cannot be read, memexcel is left as it was and the error names every such document number.
Status excelegonder(ExportKind kind, const MemTable &source, MemTable &memexcel);

// Writes memexcel to folder/<base name>.xlsx: the twelve columns with their captions, real date cells
// and money cells. The folder is created when missing; an older workbook of that name is replaced only
// once the new one is complete. Returns the workbook's path.
Result<QString> writeExcelWorkbook(const MemTable &memexcel, const QString &folder, ExportKind kind);

// The Excel number format of the money columns: the grid's ",0.00;-,0.00".
inline constexpr const char *kExcelMoneyFormat = "#,##0.00;-#,##0.00";
inline constexpr const char *kExcelDateFormat = "dd.mm.yyyy";

} // namespace efatura
