#include "app_icon.hpp"

#include <iterator>

#include <QImage>
#include <QPixmap>

namespace tallymere::desktop {

namespace {

// Compiled in from icons/ (see CMakeLists.txt): the sizes the package
// installs into the icon theme, which panels ask for.
const char* const drawn_sizes[] = {":/icons/16x16.png", ":/icons/22x22.png",   ":/icons/24x24.png",
                                   ":/icons/32x32.png", ":/icons/48x48.png",   ":/icons/64x64.png",
                                   ":/icons/128x128.png", ":/icons/128x128@2x.png"};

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
    for (const char* file : drawn_sizes) {
        const QImage image = load(file);
        // The built-in window icon already holds its own size.
        if (!image.isNull() && !icon.availableSizes().contains(image.size())) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon tray_icon(const QString& theme_name, const QIcon& bundled) {
    // Installed: the theme's icon, whose name hosts look up at any size.
    // Run from the build tree: the icon built in.
    return QIcon::fromTheme(theme_name, bundled);
}

QImage application_image() { return load(std::end(drawn_sizes)[-1]); }

}  // namespace tallymere::desktop
