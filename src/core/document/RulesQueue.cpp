/*
 * Runs keyed documents through one RulesBatch from a single runner coroutine while callers wait
 * for answers by key. enqueue and checkFirst add to m_queue and start the runner if none is
 * running; run takes one document at a time, marks it in m_checking, stores its answer in
 * m_answers and wakes every waiter. Waiters suspend through NextAnswer and look at the queue again
 * once resumed. finish must be awaited before the queue is destroyed.
 */
#include "RulesQueue.h"

#include <QMetaObject>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

RulesQueue::~RulesQueue()
{
    Q_ASSERT(!m_running && m_waiting.empty());
}

void RulesQueue::answered()
{
    // A resumed caller looks at the queue afresh and waits again when its answer is not there yet.
    for (const std::coroutine_handle<> waiting : std::exchange(m_waiting, {}))
        QMetaObject::invokeMethod(
            this, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

void RulesQueue::enqueue(const QString &key, QByteArray xml, RuleSet set)
{
    m_queue.push_back({key, std::move(xml), set});
    start();
}

void RulesQueue::start()
{
    if (m_running)
        return;
    m_running = true;
    // The runner keeps going while there is something queued, then ends; a later document starts another.
    m_runner.emplace(run());
}

QCoro::Task<> RulesQueue::run()
{
    while (!m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_checking = next.key;
        QList<RuleFailure> broken = co_await m_rules.check(std::move(next.xml), next.set);
        m_checking.clear();
        m_answers.insert(next.key, std::move(broken));
        answered();
    }
    // This last wake-up reaches waiters whose key was dropped, so they find it no longer queued
    // and return nothing.
    m_running = false;
    answered();
}

QCoro::Task<std::optional<QList<RuleFailure>>> RulesQueue::take(QString key)
{
    const auto queued = [this, &key] {
        if (m_checking == key)
            return true;
        for (const Pending &p : m_queue)
            if (p.key == key)
                return true;
        return false;
    };
    // Waits only while the key is queued or in Java; a forgotten or never-queued key returns
    // nothing at once.
    while (!m_answers.contains(key) && queued())
        co_await NextAnswer{*this};
    if (!m_answers.contains(key))
        co_return std::nullopt;
    co_return m_answers.take(key);
}

QCoro::Task<QList<RuleFailure>> RulesQueue::checkFirst(QByteArray xml, RuleSet set)
{
    const QString key = u"\x01%1"_s.arg(++m_ownKeys); // never a caller's key
    // push_front makes it the next to go, but a document already in Java is finished first.
    m_queue.push_front({key, std::move(xml), set});
    start();
    std::optional<QList<RuleFailure>> answer = co_await take(key);
    co_return answer.value_or(QList<RuleFailure>());
}

void RulesQueue::forget(const QString &key)
{
    m_answers.remove(key);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (it->key == key) {
            m_queue.erase(it);
            break;
        }
}

QCoro::Task<> RulesQueue::finish()
{
    m_queue.clear();
    while (m_running)
        co_await NextAnswer{*this};
    // Answers nobody took are dropped, and the ended runner task is destroyed.
    m_answers.clear();
    m_runner.reset();
}

} // namespace efatura
