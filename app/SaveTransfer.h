// The player's own copies of the save, outside the game: --export writes the save of a data
// directory as the cloud copy's JSON text; --import checks such a text as strictly as a cloud copy
// (refusing it whole, naming the key, on the first fault), backs the current save up and replaces
// it in one transaction. Both hold the data directory's lock while they work, so neither runs
// beside a game on it. Owns only these two commands; the format is the cloud copy's.
#pragma once

#include <iosfwd>
#include <string>

namespace bh {

// Each returns the program's exit status (0, or 1 with one line on `err`); `dataDirOverride` as
// for the game (empty: the default user data directory).
int ExportSave(const std::string& dataDirOverride, const std::string& file, std::ostream& out, std::ostream& err);
int ImportSave(const std::string& dataDirOverride, const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace bh
