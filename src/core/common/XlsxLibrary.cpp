#include "XlsxLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

SystemLibrary<XlsxCalls> &xlsxLibrary()
{
    static SystemLibrary<XlsxCalls> library(u"libxlsxwriter.so.4"_s, u"Excel dosyası yazılamadı"_s,
                                            u"libxlsxwriter4"_s, [](SymbolBinder &bind, XlsxCalls &c) {
                                                bind(c.workbook_new_opt, "workbook_new_opt");
                                                bind(c.workbook_add_worksheet, "workbook_add_worksheet");
                                                bind(c.workbook_add_format, "workbook_add_format");
                                                bind(c.workbook_close, "workbook_close");
                                                bind(c.format_set_bold, "format_set_bold");
                                                bind(c.format_set_num_format, "format_set_num_format");
                                                bind(c.worksheet_set_column, "worksheet_set_column");
                                                bind(c.worksheet_write_string, "worksheet_write_string");
                                                bind(c.worksheet_write_number, "worksheet_write_number");
                                                bind(c.worksheet_write_datetime, "worksheet_write_datetime");
                                                bind(c.worksheet_freeze_panes, "worksheet_freeze_panes");
                                                bind(c.lxw_strerror, "lxw_strerror");
                                            });
    return library;
}

} // namespace efatura
