// The operators' console page served by the admin listener: its files (console/, built into the
// program by cmake/EmbedConsole.cmake, so an installed server needs nothing beside it) and their
// answers: type, ETag, no-cache, and the headers that keep the page to its own origin (a strict
// Content-Security-Policy: no inline script or style, nothing from elsewhere). Owns no route and no
// session: the admin listener asks here for every GET outside /admin/api/.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace bh::server {

struct ConsoleFile {
    const char* path;  // "/index.html", "/vendor/uplot/uPlot.iife.min.js", ...
    const unsigned char* data;
    std::size_t size;
    const char* etag;  // quoted, from the file's SHA-256
};

extern const ConsoleFile CONSOLE_FILES[];
extern const std::size_t CONSOLE_FILE_COUNT;

inline constexpr std::string_view CONSOLE_CSP =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

struct ConsoleAnswer {
    int status = 404;  // 200, 304 (the If-None-Match named its ETag) or 404
    std::string_view body;  // the file's bytes (static), or a short text for 404
    std::string_view contentType;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
};

// The answer to GET `target` (a path, perhaps with a query, which is ignored): "/" is the page
// itself; an unknown path, or one with "..", a backslash or a NUL, is a 404.
ConsoleAnswer ServeConsoleFile(std::string_view target, std::string_view ifNoneMatch);

// The file at `path` (exact), or null.
const ConsoleFile* FindConsoleFile(std::string_view path);

}  // namespace bh::server
