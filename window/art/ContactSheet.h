// A contact sheet of the sprite catalog: every entry scaled into a labelled cell on a checkerboard
// (so transparency shows), written as one PNG for people to look over the art. Reads the catalog,
// changes nothing in it; the labels use a Nanum text font when it is installed.
#pragma once

#include <string>

#include "window/art/SpriteCatalog.h"

namespace bh::art {

struct SheetLayout {
    std::string prefix;  // only the entries whose name starts so (empty: all)
    int columns = 12;
    int cell = 150;      // pixels per cell side
};

// False with `error` naming the file when the picture cannot be made or written.
bool WriteContactSheet(const SpriteCatalog& catalog, const std::string& pngPath, std::string& error,
                       const SheetLayout& layout = {});

}  // namespace bh::art
