#include "single_instance.hpp"

#include <algorithm>
#include <optional>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifdef _WIN32
#include <QRegularExpression>
#else
#include <unistd.h>
#endif

namespace tallymere::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// A launch message is a few paths; anything larger is not one of ours.
constexpr qsizetype max_message = 64 * 1024;
constexpr int unanswered_socket_ms = 5000;

QByteArray encode(const Launch& launch) {
    QJsonObject object;
    object["args"] = QJsonArray::fromStringList(launch.arguments);
    object["cwd"] = launch.working_folder;
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Launch> decode(const QByteArray& line) {
    QJsonParseError parse_error{};
    const auto document = QJsonDocument::fromJson(line, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const auto object = document.object();
    if (!object["args"].isArray() || !object["cwd"].isString()) return std::nullopt;
    Launch launch;
    for (const auto& value : object["args"].toArray()) {
        if (!value.isString()) return std::nullopt;
        launch.arguments << value.toString();
    }
    launch.working_folder = object["cwd"].toString();
    return launch;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

InstanceAddress instance_address(const QString& identifier) {
#ifdef _WIN32
    QString user = qEnvironmentVariable("USERNAME");
    user.replace(QRegularExpression("[^A-Za-z0-9_.-]"), "_");
    const QString base = identifier + "-" + user;
    return {QDir(QDir::tempPath()).filePath(base + ".lock"), base};
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QString base = identifier + "-" + QString::number(getuid());
    const QDir dir(folder);
    return {dir.filePath(base + ".lock"), dir.filePath(base + ".sock")};
#endif
}

SingleInstance::SingleInstance(InstanceAddress address) : address_(std::move(address)), lock_(address_.lock_file) {
    // Held for the whole life of the running copy; a crashed holder is
    // recognised by its process id, never by age.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() { release(); }

SingleInstance::Claim SingleInstance::claim(const Launch& self, std::chrono::milliseconds patience, QString* error) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (lock_.tryLock(0)) return become_primary(error) ? Claim::Primary : Claim::Failed;
        if (lock_.error() != QLockFile::LockFailedError) {
            if (error) *error = "cannot create the instance lock " + address_.lock_file;
            return Claim::Failed;
        }
        // Someone holds the claim; it may still be starting and not listen yet.
        if (hand_over(self, deadline)) return Claim::HandedOver;
        if (Clock::now() >= deadline) {
            if (error) *error = "the running instance did not answer";
            return Claim::Failed;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::become_primary(QString* error) {
    // Only the lock holder serves, so whatever socket is left there is a
    // leftover of a copy that ended without cleaning up.
    QLocalServer::removeServer(address_.server_name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(address_.server_name)) {
        if (error) *error = "cannot listen on " + address_.server_name + ": " + server_->errorString();
        server_.reset();
        lock_.unlock();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    return true;
}

bool SingleInstance::hand_over(const Launch& self, Clock::time_point deadline) {
    QLocalSocket socket;
    socket.connectToServer(address_.server_name);
    if (!socket.waitForConnected(std::min(500, std::max(1, remaining_ms(deadline))))) return false;
    socket.write(encode(self));
    if (!socket.waitForBytesWritten(std::max(1, remaining_ms(deadline)))) return false;
    // The running copy answers from its event loop, which may still be starting.
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(std::max(1, remaining_ms(deadline)))) return false;
        reply += socket.readAll();
    }
    return reply.startsWith("ok\n");
}

void SingleInstance::on_launch(std::function<void(const Launch&)> callback) { callback_ = std::move(callback); }

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read_from(socket); });
        QTimer::singleShot(unanswered_socket_ms, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        read_from(socket);
    }
}

void SingleInstance::read_from(QLocalSocket* socket) {
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    const auto end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > max_message) {
            socket->abort();
            return;
        }
        socket->setProperty("pending", buffer);
        return;
    }
    const auto launch = decode(buffer.left(end));
    if (!launch) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (callback_) callback_(*launch);
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lock_.isLocked()) lock_.unlock();
}

}  // namespace tallymere::desktop
