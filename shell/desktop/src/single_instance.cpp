#include "single_instance.hpp"

#include <algorithm>
#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifndef _WIN32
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

// A short, stable name for a path (the same in every process, unlike qHash).
QString key_of(const std::filesystem::path& path) {
    const QByteArray text = QString::fromStdU16String(path.u16string()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

QString user_part() {
#ifdef _WIN32
    return {};  // the data folder lies in the user's own profile
#else
    return QString::number(getuid()) + "-";
#endif
}

// Where sockets and the fallback lock go: the runtime folder, else the
// temporary one.
QDir runtime_folder() {
#ifdef _WIN32
    return QDir(QDir::tempPath());
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder);
#endif
}

// The name the holder of `lock_file` listens on.
QString server_name_for(const QString& identifier, const std::filesystem::path& lock_file) {
    const QString base = identifier + "-" + user_part() + key_of(lock_file);
#ifdef _WIN32
    return base;  // a pipe name
#else
    QString path = runtime_folder().filePath(base + ".sock");
    // A socket path must fit in sockaddr_un.
    if (path.toLocal8Bit().size() > 100) path = QDir("/tmp").filePath(base + ".sock");
    return path;
#endif
}

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdU16String()); }

std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
    std::error_code ignored;
    auto canonical = std::filesystem::weakly_canonical(path, ignored);
    return canonical.empty() ? path : canonical;
}

// The address the holder published: one line.
std::optional<QString> published_name(const std::filesystem::path& lock_file) {
    const auto text = platform::read_instance_lock(lock_file);
    if (!text) return std::nullopt;
    const auto end = text->find('\n');
    if (end == std::string::npos || end == 0 || end > 4096) return std::nullopt;
    return QString::fromUtf8(text->data(), static_cast<qsizetype>(end));
}

}  // namespace

InstanceAddress instance_address(const QString& identifier, const std::filesystem::path& data_folder) {
    InstanceAddress address;
    address.identifier = identifier;
    if (!data_folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(data_folder, ignored);
        address.lock_file = canonical_or_same(data_folder) / "instance.lock";
    }
    const QString key = data_folder.empty() ? QStringLiteral("none") : key_of(canonical_or_same(data_folder));
    address.fallback_lock_file = to_path(runtime_folder().filePath(identifier + "-" + user_part() + key + ".lock"));
    return address;
}

SingleInstance::SingleInstance(InstanceAddress address) : address_(std::move(address)) {}

SingleInstance::~SingleInstance() { release(); }

SingleInstance::Claim SingleInstance::claim(const Launch& self, std::chrono::milliseconds patience, QString* error) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        switch (try_lock(error)) {
            case Lock::Acquired:
                return become_primary(error) ? Claim::Primary : Claim::Failed;
            case Lock::Failed:
                return Claim::Failed;
            case Lock::HeldElsewhere:
                break;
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

SingleInstance::Lock SingleInstance::try_lock(QString* error) {
    using State = platform::InstanceLock::State;
    std::string why;
    State state = State::Failed;
    if (!address_.lock_file.empty()) {
        locked_file_ = address_.lock_file;
        state = lock_.try_acquire(locked_file_, &why);
    }
    if (state == State::Failed && !address_.fallback_lock_file.empty()) {
        locked_file_ = address_.fallback_lock_file;
        state = lock_.try_acquire(locked_file_, &why);
    }
    switch (state) {
        case State::Acquired:
            return Lock::Acquired;
        case State::HeldElsewhere:
            return Lock::HeldElsewhere;
        case State::Failed:
            break;
    }
    if (error) *error = "cannot claim the instance: " + QString::fromStdString(why);
    return Lock::Failed;
}

bool SingleInstance::become_primary(QString* error) {
    const QString name = server_name_for(address_.identifier, locked_file_);
    // Only the lock holder serves, so whatever socket is left there is a
    // leftover of a copy that ended without cleaning up.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        if (error) *error = "cannot listen on " + name + ": " + server_->errorString();
        server_.reset();
        lock_.release();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    // Published only once listening, so a name read while we hold the lock
    // is either stale (nobody answers, the reader tries again) or ours. When
    // it cannot be written, later launches wait and give up: still one copy.
    (void)lock_.publish((name + "\n").toStdString());
    return true;
}

bool SingleInstance::hand_over(const Launch& self, Clock::time_point deadline) {
    const auto name = published_name(locked_file_);
    if (!name) return false;
    QLocalSocket socket;
    socket.connectToServer(*name);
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
    lock_.release();
}

}  // namespace tallymere::desktop
