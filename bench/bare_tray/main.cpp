// A tray icon and nothing else: the yardstick for how soon the program's
// tray icon appears. "quit" on standard input ends it.
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x3b, 0x82, 0xf6));
    QMenu menu;
    menu.addAction("Exit", [] { QApplication::quit(); });
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip("bare");
    tray.setContextMenu(&menu);
    tray.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(buffer, n).trimmed() == "quit") QApplication::quit();
    });
    return app.exec();
}
