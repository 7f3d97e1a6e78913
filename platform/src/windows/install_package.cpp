#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

std::expected<void, std::string> install_update_package(std::span<const std::uint8_t>,
                                                        const std::vector<std::string>&) {
    return std::unexpected(std::string("installing updates is not available on this build"));
}

}  // namespace tallymere::platform
