/*
 * Provides the single process-wide SystemLibrary for libcurl. It binds each CurlCalls pointer to
 * the libcurl symbol of the same name and runs curl_global_init as the library's set-up step.
 */
#include "CurlLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

SystemLibrary<CurlCalls> &curlLibrary()
{
    // A function-local static, built on the first call and shared by every later caller.
    static SystemLibrary<CurlCalls> library(
        u"libcurl.so.4"_s, u"E-posta gönderilemedi"_s, u"libcurl4"_s,
        [](SymbolBinder &bind, CurlCalls &c) {
            bind(c.global_init, "curl_global_init");
            bind(c.easy_init, "curl_easy_init");
            bind(c.easy_setopt, "curl_easy_setopt");
            bind(c.easy_perform, "curl_easy_perform");
            bind(c.easy_getinfo, "curl_easy_getinfo");
            bind(c.easy_cleanup, "curl_easy_cleanup");
            bind(c.easy_strerror, "curl_easy_strerror");
            bind(c.slist_append, "curl_slist_append");
            bind(c.slist_free_all, "curl_slist_free_all");
        },
        // Once per process, before the first handle.
        [](const CurlCalls &c) { c.global_init(CURL_GLOBAL_DEFAULT); });
    return library;
}

} // namespace efatura
