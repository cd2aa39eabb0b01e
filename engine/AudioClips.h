// The audio clips on disk: the names of the clips in an audio folder (by extension: WAV clips, Ogg
// Vorbis music loops), and the format of one WAV file (rate, channels, length) read from its
// header. Owns only the listing and the header reading; decoding samples, mixing and playback
// belong to the window driver, and which clip plays when belongs to the audio manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct WavInfo {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t formatTag = 0;  // 1 integer PCM, 3 IEEE float (the sub-format of an extensible header)
    int64_t frames = 0;
    double Seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

// The clips played from memory (effects, the fanfare) are WAV; the music loops, streamed as they
// play, are Ogg Vorbis.
inline constexpr const char* CLIP_EXTENSION = ".wav";
inline constexpr const char* MUSIC_EXTENSION = ".ogg";

// The clip names of `<audioDir>/*<extension>` (regular files directly in the folder), without the
// extension, sorted. A missing or unreadable folder has no clips.
std::vector<std::string> ListAudioClips(const std::filesystem::path& audioDir,
                                        std::string_view extension = CLIP_EXTENSION);

// Reads the RIFF/WAVE header of `file` into `info`. On failure returns false, leaves `info`
// untouched and sets `error` to the file, the byte offset and what is wrong there.
bool ReadWavInfo(const std::filesystem::path& file, WavInfo& info, std::string& error);

}  // namespace bh
