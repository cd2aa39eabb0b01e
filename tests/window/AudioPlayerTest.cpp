// What the audio layer asked for is what SDL_mixer plays (on the dummy audio driver): the looping
// music as streamed Ogg Vorbis at its source's volume, following fades and mutes, stopping with it;
// the fanfare on its channel; each recorded effect once on an effect channel; the record
// cleared after each frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "platform/Engine.h"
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
