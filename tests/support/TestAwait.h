#pragma once

// Runs a coroutine to its end from a test function: QCoro::waitFor needs a default-constructible
// result, which Result<T> is not.
//
//   const auto list = efatura::test::await(client.GetEArchiveInvoicesByDate(ticket, start, end));

#include <QCoroTask>
#include <QEventLoop>

#include <optional>

namespace efatura::test {

template<typename T> T await(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    QCoro::Task<> running = runner();
    if (!result)
        loop.exec();
    return std::move(*result);
}

} // namespace efatura::test
