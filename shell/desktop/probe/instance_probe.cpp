// Claims the instance at the given address and reports what happened, so a
// test can start many copies at once and count the outcomes.
//   instance_probe LOCK_FILE SERVER_NAME [ARG...]
// Prints "primary" or "handed-over"; the primary prints "launch ARG..." for
// each later launch and ends when one of them carries "--quit-primary".
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include "single_instance.hpp"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) return 2;
    tallymere::desktop::SingleInstance guard({args[1], args[2]});
    QString error;
    switch (guard.claim({args.mid(3), QDir::currentPath()}, 30s, &error)) {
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
    guard.on_launch([](const tallymere::desktop::Launch& launch) {
        std::printf("launch %s|%s\n", qPrintable(launch.arguments.join(' ')), qPrintable(launch.working_folder));
        std::fflush(stdout);
        if (launch.arguments.contains("--quit-primary")) QCoreApplication::exit(0);
    });
    QTimer::singleShot(120s, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
