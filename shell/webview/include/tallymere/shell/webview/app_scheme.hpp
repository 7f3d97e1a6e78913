#pragma once
// The local scheme that serves the embedded page: app://localhost/<path>.
#include <QString>
#include <QUrl>

namespace tallymere::shell {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppHost = "localhost";

// Registers the scheme with the web engine. Call once in main(), before the
// QApplication is constructed; later registration has no effect.
void register_app_scheme();

// app://localhost/<path>; `path` is relative to the page's root.
QUrl app_url(const QString& path);

// Whether `url` is content served from the embedded files.
bool is_app_url(const QUrl& url);

}  // namespace tallymere::shell
