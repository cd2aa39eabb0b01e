// Plays what the world's audio layer asked for through SDL_mixer: the looping music as SDL_mixer's
// streamed music at the music source's current volume (so fades and mutes are heard), the
// evolution fanfare on a channel of its own, and every effect the frame recorded on the effect
// channels at its volume. Clips are the synthesized files of the audio folder, opened once by
// name: the music loops (Ogg Vorbis) are decoded as they play, so starting a track reads only its
// headers; the fanfare and the effects (WAV) are read whole into memory at their first play. Without
// an audio device it stays silent and says so once; it never changes the world except clearing the
// record.
#pragma once

#include <SDL_mixer.h>

#include <filesystem>
#include <string>
#include <unordered_map>

#include "engine/Engine.h"

namespace bh::window {

class AudioPlayer {
public:
    static constexpr int FANFARE_CHANNEL = 0;
    static constexpr int CHANNELS = 16;

    explicit AudioPlayer(std::filesystem::path audioDir);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the device and the Ogg Vorbis decoder; false (and silent play) when there is no device,
    // `error` says why. Without the decoder the effects play and the music is silent (a warning).
    bool Open(std::string& error);
    bool IsOpen() const { return open; }
    // Once per frame after the world stepped: music state, then the recorded plays (and clears them).
    void Play(World& world);
    // Holds every channel where it is while the application is in the background, and goes on after.
    void SetPaused(bool paused);

    // Where a clip played from memory is on disk, as WAV: "Audio/BGM/Name" under the audio folder's
    // parent, an effect name directly in the audio folder.
    static std::filesystem::path ClipFile(const std::filesystem::path& audioDir, std::string_view clipName);
    // Where a streamed music loop is on disk: the same place as Ogg Vorbis.
    static std::filesystem::path MusicFile(const std::filesystem::path& audioDir, std::string_view clipName);
    int32_t EffectsPlayed() const { return effectsPlayed; }
    // How long starting the music tracks took (opening the file and beginning to play it): a
    // figure for the frame that starts one.
    struct TrackStarts {
        int32_t count = 0;
        double firstMs = 0, slowestMs = 0;
    };
    const TrackStarts& MusicStarts() const { return musicStarts; }

private:
    Mix_Chunk* Chunk(const AudioClip* clip);
    Mix_Music* Track(const AudioClip* clip);
    void SyncMusic(const AudioSource* source);

    std::filesystem::path audioDir;
    bool open = false;
    bool oggDecoder = false;
    std::unordered_map<std::string, Mix_Chunk*> chunks;
    std::unordered_map<std::string, Mix_Music*> tracks;
    const AudioClip* musicClip = nullptr;
    const AudioClip* fanfareClip = nullptr;
    int32_t effectsPlayed = 0;
    TrackStarts musicStarts;
    bool paused = false;
};

}  // namespace bh::window
