#pragma once
// The page's files as compiled into the program, brotli-compressed.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallymere::context {

struct EmbeddedFile {
    std::string_view path;                  // "/index.html", "/assets/…"
    std::span<const unsigned char> stored;  // brotli stream
};

struct CspHash {
    enum class Kind { Script, Style };
    Kind kind = Kind::Script;
    std::string text;  // "'sha256-…'"
};

struct EmbeddedFiles {
    std::span<const EmbeddedFile> files;
    std::vector<CspHash> global_hashes;
    std::map<std::string, std::vector<CspHash>> page_hashes;
};

// The table made from the page build when the program was built.
EmbeddedFiles embedded_files();

}  // namespace tallymere::context
