// What the audio layer asked for is what SDL_mixer plays (on the dummy audio driver): the looping
// music as streamed Ogg Vorbis at its source's volume, following fades and mutes, stopping with it;
// the fanfare on its channel; each recorded effect once on an effect channel; the record
// cleared after each frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Engine.h"
#include "ui/AudioManager.h"
#include "window/AudioPlayer.h"

namespace bh::test {
namespace {

using window::AudioPlayer;

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        std::string error;
        ASSERT_TRUE(player.Open(error)) << error;
        GameObject& audioObject = world.CreateObject("AudioManager");
        audio = &audioObject.AddComponent<AudioManager>();
        music = &world.CreateObject("MainBgm", &audioObject).AddComponent<AudioSource>();
        audio->mainBgmSource = music;
        music->clip = world.GetClip("Audio/BGM/ManiBGM");
        music->loop = true;
        fanfare = &world.CreateObject("EvolutionFanfare", &audioObject).AddComponent<AudioSource>();
        audio->successBgmSource = fanfare;
        fanfare->clip = world.GetClip("Audio/BGM/EvolutionFanfare");
        effect = &world.CreateObject("UIClick", &audioObject).AddComponent<AudioSource>();
        effect->clip = world.GetClip("UIClick");
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

    World world;
    AudioPlayer player{AudioManager::AudioDir()};
    AudioManager* audio = nullptr;
    AudioSource* music = nullptr;
    AudioSource* fanfare = nullptr;
    AudioSource* effect = nullptr;
};

TEST_F(AudioPlayerTest, MusicFollowsItsSourceAndEffectsPlayOnceEach) {
    music->volume = 0.5f;
    music->Play();
    effect->Play();
    effect->Play();
    player.Play(world);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_EQ(Mix_GetMusicType(nullptr), MUS_OGG);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 2);
    EXPECT_EQ(player.MusicStarts().count, 1);
    EXPECT_EQ(player.EffectsPlayed(), 2) << "the music's own play is not an effect";
    EXPECT_TRUE(world.AudioEvents().empty());

    player.Play(world);  // nothing new recorded: nothing new played
    EXPECT_EQ(player.EffectsPlayed(), 2);

    music->volume = 0.25f;  // a fade moves the source's volume
    player.Play(world);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 4);
    music->mute = true;
    player.Play(world);
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    EXPECT_EQ(player.MusicStarts().count, 1) << "the playing track is not started anew";
    player.SetPaused(true);  // the application in the background
    EXPECT_EQ(Mix_PausedMusic(), 1);
    player.SetPaused(false);
    EXPECT_EQ(Mix_PausedMusic(), 0);
    music->Stop();
    player.Play(world);
    EXPECT_FALSE(Mix_PlayingMusic());
}

TEST_F(AudioPlayerTest, AnotherTrackReplacesTheMusicAndTheFanfarePlaysBesideIt) {
    music->Play();
    player.Play(world);
    music->clip = world.GetClip("Audio/BGM/EvolutionBGM");
    music->Play();
    fanfare->volume = 1;
    fanfare->Play();
    player.Play(world);
    EXPECT_EQ(player.MusicStarts().count, 2);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_TRUE(Mix_Playing(AudioPlayer::FANFARE_CHANNEL));
    EXPECT_EQ(Mix_Volume(AudioPlayer::FANFARE_CHANNEL, -1), MIX_MAX_VOLUME);
    fanfare->Stop();
    player.Play(world);
    EXPECT_FALSE(Mix_Playing(AudioPlayer::FANFARE_CHANNEL));
    EXPECT_TRUE(Mix_PlayingMusic());
}

// What the device is given, from the mixer's thread, into a buffer made beforehand.
struct MixCapture {
    std::vector<int16_t> samples = std::vector<int16_t>(2 * 44100 * 3);
    std::atomic<size_t> size{0};
    static void SDLCALL Take(void* user, Uint8* stream, int bytes) {
        auto& c = *static_cast<MixCapture*>(user);
        const size_t at = c.size.load();
        const size_t n = std::min(static_cast<size_t>(bytes) / sizeof(int16_t), c.samples.size() - at);
        std::memcpy(c.samples.data() + at, stream, n * sizeof(int16_t));
        c.size.store(at + n);
    }
};

// The loop point as SDL_mixer plays it: started half a second before its end, the music goes on
// through the join without a gap (a track that stops at its end, or starts again after silence,
// leaves one).
TEST_F(AudioPlayerTest, TheMusicLoopsThroughItsEndWithoutAGap) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
    ASSERT_EQ(format, AUDIO_S16SYS);
    ASSERT_EQ(channels, 2);
    Mix_Music* probe = Mix_LoadMUS(AudioPlayer::MusicFile(AudioManager::AudioDir(), "Audio/BGM/ManiBGM").c_str());
    ASSERT_NE(probe, nullptr) << Mix_GetError();
    const double length = Mix_MusicDuration(probe);
    Mix_FreeMusic(probe);
    ASSERT_GT(length, 60);

    music->volume = 1;
    music->Play();
    player.Play(world);
    ASSERT_EQ(Mix_SetMusicPosition(length - 0.5), 0) << Mix_GetError();
    MixCapture capture;
    Mix_SetPostMix(MixCapture::Take, &capture);
    const size_t wanted = static_cast<size_t>(2 * rate * 1.5);  // 1.5 s, the join after 0.5 s
    for (int waited = 0; capture.size.load() < wanted && waited < 10000; waited += 20) SDL_Delay(20);
    Mix_SetPostMix(nullptr, nullptr);
    ASSERT_GE(capture.size.load(), wanted);

    const std::vector<int16_t>& s = capture.samples;
    size_t first = 0;
    while (first < wanted && std::abs(s[first]) <= 1) ++first;  // the device's start
    ASSERT_LT(first, wanted / 3);
    size_t quiet = 0, longestQuiet = 0;
    for (size_t i = first; i + 1 < wanted; i += 2) {
        quiet = std::abs(s[i]) <= 1 && std::abs(s[i + 1]) <= 1 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LT(longestQuiet, static_cast<size_t>(rate / 200)) << "a silent stretch of 5 ms or more";
}

TEST(AudioPlayerMissingTest, MusicThatIsNotThereIsSilentAndTriedOnce) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    {
        World world;
        AudioPlayer player{"/nonexistent/Audio"};
        std::string error;
        ASSERT_TRUE(player.Open(error)) << error;
        GameObject& audioObject = world.CreateObject("AudioManager");
        AudioManager& audio = audioObject.AddComponent<AudioManager>();
        audio.mainBgmSource = &world.CreateObject("MainBgm", &audioObject).AddComponent<AudioSource>();
        audio.mainBgmSource->clip = world.GetClip("Audio/BGM/ManiBGM");
        audio.mainBgmSource->loop = true;
        audio.mainBgmSource->Play();
        player.Play(world);
        player.Play(world);
        EXPECT_FALSE(Mix_PlayingMusic());
        EXPECT_EQ(player.MusicStarts().count, 1) << "a missing file is looked for once";
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
}  // namespace bh::test
