#pragma once

#include "common/Result.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace efatura {

// Runs `call` for each key with at most `maxInFlight` calls waiting at once, on the calling thread.
// Answers come back in the keys' order. At the first failure (in key order) no later key is started;
// the answers before it are all complete, so a caller can use exactly the prefix before the failure.
template<typename Key, typename T> struct BoundedRun {
    QList<std::optional<Result<T>>> answers; // answers[i] for keys[i]; empty where never started
    int firstFailure = -1;                   // index of the first failed key, or -1
    int calls = 0;
};

namespace detail {

template<typename Key, typename T> struct BoundedState {
    QList<Key> keys;
    std::function<QCoro::Task<Result<T>>(const Key &)> call;
    BoundedRun<Key, T> run;
    int next = 0;
};

template<typename Key, typename T> QCoro::Task<> boundedWorker(std::shared_ptr<BoundedState<Key, T>> s)
{
    while (s->next < s->keys.size()) {
        const int i = s->next++;
        if (s->run.firstFailure >= 0 && i > s->run.firstFailure)
            co_return;
        ++s->run.calls;
        Result<T> answer = co_await s->call(s->keys.at(i));
        const bool failed = !answer.ok();
        s->run.answers[i].emplace(std::move(answer));
        if (failed && (s->run.firstFailure < 0 || i < s->run.firstFailure))
            s->run.firstFailure = i;
    }
}

} // namespace detail

template<typename Key, typename T>
QCoro::Task<BoundedRun<Key, T>> runBounded(QList<Key> keys, int maxInFlight,
                                           std::function<QCoro::Task<Result<T>>(const Key &)> call)
{
    auto state = std::make_shared<detail::BoundedState<Key, T>>();
    state->keys = std::move(keys);
    state->call = std::move(call);
    state->run.answers.resize(state->keys.size());
    const int workers = std::max(1, std::min<int>(maxInFlight, int(state->keys.size())));
    std::vector<QCoro::Task<>> running;
    for (int w = 0; w < workers && !state->keys.isEmpty(); ++w)
        running.push_back(detail::boundedWorker(state));
    for (auto &t : running)
        co_await t;
    co_return std::move(state->run);
}

} // namespace efatura
