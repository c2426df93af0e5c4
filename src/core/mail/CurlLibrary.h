#pragma once

#include "common/SystemLibrary.h"

#include <curl/curl.h>

namespace efatura {

// The few libcurl calls the mailer makes. libcurl and the two dozen libraries it brings (TLS, Kerberos,
// LDAP, SSH, ...) are opened when the first mail goes out, not when the program starts: most sessions
// never send one. libcurl's global set-up runs once, when it is opened.
struct CurlCalls {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

SystemLibrary<CurlCalls> &curlLibrary();

} // namespace efatura
