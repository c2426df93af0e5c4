#pragma once

#include "Result.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace efatura {

// Fills a table of function pointers from an open library; names that it lacks are collected.
class SymbolBinder {
public:
    explicit SymbolBinder(QLibrary &library) : m_library(library) {}

    template<typename F> void operator()(F &slot, const char *name)
    {
        slot = reinterpret_cast<F>(m_library.resolve(name));
        if (!slot)
            m_missing << QString::fromLatin1(name);
    }

    const QStringList &missing() const { return m_missing; }

private:
    QLibrary &m_library;
    QStringList m_missing;
};

namespace detail {
// The library, opened; the caller owns it (deleting a QLibrary leaves the library loaded). On failure an
// error in Turkish that names the package.
Result<QLibrary *> openSystemLibrary(const QString &fileName, const QString &what, const QString &package);
Error incompleteSystemLibrary(QLibrary *library, const QStringList &missing, const QString &what,
                              const QString &package);
} // namespace detail

// A system library that is opened when a feature first needs it rather than with the program: every
// library linked to the program is loaded and relocated at each start, whether it is used or not.
// `Calls` is the table of the functions used; `bind` fills it. Once open, the library stays open.
template<typename Calls> class SystemLibrary {
public:
    using Bind = void (*)(SymbolBinder &, Calls &);
    using Init = void (*)(const Calls &);

    // `fileName` as the dynamic loader finds it ("libzip.so.4"); `what` says in Turkish what cannot be
    // done without it, `package` which Debian package brings it. `init`, when given, runs once the calls
    // are bound, before they are handed out.
    SystemLibrary(QString fileName, QString what, QString package, Bind bind, Init init = nullptr)
        : m_systemFile(std::move(fileName)), m_what(std::move(what)), m_package(std::move(package)),
          m_bind(bind), m_init(init)
    {
    }

    // The calls; an error when the library cannot be opened or lacks one of them (a later call tries again).
    Result<const Calls *> get()
    {
        const std::lock_guard lock(m_mutex);
        if (m_calls)
            return m_calls;
        auto library = detail::openSystemLibrary(m_file.isEmpty() ? m_systemFile : m_file, m_what, m_package);
        if (!library)
            return library.error();
        auto calls = std::make_unique<Calls>();
        SymbolBinder binder(*library.value());
        m_bind(binder, *calls);
        if (!binder.missing().isEmpty())
            return detail::incompleteSystemLibrary(library.value(), binder.missing(), m_what, m_package);
        if (m_init)
            m_init(*calls);
        // Both kept until the program ends, also when a test switches files: a caller may still hold
        // the table, and QLibrary leaves the library loaded when it goes.
        m_libraries.emplace_back(library.value());
        m_calls = m_tables.emplace_back(std::move(calls)).get();
        return m_calls;
    }

    // Opens `fileName` instead from the next get() on (tests: a missing or foreign library); empty: the
    // system's again.
    void useFile(const QString &fileName)
    {
        const std::lock_guard lock(m_mutex);
        m_file = fileName;
        m_calls = nullptr;
    }

private:
    std::mutex m_mutex;
    const QString m_systemFile;
    const QString m_what;
    const QString m_package;
    const Bind m_bind;
    const Init m_init;
    QString m_file;
    const Calls *m_calls = nullptr;
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    std::vector<std::unique_ptr<const Calls>> m_tables;
};

} // namespace efatura
