#pragma once

#include "document/RulesCheck.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <optional>
#include <vector>

namespace efatura {

// Documents checked against GİB's rules one after the other in the batch's Java process while the caller
// goes on with other work: a send run has the next invoices checked while one goes out. Each document is
// queued under a key of the caller's (unique in the batch); its answer is asked for by that key.
class RulesQueue : public QObject {
public:
    explicit RulesQueue(RulesBatch &rules) : m_rules(rules) {}
    // finish() must have been waited for: a check under way refers to the queue.
    ~RulesQueue() override;
    RulesQueue(const RulesQueue &) = delete;
    RulesQueue &operator=(const RulesQueue &) = delete;

    // Queues a document behind the others; its check starts when the ones before it are done.
    void enqueue(const QString &key, QByteArray xml, RuleSet set);
    // The answer for `key`, waited for while the document is queued or being checked; nothing when no
    // document was queued under it (or its answer was taken or forgotten).
    QCoro::Task<std::optional<QList<RuleFailure>>> take(QString key);
    // Checks a document before the queued ones and gives its answer.
    QCoro::Task<QList<RuleFailure>> checkFirst(QByteArray xml, RuleSet set);
    // Drops a queued document or its answer: nobody will ask for it.
    void forget(const QString &key);
    // Drops every queued document and waits for the one being checked.
    QCoro::Task<> finish();

private:
    // Suspends the caller until the next answer (or the end of the checking).
    struct NextAnswer {
        RulesQueue &queue;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { queue.m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}
    };
    // Resumes the callers waiting for an answer, each from the event loop, never inside the runner.
    void answered();

    struct Pending {
        QString key;
        QByteArray xml;
        RuleSet set;
    };
    void start();
    QCoro::Task<> run();

    RulesBatch &m_rules;
    std::deque<Pending> m_queue;
    QHash<QString, QList<RuleFailure>> m_answers;
    QString m_checking; // the key of the document in Java now; empty when none is
    bool m_running = false;
    std::optional<QCoro::Task<>> m_runner;
    std::vector<std::coroutine_handle<>> m_waiting;
    quint64 m_ownKeys = 0;
};

} // namespace efatura
