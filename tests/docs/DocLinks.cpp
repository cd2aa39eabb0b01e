#include "docs/DocLinks.h"

#include <cctype>
#include <fstream>
#include <map>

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

// An address with a scheme ("https:", "mailto:"), which the check leaves alone.
bool HasScheme(const std::string& target) {
    const auto colon = target.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(target[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        if (!std::isalnum(c) && c != '+' && c != '.' && c != '-') return false;
    }
    return true;
}

// The targets of the line's links and images: `[text](target)` or `[text](target "title")`.
std::vector<std::string> LinkTargets(const std::string& line) {
    std::vector<std::string> targets;
    for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        const auto close = line.find(']', open + 1);
        if (close == std::string::npos) break;
        if (close + 1 >= line.size() || line[close + 1] != '(') continue;
        const auto end = line.find_first_of(") \t", close + 2);
        if (end == std::string::npos) continue;
        targets.push_back(line.substr(close + 2, end - close - 2));
        open = end;
    }
    return targets;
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
    for (const char ch : heading) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == '-' || c == '_') slug += ch;  // a byte of a non-ASCII letter, or kept
        else if (std::isalnum(c)) slug += static_cast<char>(std::tolower(c));
        else if (c == ' ') slug += '-';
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
            for (const std::string& target : LinkTargets(line)) {
                if (target.empty()) {
                    broken.push_back({document, number, target, "an empty link"});
                    continue;
                }
                if (HasScheme(target)) continue;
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
