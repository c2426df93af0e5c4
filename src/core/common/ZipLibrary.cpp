#include "ZipLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

SystemLibrary<ZipCalls> &zipLibrary()
{
    static SystemLibrary<ZipCalls> library(u"libzip.so.4"_s, u"Zip arşivi işlenemedi"_s, u"libzip4"_s,
                                           [](SymbolBinder &bind, ZipCalls &c) {
                                               bind(c.open, "zip_open");
                                               bind(c.close, "zip_close");
                                               bind(c.discard, "zip_discard");
                                               bind(c.strerror, "zip_strerror");
                                               bind(c.error_init_with_code, "zip_error_init_with_code");
                                               bind(c.error_strerror, "zip_error_strerror");
                                               bind(c.error_fini, "zip_error_fini");
                                               bind(c.get_num_entries, "zip_get_num_entries");
                                               bind(c.get_name, "zip_get_name");
                                               bind(c.stat_init, "zip_stat_init");
                                               bind(c.stat_index, "zip_stat_index");
                                               bind(c.fopen_index, "zip_fopen_index");
                                               bind(c.fread, "zip_fread");
                                               bind(c.fclose, "zip_fclose");
                                               bind(c.file_strerror, "zip_file_strerror");
                                               bind(c.source_file, "zip_source_file");
                                               bind(c.source_buffer, "zip_source_buffer");
                                               bind(c.source_free, "zip_source_free");
                                               bind(c.file_add, "zip_file_add");
                                               bind(c.set_file_compression, "zip_set_file_compression");
                                           });
    return library;
}

} // namespace efatura
