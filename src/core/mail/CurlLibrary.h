#pragma once

#include "common/Result.h"

#include <QString>

#include <curl/curl.h>

namespace efatura {

// The few libcurl calls the mailer makes. libcurl and the two dozen libraries it brings (TLS, Kerberos,
// LDAP, SSH, ...) are opened when the first mail goes out, not when the program starts: most sessions
// never send one.
struct CurlLibrary {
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

// libcurl, opened and set up on the first call and kept for the process's life. When it cannot be opened
// the error says so in Turkish (the detail carries the loader's words) and a later call tries again.
Result<const CurlLibrary *> curlLibrary();

// Opens `fileName` instead of the system's libcurl from the next call of curlLibrary() on (tests: a
// missing library). An empty name goes back to the system's.
void useCurlLibraryFile(const QString &fileName);

} // namespace efatura
