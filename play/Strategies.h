// The strategies a scripted player follows once the tutorial is over. Idle: the automatic attack
// on, the offline gold taken, nothing else (a boss that survives leaves it in the endless wave).
// Active: taps at a set rate and picks up the gold by hand, uses its buff items, claims quests, buys
// the cheapest affordable upgrade, challenges the boss again after a while in the endless wave,
// plays the evolution rows its Power level is recommended for and draws the lotto when the
// diamonds allow, evolving whenever it is offered. Each turn is one decision on top of the moves
// of the scripted player.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "play/ScriptedPlayer.h"

namespace bh {

class Strategy {
public:
    virtual ~Strategy() = default;
    // One turn, before a frame, while no tutorial, popup or errand holds the player.
    virtual void Play(ScriptedPlayer& player) = 0;
};

std::unique_ptr<Strategy> MakeStrategy(StrategyKind kind);
std::string_view StrategyName(StrategyKind kind);
std::optional<StrategyKind> ParseStrategy(std::string_view name);

}  // namespace bh
