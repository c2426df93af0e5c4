#include "SystemLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::detail {

Result<QLibrary *> openSystemLibrary(const QString &fileName, const QString &what, const QString &package)
{
    auto *library = new QLibrary(fileName);
    if (library->load())
        return library;
    const QString why = library->errorString();
    delete library;
    return makeError(ErrorKind::File,
                     u"%1: %2 kitaplığı yüklenemedi. Program eksik kurulmuş olabilir; %3 paketinin kurulu "
                     "olduğunu kontrol ediniz."_s.arg(what, fileName.section(u'/', -1), package),
                     why);
}

Error incompleteSystemLibrary(QLibrary *library, const QStringList &missing, const QString &what,
                              const QString &package)
{
    const QString file = library->fileName();
    library->unload();
    delete library;
    return makeError(ErrorKind::File,
                     u"%1: %2 kitaplığı eksik ya da uyumsuz. Program eksik kurulmuş olabilir; %3 paketinin "
                     "kurulu olduğunu kontrol ediniz."_s.arg(what, file.section(u'/', -1), package),
                     u"%1: %2 yok"_s.arg(file, missing.join(u", "_s)));
}

} // namespace efatura::detail
