/*
 * Loads the art on a worker thread and hands it over once; Take reads the art and the failure text
 * only after the join.
 */
#include "window/ArtLoader.h"

#include <system_error>

namespace bh::window {

ArtLoader::ArtLoader() {
    try {
        thread = std::thread([this] { art = LoadGameArt(failure); });
        started = true;
    } catch (const std::system_error&) {
        // No thread to be had: Take loads it.
    }
}

ArtLoader::~ArtLoader() {
    // Destroying a joinable std::thread ends the program, so a load that was not taken is waited
    // for.
    if (thread.joinable()) thread.join();
}

std::unique_ptr<SpriteSource> ArtLoader::Take(std::string& error) {
    if (taken) {
        error = "the art was taken already";
        return nullptr;
    }
    taken = true;
    if (thread.joinable()) thread.join();
    if (!started) art = LoadGameArt(failure);
    if (!art) error = failure;
    return std::move(art);
}

}  // namespace bh::window
