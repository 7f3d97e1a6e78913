#include "local_page.hpp"

#include <QTimer>

#include "tallymere/shell/webview/app_scheme.hpp"

namespace tallymere::shell {

namespace {

// Catches the address of a new window and loads nothing.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> open, QObject* parent)
        : QWebEnginePage(profile, parent), open_(std::move(open)) {
        // A window opened without an address never navigates.
        QTimer::singleShot(5000, this, [this] { finish(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
        if (is_main_frame && !done_) {
            done_ = true;
            open_(url);
            QTimer::singleShot(0, this, [this] { finish(); });
        }
        return false;
    }

private:
    void finish() {
        done_ = true;
        deleteLater();
    }
    std::function<void(const QUrl&)> open_;
    bool done_ = false;
};

}  // namespace

LocalPage::LocalPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> open_external, QObject* parent)
    : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {}

bool LocalPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (!is_app_url(url)) return false;
    if (is_main_frame) emit documentReplacing();
    return true;
}

QWebEnginePage* LocalPage::createWindow(WebWindowType) {
    return new NewWindowCatcher(profile(), open_external_, this);
}

}  // namespace tallymere::shell
