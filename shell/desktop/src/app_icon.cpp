#include "app_icon.hpp"

#include <QImage>
#include <QPixmap>

namespace tallymere::desktop {

namespace {

// Compiled in from icons/ (see CMakeLists.txt).
const char* const larger_sizes[] = {":/icons/128x128.png", ":/icons/128x128@2x.png"};

}  // namespace

QIcon application_icon(const context::WindowIcon& builtin) {
    QIcon icon;
    if (builtin.width > 0 && builtin.rgba.size() == std::size_t{builtin.width} * builtin.height * 4) {
        const QImage view(builtin.rgba.data(), static_cast<int>(builtin.width), static_cast<int>(builtin.height),
                          static_cast<qsizetype>(builtin.width) * 4, QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(view.copy()));
    }
    for (const char* file : larger_sizes) icon.addFile(QString::fromLatin1(file));
    return icon;
}

QImage application_image() { return QImage(QString::fromLatin1(larger_sizes[1])); }

}  // namespace tallymere::desktop
