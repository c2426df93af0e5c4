#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace efatura {

// What went wrong, in a form a window can show as it stands.
enum class ErrorKind { Database, Network, Service, File, Input, Config, Internal };

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    QString message; // the text the user sees (Turkish)
    QString detail;  // the server's, transport's or library's own words, when there are any
    int code = 0;
    qint64 bytes = 0; // the size the error is about, when it is about one (a refused answer's length)

    // The message followed by the detail, for memo lines and the command line.
    QString fullText() const
    {
        if (detail.isEmpty() || message.contains(detail))
            return message;
        if (message.isEmpty())
            return detail;
        return message + QStringLiteral(" (") + detail + QStringLiteral(")");
    }
};

inline Error makeError(ErrorKind kind, QString message, QString detail = {}, int code = 0)
{
    return Error{kind, std::move(message), std::move(detail), code};
}

// Expected failures travel as values: a Result holds either a value or an Error.
template<typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_data); }
    const T &value() const & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_data) : std::move(fallback); }

    T *operator->() { return &std::get<0>(m_data); }
    const T *operator->() const { return &std::get<0>(m_data); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const Error &error() const { return std::get<1>(m_data); }

private:
    std::variant<T, Error> m_data;
};

template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

using Status = Result<void>;

} // namespace efatura
