#!/usr/bin/env bash
# Stores anew the hashes of the simulator's rows of a simulated day per strategy
# (tests/sim/day-rows.sha256), after a change of the balance or of the game's behaviour that is
# meant to change them. Builds the release simulator first; look at the rows it prints before
# committing the new hashes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target brinehulk-sim
for strategy in active idle; do
    cmake -DPROGRAM=build/release/brinehulk-sim -DSTRATEGY="$strategy" -DHASHES=tests/sim/day-rows.sha256 \
          -DOUTPUT="build/release/sim-day-rows-$strategy.txt" -DUPDATE=ON -P cmake/CheckSimRows.cmake
    grep '^end:' "build/release/sim-day-rows-$strategy.txt"
done
git --no-pager diff --stat -- tests/sim/day-rows.sha256
