// fair_rank_gen: writes the table of the fastest clears the balance allows (sim/FairRankModel.h),
// which brinehulk-server checks written scores against, from the balance data in data/.
// Usage: fair_rank_gen [OUTFILE]   (default: the repository's data/FairRankBound.csv)
#include <fstream>
#include <iostream>
#include <string>

#include "core/GameAssets.h"
#include "sim/FairRankModel.h"

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : std::string(BRINEHULK_ASSET_DIR) + "/FairRankBound.csv";
    bh::GameAssets assets;
    std::string error;
    if (!bh::LoadGameAssets(BRINEHULK_ASSET_DIR, assets, error)) {
        std::cerr << "fair_rank_gen: " << error << '\n';
        return 1;
    }
    const auto rows = bh::FastestClears(assets, error);
    if (rows.empty()) {
        std::cerr << "fair_rank_gen: " << error << '\n';
        return 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << bh::FairRankTableText(rows);
    if (!file.flush()) {
        std::cerr << "fair_rank_gen: cannot write " << out << '\n';
        return 1;
    }
    std::cout << "wrote " << out << " (" << rows.size() << " rows)\n";
    return 0;
}
