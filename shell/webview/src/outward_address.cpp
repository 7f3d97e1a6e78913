#include "outward_address.hpp"

namespace tallymere::shell {

std::optional<std::string> outward_address_refusal(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (!url.isValid()) return "not a valid address: " + text;
    // "https://@host/" has an empty user name but still a user-information part.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains('@'))
        return "an address with user information is not opened";  // it may hold a password
    const QString scheme = url.scheme().toLower();
    if ((scheme == "http" || scheme == "https") && url.host().isEmpty())
        return "an address without a host is not opened: " + text;
    return std::nullopt;
}

}  // namespace tallymere::shell
