// The program version line printed by every program's --version: name, the project's version and,
// when built from git, the commit. The numbers come from a header the build writes.
#pragma once

#include <string>
#include <string_view>

#include "brinehulk/Version.h"

namespace bh {

inline std::string VersionLine(std::string_view program) {
    std::string line(program);
    line += ' ';
    line += BRINEHULK_VERSION;
    if (std::string_view(BRINEHULK_COMMIT).size() > 0) {
        line += " (commit ";
        line += BRINEHULK_COMMIT;
        line += ')';
    }
    return line;
}

}  // namespace bh
