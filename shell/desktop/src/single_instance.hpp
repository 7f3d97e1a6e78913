#pragma once
// One running copy per data folder (so per store.json): the first launch
// claims the instance and listens; a later launch hands its arguments and
// working folder over and ends.
//
// The claim is a lock file that the operating system frees when its holder
// ends, however it ends. The holder writes the name it listens on into that
// file, so a later launch finds it whatever its own runtime or temporary
// folder is.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include <tallymere/platform/instance_lock.hpp>

class QLocalServer;
class QLocalSocket;

namespace tallymere::desktop {

struct Launch {
    QStringList arguments;
    QString working_folder;
};

// Where the claim lives.
struct InstanceAddress {
    QString identifier;  // names the socket
    // "instance.lock" in the data folder, beside store.json.
    std::filesystem::path lock_file;
    // Used when the lock file cannot be opened (no data folder, or one we may
    // not write): a lock in the runtime or temporary folder, named after the
    // data folder.
    std::filesystem::path fallback_lock_file;
};

// For `identifier` and the data folder the store uses (empty when unknown).
// Creates the data folder when it can.
InstanceAddress instance_address(const QString& identifier, const std::filesystem::path& data_folder);

class SingleInstance {
public:
    enum class Claim { Primary, HandedOver, Failed };

    explicit SingleInstance(InstanceAddress address);
    ~SingleInstance();

    // Becomes the running instance, or hands `self` over to the one that runs.
    // Gives up (Failed) when neither works within `patience`; `error` says why.
    Claim claim(const Launch& self, std::chrono::milliseconds patience, QString* error = nullptr);

    // Primary only: called on the main thread for each later launch.
    void on_launch(std::function<void(const Launch&)> callback);

    // Stops listening and frees the claim (before a restart starts the next copy).
    void release();

private:
    enum class Lock { Acquired, HeldElsewhere, Failed };
    Lock try_lock(QString* error);
    bool become_primary(QString* error);
    bool hand_over(const Launch& self, std::chrono::steady_clock::time_point deadline);
    void accept();
    void read_from(QLocalSocket* socket);

    InstanceAddress address_;
    std::filesystem::path locked_file_;  // the one of the two that try_lock used last
    platform::InstanceLock lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const Launch&)> callback_;
};

}  // namespace tallymere::desktop
