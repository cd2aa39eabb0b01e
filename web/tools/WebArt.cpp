// web_art FILE: paints the game's sprite catalog as the native game does (the colour emoji and the
// drawn shapes) and writes it to FILE in the art cache's format, for the browser's page, which has
// neither cairo nor a colour emoji font. Exit status 0, or 1 with a line on stderr.
#include <SDL.h>

#include <iostream>
#include <string>
#include <vector>

#include "web/ShippedArt.h"
#include "window/SdlHandles.h"
#include "window/art/ArtCache.h"
#include "window/art/SpriteCatalog.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: web_art FILE\n";
        return 2;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    bh::window::SdlSession sdl;
    std::string error;
    if (!sdl.Start(SDL_INIT_VIDEO, error)) {
        std::cerr << "web_art: " << error << '\n';
        return 1;
    }
    bh::art::SpriteCatalog catalog;
    if (!catalog.Load(error)) {
        std::cerr << "web_art: " << error << '\n';
        return 1;
    }
    std::vector<bh::art::NamedArt> art;
    for (const std::string& name : catalog.Names())
        if (const bh::art::SpriteArt* a = catalog.Find(name)) art.emplace_back(name, *a);
    if (!bh::art::WriteArtCache(argv[1], bh::web::SHIPPED_ART_KEY, art, error)) {
        std::cerr << "web_art: " << error << '\n';
        return 1;
    }
    std::cout << "web_art: " << art.size() << " sprites in " << argv[1] << '\n';
    return 0;
}
