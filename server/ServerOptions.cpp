#include "server/ServerOptions.h"

#include <boost/asio/ip/address.hpp>

#include <unistd.h>

#include <array>
#include <charconv>
#include <system_error>

namespace bh::server {

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == text.size()) {
        error = "--listen needs ADDR:PORT (for example 127.0.0.1:8470 or [::1]:8470), not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos) {
        error = "--listen: an IPv6 address goes in brackets, as in [::1]:8470";
        return std::nullopt;
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port > 65535) {
        error = "--listen: \"" + std::string(portText) + "\" is not a port number (0 to 65535)";
        return std::nullopt;
    }
    boost::system::error_code bad;
    boost::asio::ip::make_address(std::string(host), bad);
    if (bad) {
        error = "--listen: \"" + std::string(host) + "\" is not an IP address";
        return std::nullopt;
    }
    return ListenAddress{std::string(host), static_cast<uint16_t>(port)};
}

bool IsLoopbackHost(const std::string& host) {
    boost::system::error_code bad;
    const auto address = boost::asio::ip::make_address(host, bad);
    return !bad && address.is_loopback();
}

std::filesystem::path InstalledWebRoot() {
    std::array<char, 4096> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return {};
    const std::filesystem::path exeDir = std::filesystem::path(std::string(self.data(), static_cast<std::size_t>(n))).parent_path();
    const std::filesystem::path web = (exeDir / INSTALLED_WEB_ROOT).lexically_normal();
    std::error_code ec;
    return std::filesystem::is_regular_file(web / "index.html", ec) ? web : std::filesystem::path();
}

}  // namespace bh::server
