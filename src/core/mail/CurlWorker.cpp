/*
 * Runs one blocking curl_easy_perform per transfer on its own QThread. The result is handed back
 * to the suspended coroutine through a queued call on a short-lived QObject, created on the
 * awaiting thread. A global atomic counts transfers not yet resumed.
 */
#include "CurlWorker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <coroutine>

namespace efatura {

namespace {

// Raised when a transfer is suspended and lowered on the awaiting thread just before the coroutine
// resumes.
std::atomic<int> g_running{0};

struct TransferAwaiter {
    const CurlCalls &curl;
    CURL *easy;
    std::shared_ptr<void> owner;
    CURLcode result = CURLE_FAILED_INIT;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // The coroutine resumes on the thread that awaits, through this object's event queue.
        auto *context = new QObject;
        ++g_running;
        QThread *thread =
            QThread::create([this, handle, context, perform = curl.easy_perform, easy = easy, owner = owner] {
                const CURLcode code = perform(easy);
                QMetaObject::invokeMethod(
                    context,
                    [this, handle, context, code] {
                        --g_running;
                        result = code;
                        context->deleteLater();
                        handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        // The thread object deletes itself once its function has returned.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }

    CURLcode await_resume() const noexcept { return result; }
};

} // namespace

QCoro::Task<CURLcode> performOnWorker(const CurlCalls &curl, CURL *easy, std::shared_ptr<void> owner)
{
    // A named awaiter: GCC 12 destroys a temporary one twice in "co_return co_await T{...}".
    TransferAwaiter transfer{curl, easy, std::move(owner)};
    const CURLcode code = co_await transfer;
    co_return code;
}

int runningTransfers()
{
    return g_running.load();
}

} // namespace efatura
