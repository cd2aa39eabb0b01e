// Keeps the page's persistent folder in the browser's IndexedDB: after a frame in which the game
// wrote its save (a commit of the save store) or the preferences or account files changed, it
// asks the page to copy the folder (SaveSync.js), and so after each commit, not on a timer of its
// own. It knows nothing of what the files hold; the save store keeps each file whole on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bh::web {

class SaveSync {
public:
    explicit SaveSync(std::filesystem::path dir) : folder(std::move(dir)) {}
    // Once per frame: `savesWritten` is the game's count of saves. Looks at the files' times and sizes
    // when the count moved, and every CHECK_FRAMES frames for the other files.
    void AfterFrame(int32_t savesWritten);
    // Copies now, whatever changed (the page goes to the background, the game quits).
    void Now();
    int32_t Requests() const { return requests; }

    static constexpr int32_t CHECK_FRAMES = 40;

private:
    std::string Signature() const;
    std::filesystem::path folder;
    int32_t lastSaves = -1;
    int32_t framesSinceCheck = 0;
    int32_t requests = 0;
    std::string lastSignature;
};

}  // namespace bh::web
