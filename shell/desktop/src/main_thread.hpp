#pragma once
// Carries work from any thread to the main (event-loop) thread.
#include <functional>
#include <memory>

#include <QObject>

namespace tallymere::desktop {

class MainThread {
public:
    // Must be constructed on the main thread.
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_current() const;

    // Runs fn on the main thread and waits for it; on the main thread it runs
    // at once. Returns false, without running fn, once the shell is closing.
    bool run_and_wait(std::function<void()> fn);

    // Queues fn for the main thread and returns; on the main thread it runs at once.
    void post(std::function<void()> fn);

    // Called when the event loop has ended: callers still waiting are let go and
    // later requests are refused, so no worker can block on a loop that is gone.
    void close();
    bool is_closed() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> receiver_;
};

}  // namespace tallymere::desktop
