#include "support/minisign_keys.hpp"

#include <sodium.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tallymere/platform/platform.hpp"

namespace tallymere::test {
namespace {

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run_minisign(const std::vector<std::string>& args) {
    auto result = platform::run_captured(TALLYMERE_MINISIGN, args, std::chrono::seconds(30));
    if (!result || result->exit_code != 0) throw std::runtime_error("minisign failed");
}

}  // namespace

MinisignKeys::MinisignKeys() {
    const auto pub = folder_.path() / "key.pub";
    const auto sec = folder_.path() / "key.sec";
    run_minisign({"-G", "-W", "-p", pub.string(), "-s", sec.string()});
    public_key_ = base64(read_all(pub));
}

std::string MinisignKeys::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
    static std::atomic<int> counter{0};
    const auto file = folder_.write("package-" + std::to_string(counter++), data);
    std::vector<std::string> args = {"-S", "-s", (folder_.path() / "key.sec").string(), "-m", file.string(),
                                     "-x", file.string() + ".minisig", "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    run_minisign(args);
    return base64(read_all(file.string() + ".minisig"));
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("bad base64");
    }
    out.resize(length);
    return out;
}

}  // namespace tallymere::test
