#include "app_icon.hpp"

#include <QImage>
#include <QPixmap>

namespace tallymere::desktop {

namespace {

// Compiled in from icons/ (see CMakeLists.txt).
const char* const larger_sizes[] = {":/icons/128x128.png", ":/icons/128x128@2x.png"};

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
    return icon;
}

QImage application_image() { return load(larger_sizes[1]); }

}  // namespace tallymere::desktop
