#include "docs/DocLinks.h"

#include <cctype>
#include <fstream>
#include <map>
#include <regex>

namespace bh::docs {
namespace fs = std::filesystem;
namespace {

bool IsFence(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    return first != std::string::npos && line.compare(first, 3, "```") == 0;
}

// The line without its code spans (`...`), so that text in them is never read as a link.
std::string WithoutCodeSpans(const std::string& line) {
    std::string out;
    bool inCode = false;
    for (char c : line) {
        if (c == '`') {
            inCode = !inCode;
            continue;
        }
        if (!inCode) out += c;
    }
    return out;
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string HeadingSlug(const std::string& heading) {
    std::string slug;
    for (unsigned char c : heading) {
        if (c >= 0x80) slug += static_cast<char>(c);  // a byte of a non-ASCII letter
        else if (std::isalnum(c)) slug += static_cast<char>(std::tolower(c));
        else if (c == ' ') slug += '-';
        else if (c == '-' || c == '_') slug += static_cast<char>(c);
    }
    return slug;
}

std::set<std::string> Anchors(const fs::path& document) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool inFence = false;
    for (const std::string& line : ReadLines(document)) {
        if (IsFence(line)) inFence = !inFence;
        if (inFence || line.empty() || line[0] != '#') continue;
        const auto text = line.find_first_not_of('#');
        if (text == std::string::npos || line[text] != ' ') continue;
        std::string heading = line.substr(text + 1);
        while (!heading.empty() && (heading.back() == ' ' || heading.back() == '#')) heading.pop_back();
        const std::string slug = HeadingSlug(heading);
        const int count = seen[slug]++;
        anchors.insert(count == 0 ? slug : slug + "-" + std::to_string(count));
    }
    return anchors;
}

std::vector<BrokenLink> CheckLinks(const std::vector<fs::path>& documents) {
    static const std::regex LINK(R"(!?\[[^\]]*\]\(([^)\s]*)(?:\s+"[^"]*")?\))");
    static const std::regex SCHEME(R"(^[a-zA-Z][a-zA-Z0-9+.-]*:)");
    std::vector<BrokenLink> broken;
    std::map<fs::path, std::set<std::string>> anchorsOf;
    for (const fs::path& document : documents) {
        if (!fs::is_regular_file(document)) {
            broken.push_back({document, 0, "", "the document is missing"});
            continue;
        }
        bool inFence = false;
        int number = 0;
        for (const std::string& raw : ReadLines(document)) {
            ++number;
            if (IsFence(raw)) {
                inFence = !inFence;
                continue;
            }
            if (inFence) continue;
            const std::string line = WithoutCodeSpans(raw);
            for (std::sregex_iterator it(line.begin(), line.end(), LINK), end; it != end; ++it) {
                const std::string target = (*it)[1].str();
                if (target.empty()) {
                    broken.push_back({document, number, target, "an empty link"});
                    continue;
                }
                if (std::regex_search(target, SCHEME)) continue;
                const auto hash = target.find('#');
                const std::string pathPart = target.substr(0, hash);
                const std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
                const fs::path resolved =
                    pathPart.empty() ? document : (document.parent_path() / pathPart).lexically_normal();
                if (!fs::exists(resolved)) {
                    broken.push_back({document, number, target, "no such file: " + resolved.string()});
                    continue;
                }
                if (anchor.empty()) continue;
                if (resolved.extension() != ".md") {
                    broken.push_back({document, number, target, "an anchor into a file that is not Markdown"});
                    continue;
                }
                auto found = anchorsOf.find(resolved);
                if (found == anchorsOf.end()) found = anchorsOf.emplace(resolved, Anchors(resolved)).first;
                if (!found->second.contains(anchor))
                    broken.push_back({document, number, target, "no heading makes the anchor #" + anchor});
            }
        }
    }
    return broken;
}

}  // namespace bh::docs
