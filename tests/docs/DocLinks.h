// The link check of the project's Markdown documents: finds every relative link and image of a
// document (outside code blocks and code spans) and reports those whose file is missing or whose
// anchor names no heading of the file it points into. Anchors follow the slugs GitHub makes from
// headings. Owns no list of documents: the test names them. Addresses with a scheme are not checked.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace bh::docs {

struct BrokenLink {
    std::filesystem::path file;  // the document that holds the link
    int line = 0;
    std::string target;  // as written
    std::string reason;
};

// GitHub's anchor for a heading's text: lower-case, punctuation removed (letters of any script,
// digits, '-' and '_' kept), each space a '-'.
std::string HeadingSlug(const std::string& heading);

// The anchors of a document's headings, with "-1", "-2"… for repeated ones.
std::set<std::string> Anchors(const std::filesystem::path& document);

// Every broken relative link of the documents, in order.
std::vector<BrokenLink> CheckLinks(const std::vector<std::filesystem::path>& documents);

}  // namespace bh::docs
