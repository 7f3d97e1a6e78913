// Claims the instance for a data folder, as the program does, and reports
// what happened, so a test can start many copies at once and count the
// outcomes.
//   instance_probe DATA_FOLDER [ARG...]
// Prints "primary", "handed-over" or "failed <why>" (exit 101). The primary
// prints "launch ARG...|FOLDER" for each later launch and ends when one of
// them carries "--quit-primary"; one carrying "--restart-primary" makes it
// free its claim and start a fresh copy of itself, as the program's restart
// does, whose output goes to DATA_FOLDER/restarted.out (and .err).
// TALLYMERE_PROBE_PATIENCE_MS sets how long a launch tries (30 s).
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include "single_instance.hpp"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) return 2;
    const QString data_folder = args[1];
    bool number = false;
    const int patience_ms = qEnvironmentVariableIntValue("TALLYMERE_PROBE_PATIENCE_MS", &number);
    tallymere::desktop::SingleInstance guard(tallymere::desktop::instance_address(
        "com.pelmoth.tallymere.probe", std::filesystem::path(data_folder.toStdU16String())));
    QString error;
    switch (guard.claim({args.mid(2), QDir::currentPath()}, number ? std::chrono::milliseconds(patience_ms) : 30s,
                        &error)) {
        case tallymere::desktop::SingleInstance::Claim::HandedOver:
            std::printf("handed-over\n");
            return 0;
        case tallymere::desktop::SingleInstance::Claim::Failed:
            std::printf("failed %s\n", qPrintable(error));
            return 101;
        case tallymere::desktop::SingleInstance::Claim::Primary:
            break;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    guard.on_launch([&](const tallymere::desktop::Launch& launch) {
        std::printf("launch %s|%s\n", qPrintable(launch.arguments.join(' ')), qPrintable(launch.working_folder));
        std::fflush(stdout);
        if (launch.arguments.contains("--quit-primary")) QCoreApplication::exit(0);
        if (launch.arguments.contains("--restart-primary")) {
            guard.release();
            QProcess next;
            next.setProgram(QCoreApplication::applicationFilePath());
            next.setArguments({data_folder});
            // Our own output goes away with us: the fresh copy writes to files.
            next.setStandardOutputFile(QDir(data_folder).filePath("restarted.out"));
            next.setStandardErrorFile(QDir(data_folder).filePath("restarted.err"));
            if (!next.startDetached()) std::fprintf(stderr, "restart failed: %s\n", qPrintable(next.errorString()));
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(120s, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
