#pragma once
// The page of window "main": stays on local content and reaches nothing
// else; a new window the user asked for goes to the link opener, any other
// goes nowhere.
#include <functional>

#include <QWebEnginePage>

namespace tallymere::shell {

class LocalPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `open_external` is given the address of every new window that a click
    // or key press of the user asked for; it decides.
    LocalPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> open_external, QObject* parent);

signals:
    // A navigation of the main frame was accepted: a new document replaces
    // the current one (refused navigations leave it in place).
    void documentReplacing();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    // No window is ever shown: new-window requests end in the handler of
    // newWindowRequested.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    std::function<void(const QUrl&)> open_external_;
};

}  // namespace tallymere::shell
