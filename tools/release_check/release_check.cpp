// Checks for scripts/release.sh, made of the program's own code, so that a
// release offers nothing that the installed program would refuse:
//
//   release_check version TEXT    the feed's version as the program reads it
//   release_check url TEXT        a package address as the program takes it
//   release_check program-version the version this build's program reports
//
// Prints the version (normalised) or nothing; exit status 1 with the
// reason on standard error when the program would refuse the value.
#include <cstdio>
#include <string>
#include <string_view>

#include "tallymere/context/app_context.hpp"
#include "tallymere/core/updater/feed_manifest.hpp"
#include "tallymere/core/updater/semantic_version.hpp"

namespace {

int refuse(const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "program-version" && argc == 2) {
        const auto context = tallymere::context::build_context(tallymere::context::embedded_files());
        std::printf("%s\n", context.package.version.text().c_str());
        return 0;
    }
    if (argc != 3) return refuse("usage: release_check version TEXT | url TEXT | program-version");
    const std::string text = argv[2];
    if (what == "version") {
        // As the feed reader does: leading "v"s go, the rest is strict.
        std::string_view rest = text;
        while (rest.starts_with('v')) rest.remove_prefix(1);
        const auto version = tallymere::updater::parse_semantic_version(rest);
        if (!version) return refuse(version.error());
        std::printf("%s\n", version->text().c_str());
        return 0;
    }
    if (what == "url") {
        if (auto checked = tallymere::updater::check_package_url(text); !checked) return refuse(checked.error());
        return 0;
    }
    return refuse("usage: release_check version TEXT | url TEXT | program-version");
}
