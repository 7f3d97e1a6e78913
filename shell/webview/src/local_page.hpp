#pragma once
// The page of window "main": stays on local content; new-window requests go
// to the link opener or nowhere.
#include <functional>

#include <QWebEnginePage>

namespace tallymere::shell {

class LocalPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `open_external` is given every new-window address; it decides.
    LocalPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> open_external, QObject* parent);

signals:
    // A navigation of the main frame was accepted: a new document replaces
    // the current one (refused navigations leave it in place).
    void documentReplacing();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    // The new window is taken by a page that is never shown: its first
    // address goes to `open_external_`, then the page goes away.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    std::function<void(const QUrl&)> open_external_;
};

}  // namespace tallymere::shell
