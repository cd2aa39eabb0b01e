// The single holder of the game scene's sprite lists: monsters (idle and hit), armies, backgrounds,
// reward icons and menu frames. The lists are assets set when the scene is built; this class only
// serves them, by index or (for monsters) by name.
#pragma once

#include <string_view>
#include <vector>

#include "engine/Engine.h"

namespace bh {

class SpriteManager : public Behaviour {
public:
    static SpriteManager* Instance() { return instance; }

    std::vector<const Sprite*> itemDropIcon;
    std::vector<const Sprite*> documentGradeBackImage;
    std::vector<const Sprite*> uiSprites;
    std::vector<const Sprite*> monsterIdleSprites;
    std::vector<const Sprite*> monsterHitSprites;
    std::vector<const Sprite*> armySprites;
    std::vector<const Sprite*> shopSprite;
    std::vector<const Sprite*> etcSprites;
    std::vector<const Sprite*> backSprites;
    std::vector<const Sprite*> documentButtonImage;

    // The first sprite of the list whose name is exactly `sp`; null when none is.
    const Sprite* GetMonsterIdleSprite(std::string_view sp) const;
    const Sprite* GetMonsterHitSprite(std::string_view sp) const;
    // armySprites[stage], wrapping around the list for stages beyond it.
    const Sprite* GetArmySprite(int32_t stage) const;
    const Sprite* GetDocumentButtonImage(int32_t index) const;

protected:
    void Awake() override { instance = this; }
    void OnDestroy() override {
        if (instance == this) instance = nullptr;
    }

private:
    static inline SpriteManager* instance = nullptr;
};

}  // namespace bh
