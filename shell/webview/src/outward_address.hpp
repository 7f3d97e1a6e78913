#pragma once
// What the page may hand to the desktop's opener, beyond the opener's scope.
#include <optional>
#include <string>

#include <QUrl>

namespace tallymere::shell {

// Why `url` must not be opened, or nothing when it may. Refused: addresses
// that do not parse, that carry user information (a name or password before
// the host, which a page could use to smuggle data or disguise the host), and
// web addresses without a host.
std::optional<std::string> outward_address_refusal(const QUrl& url);

}  // namespace tallymere::shell
