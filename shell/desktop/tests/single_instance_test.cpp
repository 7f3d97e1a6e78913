// Starts the probe program many times against one instance address.
#include <csignal>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class SingleInstanceTest : public testing::Test {
protected:
    QStringList address() const { return {dir.filePath("instance.lock"), dir.filePath("instance.sock")}; }

    std::unique_ptr<QProcess> start(const QStringList& extra) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(INSTANCE_PROBE, address() + extra);
        return process;
    }

    static QString wait_line(QProcess& process, int ms = 30000) {
        if (!process.canReadLine()) process.waitForReadyRead(ms);
        while (!process.canReadLine() && process.waitForReadyRead(ms)) {
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    // Asks the primary to end through a launch of its own.
    static void end_primary(QProcess& primary, const QStringList& address) {
        QProcess quitter;
        quitter.start(INSTANCE_PROBE, address + QStringList{"--quit-primary"});
        ASSERT_TRUE(quitter.waitForFinished(30000));
        EXPECT_EQ(quitter.exitCode(), 0);
        ASSERT_TRUE(primary.waitForFinished(30000));
        EXPECT_EQ(primary.exitCode(), 0);
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(SingleInstanceTest, TwentyLaunchesAtOnceLeaveOneRunningCopy) {
    ASSERT_TRUE(dir.isValid());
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
    end_primary(*primary, address());
}

TEST_F(SingleInstanceTest, LeftoversOfAKilledCopyDoNotStopTheNextStart) {
    ASSERT_TRUE(dir.isValid());
    auto crashed = start({});
    ASSERT_EQ(wait_line(*crashed), "primary");
    crashed->kill();  // SIGKILL: no clean-up of the socket or the lock file
    ASSERT_TRUE(crashed->waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(dir.filePath("instance.sock")));
    ASSERT_TRUE(QFile::exists(dir.filePath("instance.lock")));

    auto next = start({});
    ASSERT_EQ(wait_line(*next), "primary");
    auto second = start({"again"});
    EXPECT_EQ(wait_line(*second), "handed-over");
    EXPECT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(wait_line(*next), "launch again|" + QDir::currentPath());
    end_primary(*next, address());
}

TEST_F(SingleInstanceTest, ASilentClientDoesNotHoldUpLaterLaunches) {
    ASSERT_TRUE(dir.isValid());
    auto primary = start({});
    ASSERT_EQ(wait_line(*primary), "primary");
    QLocalSocket silent;
    silent.connectToServer(dir.filePath("instance.sock"));
    ASSERT_TRUE(silent.waitForConnected(5000));
    silent.write("{\"args\":");  // never finishes its message
    silent.flush();
    auto later = start({"later"});
    EXPECT_EQ(wait_line(*later), "handed-over");
    EXPECT_EQ(wait_line(*primary), "launch later|" + QDir::currentPath());
    end_primary(*primary, address());
}
