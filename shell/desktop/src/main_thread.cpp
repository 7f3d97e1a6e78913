#include "main_thread.hpp"

#include <condition_variable>
#include <mutex>

#include <QMetaObject>
#include <QThread>

namespace tallymere::desktop {

struct MainThread::Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
};

MainThread::MainThread() : shared_(std::make_shared<Shared>()), receiver_(std::make_unique<QObject>()) {}

MainThread::~MainThread() { close(); }

bool MainThread::is_current() const { return QThread::currentThread() == receiver_->thread(); }

bool MainThread::run_and_wait(std::function<void()> fn) {
    if (is_current()) {
        fn();
        return true;
    }
    auto shared = shared_;
    auto finished = std::make_shared<bool>(false);
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return false;
    }
    QMetaObject::invokeMethod(
        receiver_.get(),
        [shared, finished, fn = std::move(fn)] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->closed) return;
            }
            fn();
            std::lock_guard lock(shared->mutex);
            *finished = true;
            shared->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return *finished || shared->closed; });
    return *finished;
}

void MainThread::post(std::function<void()> fn) {
    if (is_current()) {
        fn();
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
    }
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

void MainThread::close() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->done.notify_all();
}

}  // namespace tallymere::desktop

namespace tallymere::desktop {

bool MainThread::is_closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

}  // namespace tallymere::desktop
