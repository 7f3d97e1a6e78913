// A web view showing an empty page, 320 x 400, shown at start. Lines on
// standard input steer it: "hide", "show", "quit".
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle("bare");
    view.resize(320, 400);
    view.setHtml("<!doctype html><html><body style=\"background:#1e2433\"></body></html>");
    view.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray line = QByteArray(buffer, n).trimmed();
        if (line == "hide") view.hide();
        if (line == "show") view.show();
        if (line == "quit") QApplication::quit();
    });
    return app.exec();
}
