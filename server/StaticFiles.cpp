#include "server/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "kit/Crypto.h"

namespace bh::server {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

constexpr const char* INDEX_FILE = "index.html";
constexpr const char* IMMUTABLE = "public, max-age=31536000, immutable";
constexpr const char* REVALIDATE = "no-cache";

struct ContentType {
    std::string_view extension;
    std::string_view type;
};
constexpr ContentType CONTENT_TYPES[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".data", "application/octet-stream"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".ogg", "audio/ogg"},
    {".wav", "audio/wav"},
    {".ttf", "font/ttf"},
    {".woff2", "font/woff2"},
    {".gz", "application/gzip"},
};

// An open descriptor, closed at the end of its scope unless handed on.
class Fd {
public:
    explicit Fd(int descriptor = -1) : fd(descriptor) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    int Get() const { return fd; }
    int Release() { return std::exchange(fd, -1); }

private:
    int fd;
};

// A regular file opened without following a link in its last component, with its status; empty
// when there is none such.
struct OpenFile {
    Fd fd;
    struct stat status {};
};
std::optional<OpenFile> OpenRegular(const std::string& path) {
    OpenFile file{Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY)), {}};
    if (file.fd.Get() < 0 || ::fstat(file.fd.Get(), &file.status) != 0 || !S_ISREG(file.status.st_mode))
        return std::nullopt;
    return file;
}

int64_t MtimeNs(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHex(char c) { return HexValue(c) >= 0; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether an If-None-Match header names `etag` (weak comparison, as the header is defined) or is "*".
bool MatchesNoneOf(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view tag = Trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        if (tag == "*") return true;
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
    }
    return false;
}

StaticReply Refusal(int status, std::string reason, std::string message) {
    StaticReply reply;
    reply.status = status;
    reply.refusal = std::move(reason);
    reply.message = std::move(message);
    return reply;
}

// The request path, percent-decoded and checked, as the names below the root it walks; empty
// names at the end stand for the directory's index. A refusal when the path is hostile or hidden.
std::optional<StaticReply> CheckedSegments(std::string_view path, std::vector<std::string>& segments) {
    if (path.size() > STATIC_PATH_LIMIT)
        return Refusal(414, "static_path_too_long",
                       "the path is longer than " + std::to_string(STATIC_PATH_LIMIT) + " bytes");
    if (path.empty() || path.front() != '/') return Refusal(400, "static_bad_path", "the path must start with /");
    std::string current;
    auto endSegment = [&]() -> std::optional<StaticReply> {
        if (current == "." || current == "..")
            return Refusal(400, "static_bad_path", "the path holds a . or .. segment");
        if (!current.empty() && current.front() == '.') return Refusal(404, "static_not_found", "no such file");
        segments.push_back(std::move(current));
        current.clear();
        return std::nullopt;
    };
    for (std::size_t i = 1; i < path.size(); ++i) {
        char c = path[i];
        if (c == '/') {
            if (current.empty()) return Refusal(400, "static_bad_path", "the path holds an empty segment");
            if (auto refused = endSegment()) return refused;
            continue;
        }
        if (c == '%') {
            if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2]))
                return Refusal(400, "static_bad_path", "the path holds a malformed %-escape");
            c = static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
            i += 2;
            // An escaped separator or escape would name a different path once decoded again.
            if (c == '/' || c == '%')
                return Refusal(400, "static_bad_path", "the path holds an escaped / or %");
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\')
            return Refusal(400, "static_bad_path", "the path holds a control character or a backslash");
        current.push_back(c);
    }
    if (auto refused = endSegment()) return refused;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<StaticFiles> StaticFiles::Open(const fs::path& root, std::string& error) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(root, ec);
    if (ec) {
        error = "the web root " + root.string() + " cannot be opened: " + ec.message();
        return nullptr;
    }
    if (!fs::is_directory(canonical, ec)) {
        error = "the web root " + root.string() + " is not a directory";
        return nullptr;
    }
    if (::access(canonical.c_str(), R_OK | X_OK) != 0) {
        error = "the web root " + root.string() + " cannot be read";
        return nullptr;
    }
    return std::unique_ptr<StaticFiles>(new StaticFiles(canonical));
}

bool StaticFiles::IsHashedName(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view stem = fileName.substr(0, dot);
    std::size_t hex = 0;
    while (hex < stem.size() && IsHex(stem[stem.size() - 1 - hex])) ++hex;
    if (hex < 8 || hex + 1 >= stem.size()) return false;
    const char separator = stem[stem.size() - 1 - hex];
    return separator == '.' || separator == '-';
}

std::string_view StaticFiles::ContentTypeOf(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos)
        for (const ContentType& known : CONTENT_TYPES)
            if (EqualsIgnoringCase(fileName.substr(dot), known.extension)) return known.type;
    return "application/octet-stream";
}

double StaticFiles::AcceptedWeight(std::string_view header, std::string_view coding) {
    double named = -1, any = -1;
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view name = Trim(item.substr(0, semicolon));
        double weight = 1;
        if (semicolon != std::string_view::npos) {
            std::string_view parameter = Trim(item.substr(semicolon + 1));
            if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
                parameter.remove_prefix(2);
                const auto [end, ec] = std::from_chars(parameter.data(), parameter.data() + parameter.size(), weight);
                if (ec != std::errc() || weight < 0 || weight > 1) weight = 0;
            }
        }
        if (EqualsIgnoringCase(name, coding)) named = std::max(named, weight);
        else if (name == "*") any = std::max(any, weight);
    }
    if (named >= 0) return named;
    return any >= 0 ? any : 0;
}

std::string StaticFiles::ContentSecurityPolicy(std::string_view host, bool tls) {
    // A host the policy may name: letters, digits, dots and dashes, or a bracketed IPv6 address,
    // with an optional port. Anything else (a client's odd Host) is left out, never copied in.
    bool plain = !host.empty() && host.size() <= 255;
    for (std::size_t i = 0; plain && i < host.size(); ++i) {
        const char c = host[i];
        plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                ((c == '[' || c == ']') && host.front() == '[');
    }
    std::string connect = "connect-src 'self'";
    if (plain) connect += std::string(tls ? " wss://" : " ws://") + std::string(host);
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; " + connect +
           "; img-src 'self' data: blob:; worker-src 'self'; manifest-src 'self'; object-src 'none'; "
           "base-uri 'none'; frame-ancestors 'none'";
}

StaticReply StaticFiles::Serve(const StaticRequest& request) {
    const std::string_view path = request.target.substr(0, request.target.find_first_of("?#"));
    std::vector<std::string> segments;
    if (auto refused = CheckedSegments(path, segments)) return std::move(*refused);
    if (segments.back().empty()) segments.back() = INDEX_FILE;  // a directory: its index
    fs::path wanted = root;
    for (const std::string& segment : segments) wanted /= segment;

    // Links are followed while they stay under the root; one that leads out is refused as absent.
    std::error_code ec;
    const fs::path resolved = fs::canonical(wanted, ec);
    if (ec) return Refusal(404, "static_not_found", "no such file");
    const std::string& rootText = root.native();
    const std::string& resolvedText = resolved.native();
    if (resolvedText.size() <= rootText.size() || resolvedText.compare(0, rootText.size(), rootText) != 0 ||
        (rootText.back() != '/' && resolvedText[rootText.size()] != '/'))
        return Refusal(404, "static_outside_root", "no such file");
    for (const fs::path& part : resolved.lexically_relative(root))
        if (part.native().starts_with('.')) return Refusal(404, "static_not_found", "no such file");
    std::optional<OpenFile> original = OpenRegular(resolvedText);
    if (!original) return Refusal(404, "static_not_found", "no such file");  // a directory without its index too

    const std::string& name = segments.back();
    StaticReply reply;
    reply.status = 200;
    reply.contentType = std::string(ContentTypeOf(name));
    reply.cacheControl = IsHashedName(name) ? IMMUTABLE : REVALIDATE;

    // The compressed copy beside the file, when the browser takes it and the copy is not older.
    OpenFile chosen = std::move(*original);
    std::string chosenPath = resolvedText;
    const bool compressedAlready = name.ends_with(".gz") || name.ends_with(".br");
    struct Coding {
        const char* name;
        const char* suffix;
        double weight;
    };
    Coding codings[] = {{"br", ".br", AcceptedWeight(request.acceptEncoding, "br")},
                        {"gzip", ".gz", AcceptedWeight(request.acceptEncoding, "gzip")}};
    std::stable_sort(std::begin(codings), std::end(codings),
                     [](const Coding& a, const Coding& b) { return a.weight > b.weight; });
    for (const Coding& coding : codings) {
        if (compressedAlready || coding.weight <= 0) break;
        std::optional<OpenFile> copy = OpenRegular(resolvedText + coding.suffix);
        // Whole seconds: tools that keep the original's time on their copy may drop its fraction.
        if (!copy || copy->status.st_mtim.tv_sec < chosen.status.st_mtim.tv_sec) continue;
        chosen = std::move(*copy);
        chosenPath = resolvedText + coding.suffix;
        reply.contentEncoding = coding.name;
        break;
    }

    const auto size = static_cast<uint64_t>(chosen.status.st_size);
    reply.size = size;
    Cached seen{static_cast<uint64_t>(chosen.status.st_dev), static_cast<uint64_t>(chosen.status.st_ino), size,
                MtimeNs(chosen.status), nullptr, {}};
    bool cacheable = false;
    {
        std::lock_guard lock(mutex);
        auto it = cache.find(chosenPath);
        if (it != cache.end() && it->second.device == seen.device && it->second.inode == seen.inode &&
            it->second.size == seen.size && it->second.mtimeNs == seen.mtimeNs) {
            reply.bytes = it->second.bytes;
            reply.etag = it->second.etag;
        } else {
            const uint64_t replaced = it != cache.end() ? it->second.size : 0;
            cacheable = size <= CACHED_FILE_LIMIT && cachedBytes - replaced + size <= CACHE_TOTAL_LIMIT;
        }
    }
    if (!reply.bytes && cacheable) {
        auto bytes = std::make_shared<std::string>(size, '\0');
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(chosen.fd.Get(), bytes->data() + done, size - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done != size) return Refusal(404, "static_not_found", "no such file");  // changed or unreadable under us
        seen.bytes = bytes;
        seen.etag = "\"" + Sha256Hex(*bytes).substr(0, 32) + "\"";
        reply.bytes = bytes;
        reply.etag = seen.etag;
        std::lock_guard lock(mutex);
        auto [it, fresh] = cache.try_emplace(chosenPath);
        if (!fresh) cachedBytes -= it->second.size;
        if (cachedBytes + size <= CACHE_TOTAL_LIMIT) {
            it->second = std::move(seen);
            cachedBytes += size;
        } else {
            cache.erase(it);
        }
    }
    if (!reply.bytes) {
        char tag[64];
        std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(seen.mtimeNs));
        reply.etag = tag;
    }

    if (!request.ifNoneMatch.empty() && MatchesNoneOf(request.ifNoneMatch, reply.etag)) {
        reply.status = 304;
        reply.bytes.reset();
        return reply;
    }
    if (!reply.bytes) {
        boost::beast::file file;
        file.native_handle(chosen.fd.Release());
        http::file_body::value_type body;
        boost::beast::error_code fileError;
        body.reset(std::move(file), fileError);
        if (fileError) return Refusal(404, "static_not_found", "no such file");
        reply.file.emplace(std::move(body));
    }
    return reply;
}

}  // namespace bh::server
