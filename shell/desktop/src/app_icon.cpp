#include "app_icon.hpp"

#include <iterator>
#include <utility>

#include <QIconEngine>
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

// The drawn sizes under the theme icon's name. A host that knows the theme
// draws the icon by name; one that takes pixmaps gets each drawn size once.
// The theme's own lookup lists a size once for every folder that holds the
// icon (the system's and a user's copy) and answers some sizes with a
// neighbouring one (24 px with 22 px).
class NamedIconEngine : public QIconEngine {
public:
    NamedIconEngine(QString name, QIcon drawn) : name_(std::move(name)), drawn_(std::move(drawn)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        drawn_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return drawn_.actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return drawn_.pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return drawn_.pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return drawn_.availableSizes(mode, state);
    }
    QString iconName() override { return name_; }
    bool isNull() override { return drawn_.isNull(); }
    QString key() const override { return QStringLiteral("tallymere-named"); }
    QIconEngine* clone() const override { return new NamedIconEngine(name_, drawn_); }

private:
    QString name_;
    QIcon drawn_;
};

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
    // Run from the build tree: the icon built in, under no name.
    if (!QIcon::hasThemeIcon(theme_name)) return bundled;
    // Installed: named for hosts that look it up at any size.
    return QIcon(new NamedIconEngine(theme_name, bundled));
}

QImage application_image() { return load(std::end(drawn_sizes)[-1]); }

}  // namespace tallymere::desktop
