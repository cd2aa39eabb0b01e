// The art the page ships: the sprite catalog painted natively at build time (web_art) and read in
// the browser from the page's data, in the art cache's format under a key of its own. Owns that key
// and the file's place in the page's file system; the format is the art cache's.
#pragma once

namespace bh::web {

inline constexpr const char* SHIPPED_ART_KEY = "brinehulk page art, painted at build time";
inline constexpr const char* SHIPPED_ART_FILE = "/assets/art.bin";

}  // namespace bh::web
