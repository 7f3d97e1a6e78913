#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>

#include "app_icon.hpp"

namespace tallymere::desktop {
namespace {

const int drawn[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The hicolor theme holding the program's icon in every drawn size, as the
// package installs it.
void install_theme_icon(const QString& base, bool with_index) {
    QString directories;
    QString sections;
    for (int size : drawn) {
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        QDir(base).mkpath(QStringLiteral("hicolor/") + dir);
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::darkCyan);
        ASSERT_TRUE(pixmap.save(base + "/hicolor/" + dir + "/com.pelmoth.tallymere.png"));
        directories += (directories.isEmpty() ? "" : ",") + dir;
        sections += QStringLiteral("[%1]\nSize=%2\nContext=Applications\nType=Threshold\n\n").arg(dir).arg(size);
    }
    if (!with_index) return;
    QFile index(base + "/hicolor/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(("[Icon Theme]\nName=Hicolor\nDirectories=" + directories + "\n\n" + sections).toUtf8());
}

// The icon installed twice, system-wide and in the user's own folder: the
// tray still gets each drawn size once, at its own size, under the name.
TEST(TrayIcon, AThemeIconInstalledTwiceGivesEachDrawnSizeOnce) {
    QTemporaryDir system, user;
    install_theme_icon(system.path(), true);
    install_theme_icon(user.path(), false);
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({user.path(), system.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QIcon bundled = application_icon({});
    const QIcon icon = tray_icon(QStringLiteral("com.pelmoth.tallymere"), bundled);
    EXPECT_EQ(icon.name(), QStringLiteral("com.pelmoth.tallymere"));
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QList<QSize> expected;
    for (int size : drawn) expected.push_back(QSize(size, size));
    EXPECT_EQ(sizes, expected);
    for (int size : drawn) EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;

    // Not in the theme (run from the build tree): the icon built in, unnamed.
    const QIcon unnamed = tray_icon(QStringLiteral("com.pelmoth.not-installed"), bundled);
    EXPECT_TRUE(unnamed.name().isEmpty());
    EXPECT_EQ(unnamed.availableSizes().size(), expected.size());

    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

}  // namespace
}  // namespace tallymere::desktop
