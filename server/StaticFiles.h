// The browser build's files as brinehulk-server hands them out from one web root: the request path
// checked and refused when hostile (escapes, dot segments, hidden names, over-long, a link leading
// out of the root), the content type by extension, the gzip or brotli copy beside a file when the
// browser takes it, a strong ETag with If-None-Match, the caching rule by kind of name, and the
// security headers every answer carries. Small files are kept in memory (checked against the file
// on every request, so a new build shows at once); large ones are streamed from an open descriptor.
// Owns no connection: the HTTP session asks, then writes what it is given; methods, rate limits
// and the writing itself are the session's.
#pragma once

#include <boost/beast/http/file_body.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bh::server {

// A request path (without its query) longer than this is refused with 414.
inline constexpr std::size_t STATIC_PATH_LIMIT = 1024;

struct StaticRequest {
    std::string_view target;          // as sent: path, then maybe "?query"
    std::string_view acceptEncoding;  // the Accept-Encoding header
    std::string_view ifNoneMatch;     // the If-None-Match header
};

struct StaticReply {
    int status = 0;              // 200, 304; or a refusal: 400, 404, 414
    std::string refusal;         // a refusal's reason as the metrics count it
    std::string message;         // a refusal's text
    std::string contentType;
    std::string contentEncoding;  // empty, "gzip" or "br"
    std::string etag;             // quoted
    std::string cacheControl;
    uint64_t size = 0;            // of the body a GET gets
    std::shared_ptr<const std::string> bytes;                       // kept in memory; or else
    std::optional<boost::beast::http::file_body::value_type> file;  // streamed
};

class StaticFiles {
public:
    // Fails (with `error` naming the directory) unless `root` is a readable directory.
    static std::unique_ptr<StaticFiles> Open(const std::filesystem::path& root, std::string& error);

    StaticReply Serve(const StaticRequest& request);
    const std::filesystem::path& Root() const { return root; }

    // The Content-Security-Policy of every answer: this origin only, and its own WebSocket. `host`
    // is the request's Host header (left out of the policy unless it is a plain host[:port]).
    static std::string ContentSecurityPolicy(std::string_view host, bool tls);
    // Whether a file name carries a content hash ("name.<8 or more hex>.ext", or "-" before the hash),
    // so that its content never changes under that name.
    static bool IsHashedName(std::string_view fileName);
    static std::string_view ContentTypeOf(std::string_view fileName);
    // The weight of `coding` in an Accept-Encoding header: its q, else that of "*", else 0.
    static double AcceptedWeight(std::string_view acceptEncoding, std::string_view coding);

    // Files up to this size are kept in memory, up to the total; the rest are streamed.
    static constexpr uint64_t CACHED_FILE_LIMIT = 16u << 20;
    static constexpr uint64_t CACHE_TOTAL_LIMIT = 128u << 20;

private:
    explicit StaticFiles(std::filesystem::path canonicalRoot) : root(std::move(canonicalRoot)) {}

    struct Cached {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t mtimeNs = 0;
        std::shared_ptr<const std::string> bytes;
        std::string etag;
    };

    std::filesystem::path root;  // canonical
    std::mutex mutex;
    std::unordered_map<std::string, Cached> cache;  // by canonical path
    uint64_t cachedBytes = 0;
};

}  // namespace bh::server
