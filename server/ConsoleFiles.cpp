#include "server/ConsoleFiles.h"

namespace bh::server {
namespace {

std::string_view TypeOf(std::string_view path) {
    const auto ends = [path](std::string_view tail) { return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail; };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    return "text/plain; charset=utf-8";
}

// Whether `list` (an If-None-Match value) names `etag`, or is "*".
bool Names(std::string_view list, std::string_view etag) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view one = list.substr(0, comma);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
        if (one.starts_with("W/")) one.remove_prefix(2);
        if (one == etag || one == "*") return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

const ConsoleFile* FindConsoleFile(std::string_view path) {
    for (std::size_t i = 0; i < CONSOLE_FILE_COUNT; ++i)
        if (path == CONSOLE_FILES[i].path) return &CONSOLE_FILES[i];
    return nullptr;
}

ConsoleAnswer ServeConsoleFile(std::string_view target, std::string_view ifNoneMatch) {
    ConsoleAnswer answer;
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/") path = "/index.html";
    const bool odd = path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
                     path.find('\0') != std::string_view::npos;
    const ConsoleFile* file = odd ? nullptr : FindConsoleFile(path);
    answer.headers = {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"},
                      {"X-Frame-Options", "DENY"}, {"Content-Security-Policy", CONSOLE_CSP}};
    if (!file) {
        answer.status = 404;
        answer.body = "no such page\n";
        answer.contentType = "text/plain; charset=utf-8";
        answer.headers.emplace_back("Cache-Control", "no-store");
        return answer;
    }
    answer.headers.emplace_back("ETag", file->etag);
    // Always asked again (cheap with the ETag), so a new server's page is never mixed with an old one's.
    answer.headers.emplace_back("Cache-Control", "no-cache");
    answer.contentType = TypeOf(path);
    if (!ifNoneMatch.empty() && Names(ifNoneMatch, file->etag)) {
        answer.status = 304;
        return answer;
    }
    answer.status = 200;
    answer.body = std::string_view(reinterpret_cast<const char*>(file->data), file->size);
    return answer;
}

}  // namespace bh::server
