// Tallymere: a tray application for the usage of two coding assistants.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "placeholder_window.hpp"
#include "qt_shell.hpp"
#include "single_instance.hpp"

using namespace tallymere;
using namespace std::chrono_literals;

namespace {

QIcon drawn_icon() {
    QImage image(32, 32, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x14, 0x21, 0x3d));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(0, 0, 32, 32, 6, 6);
    const QColor colours[] = {QColor(0x3c, 0xc8, 0x6e), QColor(0xe0, 0x4b, 0x4b), QColor(0xf0, 0xb0, 0x3a)};
    const int fill[] = {9, 22, 17};
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(QColor(0x0a, 0x12, 0x22));
        painter.drawRect(5, 7 + i * 7, 22, 4);
        painter.setBrush(colours[i]);
        painter.drawRect(5, 7 + i * 7, fill[i], 4);
    }
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    desktop::SingleInstance guard(desktop::instance_address("com.pelmoth.tallymere"));
    QString error;
    switch (guard.claim({QApplication::arguments().mid(1), QDir::currentPath()}, 20s, &error)) {
        case desktop::SingleInstance::Claim::HandedOver:
            return 0;
        case desktop::SingleInstance::Claim::Failed:
            std::fprintf(stderr, "running the application failed: %s\n", qPrintable(error));
            return 101;
        case desktop::SingleInstance::Claim::Primary:
            break;
    }

    desktop::PlaceholderWindow window("Tallymere");
    desktop::QtShell shell(drawn_icon(), &window);
    shell.set_before_restart([&] { guard.release(); });
    guard.on_launch([&](const desktop::Launch&) {
        shell.show_main_window();
        shell.focus_main_window();
    });
    shell.set_tray_handlers(
        [&](const std::string& id) {
            if (id == "quit") shell.exit(0);
            if (id == "settings") {
                shell.show_main_window();
                shell.focus_main_window();
            }
        },
        [&](const app::TrayIconEvent& event) {
            if (event.kind != app::TrayIconEvent::Kind::Click || event.button != app::MouseButton::Left) return;
            if (shell.main_window_visible().value_or(false)) {
                shell.hide_main_window();
            } else {
                shell.show_main_window();
                shell.focus_main_window();
            }
        });
    shell.create_menu_item("refresh", "Refresh now", true);
    shell.create_menu_item("settings", "Settings", true);
    shell.create_menu_item("quit", "Exit", true);
    shell.create_tray_icon({"main", "Tallymere", {"refresh", "settings", "quit"}, false});

    const int code = QApplication::exec();
    shell.close();
    return code;
}
