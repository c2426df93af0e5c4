#include "CurlLibrary.h"

#include <QLibrary>

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

std::mutex g_mutex;
QString g_fileName;                    // empty: the system's libcurl
const CurlLibrary *g_loaded = nullptr; // never freed: libcurl stays open once it is

template<typename F> bool resolve(QLibrary &library, const char *name, F &target, QStringList &missing)
{
    target = reinterpret_cast<F>(library.resolve(name));
    if (!target)
        missing << QString::fromLatin1(name);
    return target != nullptr;
}

} // namespace

Result<const CurlLibrary *> curlLibrary()
{
    const std::lock_guard lock(g_mutex);
    if (g_loaded)
        return g_loaded;
    // The ABI of libcurl.so.4 is the one the program was built against.
    auto *library = g_fileName.isEmpty() ? new QLibrary(u"curl"_s, 4) : new QLibrary(g_fileName);
    if (!library->load()) {
        const QString why = library->errorString();
        delete library;
        return makeError(
            ErrorKind::File,
            u"E-posta gönderilemedi: posta kitaplığı libcurl yüklenemedi. Program eksik kurulmuş "
            "olabilir; libcurl4 paketinin kurulu olduğunu kontrol ediniz."_s,
            why);
    }
    auto api = std::make_unique<CurlLibrary>();
    QStringList missing;
    resolve(*library, "curl_global_init", api->global_init, missing);
    resolve(*library, "curl_easy_init", api->easy_init, missing);
    resolve(*library, "curl_easy_setopt", api->easy_setopt, missing);
    resolve(*library, "curl_easy_perform", api->easy_perform, missing);
    resolve(*library, "curl_easy_getinfo", api->easy_getinfo, missing);
    resolve(*library, "curl_easy_cleanup", api->easy_cleanup, missing);
    resolve(*library, "curl_easy_strerror", api->easy_strerror, missing);
    resolve(*library, "curl_slist_append", api->slist_append, missing);
    resolve(*library, "curl_slist_free_all", api->slist_free_all, missing);
    if (!missing.isEmpty()) {
        const QString where = library->fileName();
        library->unload();
        delete library;
        return makeError(ErrorKind::File,
                         u"E-posta gönderilemedi: posta kitaplığı libcurl eksik ya da uyumsuz. Program eksik "
                         "kurulmuş olabilir; libcurl4 paketinin kurulu olduğunu kontrol ediniz."_s,
                         u"%1: %2 yok"_s.arg(where, missing.join(u", "_s)));
    }
    // Once per process, before the first handle; the library stays loaded (the QLibrary is not freed).
    api->global_init(CURL_GLOBAL_DEFAULT);
    g_loaded = api.release();
    return g_loaded;
}

void useCurlLibraryFile(const QString &fileName)
{
    const std::lock_guard lock(g_mutex);
    g_fileName = fileName;
    g_loaded = nullptr;
}

} // namespace efatura
