// Starts the probe program many times against one data folder.
#include <csignal>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"runtime", "runtime-b", "tmp", "tmp-b"}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
            QFile::setPermissions(dir.filePath(sub), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    QString data() const { return dir.filePath("data"); }
    QString lock_file() const { return dir.filePath("data/instance.lock"); }

    // What each launch sees by default: its own runtime and temporary folder.
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("TMPDIR", dir.filePath("tmp"));
        return env;
    }

    std::unique_ptr<QProcess> start(const QStringList& extra, const QProcessEnvironment& env) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setProcessEnvironment(env);
        process->start(INSTANCE_PROBE, QStringList{data()} + extra);
        return process;
    }
    std::unique_ptr<QProcess> start(const QStringList& extra = {}) { return start(extra, environment()); }

    static QString wait_line(QProcess& process, int ms = 30000) {
        if (!process.canReadLine()) process.waitForReadyRead(ms);
        while (!process.canReadLine() && process.waitForReadyRead(ms)) {
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    // A later launch: what it printed, once it has ended.
    QString launch_once(const QStringList& extra, const QProcessEnvironment& env) {
        auto process = start(extra, env);
        const QString line = wait_line(*process);
        EXPECT_TRUE(process->waitForFinished(30000));
        return line;
    }
    QString launch_once(const QStringList& extra = {}) { return launch_once(extra, environment()); }

    // Asks the primary to end through a launch of its own.
    void end_primary(QProcess& primary) {
        EXPECT_EQ(launch_once({"--quit-primary"}), "handed-over");
        ASSERT_TRUE(primary.waitForFinished(30000));
        EXPECT_EQ(primary.exitCode(), 0);
    }

    // The socket the primary published in the lock file.
    QString published_socket() const {
        QFile file(lock_file());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readLine()).trimmed();
    }

    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, TwentyLaunchesAtOnceLeaveOneRunningCopy) {
    constexpr int launches = 20;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < launches; ++i) processes.push_back(start({QString("launch-%1").arg(i)}));

    QProcess* primary = nullptr;
    int handed_over = 0;
    for (auto& process : processes) {
        const QString first = wait_line(*process);
        if (first == "primary") {
            EXPECT_EQ(primary, nullptr) << "two copies claimed the instance";
            primary = process.get();
            continue;
        }
        EXPECT_EQ(first, "handed-over");
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        ++handed_over;
    }
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(handed_over, launches - 1);

    // Every other launch reached the primary with its own argument and folder.
    QStringList received;
    for (int i = 0; i < launches - 1; ++i) received << wait_line(*primary);
    QStringList expected;
    for (auto& process : processes) {
        if (process.get() == primary) continue;
        const int index = static_cast<int>(&process - processes.data());
        expected << QString("launch launch-%1|%2").arg(index).arg(QDir::currentPath());
    }
    received.sort();
    expected.sort();
    EXPECT_EQ(received, expected);
    end_primary(*primary);
}

TEST_F(SingleInstanceTest, LaunchesWithOtherRuntimeFoldersFindTheCopyOfTheSameDataFolder) {
    auto primary = start();
    ASSERT_EQ(wait_line(*primary), "primary");

    auto other_runtime = environment();
    other_runtime.insert("XDG_RUNTIME_DIR", dir.filePath("runtime-b"));
    auto no_runtime = environment();
    no_runtime.remove("XDG_RUNTIME_DIR");
    no_runtime.insert("TMPDIR", dir.filePath("tmp-b"));
    EXPECT_EQ(launch_once({"other-runtime"}, other_runtime), "handed-over");
    EXPECT_EQ(wait_line(*primary), "launch other-runtime|" + QDir::currentPath());
    EXPECT_EQ(launch_once({"no-runtime"}, no_runtime), "handed-over");
    EXPECT_EQ(wait_line(*primary), "launch no-runtime|" + QDir::currentPath());
    end_primary(*primary);
}

TEST_F(SingleInstanceTest, WhateverALeftoverLockFileHoldsTheNextStartRuns) {
    QFile plain(dir.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* name;
        QByteArray contents;
    };
    const Case cases[] = {
        {"empty", ""},
        {"garbled", QByteArray("\x00\xff\xfe garbage", 12)},
        // The old lock format naming a live process (this test).
        {"live process id",
         QByteArray::number(QCoreApplication::applicationPid()) + "\ntallymere\n" + QHostInfo::localHostName().toUtf8() + "\n"},
        {"address nobody listens on", dir.filePath("runtime/gone.sock").toUtf8() + "\n"},
        {"address of a plain file", plain.fileName().toUtf8() + "\n"},
        {"huge", QByteArray(1 << 20, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(data()));
        QFile leftover(lock_file());
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly | QIODevice::Truncate));
        leftover.write(c.contents);
        leftover.close();

        auto next = start();
        ASSERT_EQ(wait_line(*next), "primary");
        EXPECT_EQ(launch_once({"after"}), "handed-over");
        EXPECT_EQ(wait_line(*next), "launch after|" + QDir::currentPath());
        end_primary(*next);
    }
}

TEST_F(SingleInstanceTest, LeftoversOfAKilledCopyDoNotStopTheNextStart) {
    auto crashed = start();
    ASSERT_EQ(wait_line(*crashed), "primary");
    const QString socket = published_socket();
    crashed->kill();  // SIGKILL: no clean-up of the socket or the lock file
    ASSERT_TRUE(crashed->waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(socket));
    ASSERT_TRUE(QFile::exists(lock_file()));

    auto next = start();
    ASSERT_EQ(wait_line(*next), "primary");
    EXPECT_EQ(launch_once({"again"}), "handed-over");
    EXPECT_EQ(wait_line(*next), "launch again|" + QDir::currentPath());
    end_primary(*next);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerKeepsItsClaim) {
    auto primary = start();
    ASSERT_EQ(wait_line(*primary), "primary");
    ASSERT_EQ(::kill(static_cast<pid_t>(primary->processId()), SIGSTOP), 0);
    auto impatient = environment();
    impatient.insert("TALLYMERE_PROBE_PATIENCE_MS", "1500");
    auto later = start({"while-stopped"}, impatient);
    EXPECT_EQ(wait_line(*later), "failed the running instance did not answer");
    ASSERT_TRUE(later->waitForFinished(30000));
    EXPECT_EQ(later->exitCode(), 101);

    ASSERT_EQ(::kill(static_cast<pid_t>(primary->processId()), SIGCONT), 0);
    // The stopped copy may have queued the refused launch's connection.
    EXPECT_EQ(launch_once({"after-stop"}), "handed-over");
    QString line;
    do line = wait_line(*primary);
    while (line.startsWith("launch while-stopped"));
    EXPECT_EQ(line, "launch after-stop|" + QDir::currentPath());
    end_primary(*primary);
}

TEST_F(SingleInstanceTest, ARestartFreesTheClaimForTheFreshCopy) {
    auto primary = start();
    ASSERT_EQ(wait_line(*primary), "primary");
    EXPECT_EQ(launch_once({"--restart-primary"}), "handed-over");
    ASSERT_TRUE(primary->waitForFinished(30000));
    EXPECT_EQ(primary->exitCode(), 0);

    QFile out(QDir(data()).filePath("restarted.out"));
    const auto read_out = [&] {
        for (int i = 0; i < 300; ++i) {
            if (out.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(out.readAll());
                out.close();
                if (text.endsWith('\n')) return text;
            }
            QThread::msleep(100);
        }
        return QString();
    };
    EXPECT_EQ(read_out(), "primary\n");
    EXPECT_EQ(launch_once({"--quit-primary"}), "handed-over");
    for (int i = 0; i < 300 && !read_out().contains("--quit-primary"); ++i) QThread::msleep(100);
    EXPECT_EQ(read_out(), "primary\nlaunch --quit-primary|" + QDir::currentPath() + "\n");
}

TEST_F(SingleInstanceTest, ADataFolderThatCannotHoldTheLockFallsBackToTheRuntimeFolder) {
    // A file where the folder should be: nothing can be created inside it.
    QFile blocker(data());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto primary = start();
    ASSERT_EQ(wait_line(*primary), "primary");
    EXPECT_EQ(launch_once({"second"}), "handed-over");
    EXPECT_EQ(wait_line(*primary), "launch second|" + QDir::currentPath());
    end_primary(*primary);
}

TEST_F(SingleInstanceTest, ASilentClientDoesNotHoldUpLaterLaunches) {
    auto primary = start();
    ASSERT_EQ(wait_line(*primary), "primary");
    QLocalSocket silent;
    silent.connectToServer(published_socket());
    ASSERT_TRUE(silent.waitForConnected(5000));
    silent.write("{\"args\":");  // never finishes its message
    silent.flush();
    EXPECT_EQ(launch_once({"later"}), "handed-over");
    EXPECT_EQ(wait_line(*primary), "launch later|" + QDir::currentPath());
    end_primary(*primary);
}

}  // namespace
