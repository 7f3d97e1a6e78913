#pragma once
// A minisign key pair made by the real minisign tool, without a password,
// and signatures made with it: both as the base64 text of the whole file,
// as the update feed carries them.
#include <string>

#include "tallymere/testing/temporary_folder.hpp"

namespace tallymere::test {

class MinisignKeys {
public:
    MinisignKeys();

    const std::string& public_key() const { return public_key_; }  // base64 of the .pub file
    // Signs `data`: prehashed ("ED") unless `legacy` ("Ed"), with the
    // trusted comment of the release tool's form unless told otherwise.
    std::string sign(const std::string& data, bool legacy = false,
                     const std::string& trusted_comment = "tallymere 1.2.0 tallymere_1.2.0_amd64.deb") const;

private:
    TemporaryFolder folder_;
    std::string public_key_;
};

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

}  // namespace tallymere::test
