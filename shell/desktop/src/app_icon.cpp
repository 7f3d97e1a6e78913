#include "app_icon.hpp"

#include <QImage>
#include <QPixmap>

namespace tallymere::desktop {

namespace {

// Compiled in from icons/ (see CMakeLists.txt).
const char* const larger_sizes[] = {":/icons/128x128.png", ":/icons/128x128@2x.png"};

// The sizes the package installs into the icon theme: panels ask for these.
constexpr int theme_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Each file is its own size: "@2x" in a name would otherwise make the
// 256 x 256 image a 128 x 128 one at twice the pixel density.
QImage load(const char* file) {
    QImage image(QString::fromLatin1(file));
    image.setDevicePixelRatio(1.0);
    return image;
}

}  // namespace

QIcon application_icon(const context::WindowIcon& builtin) {
    QIcon icon;
    if (builtin.width > 0 && builtin.rgba.size() == std::size_t{builtin.width} * builtin.height * 4) {
        const QImage view(builtin.rgba.data(), static_cast<int>(builtin.width), static_cast<int>(builtin.height),
                          static_cast<qsizetype>(builtin.width) * 4, QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(view.copy()));
    }
    for (const char* file : larger_sizes) icon.addPixmap(QPixmap::fromImage(load(file)));
    // The sizes no file holds, made once from the largest image.
    const QImage largest = application_image();
    for (int size : theme_sizes) {
        if (icon.availableSizes().contains(QSize(size, size)) || largest.isNull()) continue;
        icon.addPixmap(QPixmap::fromImage(largest.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return icon;
}

QIcon tray_icon(const QString& theme_name, const QIcon& bundled) {
    // Installed: the theme's icon, whose name hosts look up at any size.
    // Run from the build tree: the icon built in.
    return QIcon::fromTheme(theme_name, bundled);
}

QImage application_image() { return load(larger_sizes[1]); }

}  // namespace tallymere::desktop
