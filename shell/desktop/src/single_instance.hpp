#pragma once
// One running copy per user: the first launch claims the instance and listens;
// a later launch hands its arguments and working folder over and ends.
#include <chrono>
#include <functional>
#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tallymere::desktop {

struct Launch {
    QStringList arguments;
    QString working_folder;
};

// Where the claim lives: a lock file and a local socket name.
struct InstanceAddress {
    QString lock_file;
    QString server_name;
};

// Per user, from the application identifier; on POSIX both sit in the
// user's runtime folder.
InstanceAddress instance_address(const QString& identifier);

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
    bool become_primary(QString* error);
    bool hand_over(const Launch& self, std::chrono::steady_clock::time_point deadline);
    void accept();
    void read_from(QLocalSocket* socket);

    InstanceAddress address_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const Launch&)> callback_;
};

}  // namespace tallymere::desktop
