#include "play/Strategies.h"

#include "core/GameDataManager.h"

namespace bh {

namespace {

constexpr int32_t LOTTO_PRICE = 150;

class IdleStrategy final : public Strategy {
public:
    void Play(ScriptedPlayer& player) override { player.EnsureAutoAttack(); }
};

class ActiveStrategy final : public Strategy {
public:
    void Play(ScriptedPlayer& player) override {
        const ActiveSettings& s = player.Settings();
        World& world = player.GetWorld();
        if (player.EnsureAutoAttack()) return;
        if (player.BattleRunning() && !player.InEvolutionBattle() && world.Time() >= nextErrandAt) {
            nextErrandAt = world.Time() + s.errandEvery;
            if (player.UseBuffs()) return;
            if (player.AnyQuestClaimable()) return player.StartQuestErrand();
            if (player.CheapestAffordableUpgrade()) return player.StartUpgradeErrand();
            if (const int32_t row = player.EvolutionRowToPlay(); row >= 0 && world.Time() >= nextEvolutionAt) {
                nextEvolutionAt = world.Time() + s.evolutionRetry;
                return player.StartEvolutionErrand(row);
            }
            if (const GameDataManager* data = GameDataManager::Instance();
                data && data->GetHaveDiamond() >= LOTTO_PRICE + s.lottoReserve)
                return player.StartLottoErrand();
        }
        player.Fight(s.tapsPerSecond, true, s.challengeAfter);
    }

private:
    double nextErrandAt = 0;
    double nextEvolutionAt = 0;
};

}  // namespace

std::unique_ptr<Strategy> MakeStrategy(StrategyKind kind) {
    if (kind == StrategyKind::Active) return std::make_unique<ActiveStrategy>();
    return std::make_unique<IdleStrategy>();
}

std::string_view StrategyName(StrategyKind kind) { return kind == StrategyKind::Active ? "active" : "idle"; }

std::optional<StrategyKind> ParseStrategy(std::string_view name) {
    if (name == "idle") return StrategyKind::Idle;
    if (name == "active") return StrategyKind::Active;
    return std::nullopt;
}

}  // namespace bh
