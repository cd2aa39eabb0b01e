// The platform's share sheet: hands a piece of text to the system's "share via" chooser. On Android
// this is an ACTION_SEND intent of type "text/plain" wrapped in a chooser with the given title. Off
// Android the request is recorded in a list held by the world (on a small object that survives scene
// changes): headless runs and tests read it back, and the window driver reads it to copy the text
// to the clipboard. What is shared, and when, is the caller's business.
#pragma once

#include <string>
#include <vector>

#include "engine/World.h"

namespace bh {

struct ShareRequest {
    std::string text;
    std::string chooserTitle;
};

// Asks the platform to share `text` through a chooser titled `chooserTitle`.
void ShareText(World& world, std::string text, std::string chooserTitle);

// Every share request made in this world, oldest first (empty when none was made). The window
// driver keeps its own count of the requests it has handled.
const std::vector<ShareRequest>& ShareRequests(const World& world);

}  // namespace bh
