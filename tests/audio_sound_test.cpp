// The effects through the real mixer: what each player writes to the output, at which volume,
// on which channel, and what switching the sound off and on does.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include "audio_fixture.h"
#include "engine/matrix.h"
#include "engine/vector.h"
#include "game/direct_player.h"
#include "platform/music.h"
#include "tools/sound_effects.h"

namespace {

// Keeps a full-volume recording of each effect that a test asks for, as the base from which the
// output at other volumes is predicted.
class EffectOutput : public SoundTest {
  protected:
    // An effect alone at full volume, recorded once for the test.
    const Recording& Reference(SoundEffectId id) {
        auto found = references_.find(id);
        // Recording runs its own Start and Stop, so the first request for an effect must not come
        // while a test has the sound running. Map entries do not move on insertion, so references
        // returned earlier stay valid.
        if (found == references_.end()) found = references_.emplace(id, RecordPooled(id, 0)).first;
        return found->second;
    }
    // Row 3 of the matrix is the craft's position, the point from which the placed sounds measure
    // their distance.
    Vec3 Craft() const { return MatrixRow(document_->LocalPlayer()->State().matrix, 3); }

    std::map<SoundEffectId, Recording> references_;
};

// The non-silent span of the synthesised mono samples.
size_t SourceSpan(const std::string& name) {
    const std::vector<uint8_t> samples = SynthesiseEffect(name);
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 128) continue;
        first = std::min(first, i);
        last = i;
    }
    // Both ends count, so indices 3 to 7 give 5. A hundred samples all at 128 leave first at 100
    // and last at 0, which gives 0.
    return first <= last ? last - first + 1 : 0;
}

TEST_F(EffectOutput, EveryEffectSoundsForItsLengthAt11025HzThenSilence) {
    Start();
    for (int32_t id = 0; id < kSoundEffectCount; ++id)
        EXPECT_TRUE(sound_->EffectLoaded(SoundEffectId(id))) << szSoundEffects[id];
    EXPECT_TRUE(boxes_.empty());
    // The game's sound events reach the module.
    EXPECT_EQ(&Sounds(), sound_.get());
    // The sound must be stopped before the loop below, where Reference starts it again for each
    // effect.
    Stop();
    for (int32_t id = 0; id < kSoundEffectCount; ++id) {
        const Recording& r = Reference(SoundEffectId(id));
        // The output holds two bytes per frame and the source one per sample, so half the byte
        // count matches the source span only if the effect is played at its own rate.
        const double frames = double(r.deviations.size()) / 2.0;
        EXPECT_NEAR(frames, double(SourceSpan(szSoundEffects[id])), 4.0) << szSoundEffects[id];
        // At least 500 stereo frames of silence show that the effect ended by itself and was not
        // cut by closing the device.
        EXPECT_GT(r.silentAfter, 1000u) << szSoundEffects[id];
        // Both stereo channels carry the mono effect.
        for (size_t i = 0; i + 1 < r.deviations.size(); i += 2)
            ASSERT_EQ(r.deviations[i], r.deviations[i + 1]) << szSoundEffects[id] << " at " << i;
    }
}

TEST_F(EffectOutput, OutputScalesWithTheGainOfTheVolume) {
    const Recording& full = Reference(SFX_PLAYGAME);
    ASSERT_FALSE(full.deviations.empty());
    for (const int32_t volume : {-2, -300, -800, -1500, -2400, -3600, -4800}) {
        // The exact comparison uses the mixer's integer channel volume, while the energy check
        // below works from the decibel formula, so an error in ChannelVolume cannot hide in both.
        const int channel = platform::ChannelVolume(volume);
        const Recording r = RecordPooled(SFX_PLAYGAME, volume);
        EXPECT_EQ(r.deviations, Scaled(full.deviations, channel)) << volume;
        const double gain = std::pow(10.0, volume / 2000.0);
        // Quieter volumes are left to the exact comparison, since truncation distorts their
        // energy. At -4800 the channel volume is 1, and d / 128 is 0 for every deviation except
        // -128.
        if (volume >= -1500) {
            // Energy follows the square of the gain. At -300 the gain is about 0.708, so the ratio
            // should be near 0.501, give or take a quarter of that.
            EXPECT_NEAR(double(r.Energy()) / double(full.Energy()), gain * gain, 0.25 * gain * gain)
                << volume;
        }
    }
}

TEST(ChannelVolume, IsTheGainOfHundredthsOfADecibel) {
    // Each result is 128 * 10^(volume / 2000) to the nearest integer: -300 gives 90.6 and so 91,
    // -4800 gives 0.51 and so 1, -6000 gives 0.13 and so 0. A positive volume is held at 128.
    const std::pair<int32_t, int> cases[] = {{0, 128},    {100, 128}, {-300, 91}, {-800, 51},
                                             {-2000, 13}, {-4800, 1}, {-6000, 0}, {-9998, 0}};
    for (const auto& [volume, expected] : cases)
        EXPECT_EQ(platform::ChannelVolume(volume), expected) << volume;
}

TEST_F(EffectOutput, FixedPlayersUseTheirEffectsAndVolumes) {
    struct Case {
        const char* what;
        void (CSoundSystem::*play)();
        SoundEffectId id;
        int32_t volume;
    };
    const Case cases[] = {
        {"game start", &CSoundSystem::PlayGameStart, SFX_PLAYGAME, 0},
        {"player dead", &CSoundSystem::PlayPlayerDead, SFX_PLAYDEAD, 0},
        {"change weapon", &CSoundSystem::PlayChangeWeapon, SFX_CHANGWPN, 0},
        {"notify", &CSoundSystem::PlayNotify, SFX_NOTIFY, 0},
        {"lock", &CSoundSystem::PlayLock, SFX_LOCK, 0},
        {"launch", &CSoundSystem::PlayLaunch, SFX_LAUNCH, -300},
        {"guns", &CSoundSystem::PlayGuns, SFX_GUNS, -800},
    };
    for (const Case& c : cases) {
        // Taken before Start, because a first request records the effect with a Start and Stop of
        // its own.
        const Recording& full = Reference(c.id);
        Start();
        (sound_.get()->*c.play)();
        ASSERT_TRUE(WaitSilent());
        EXPECT_EQ(Stop().deviations, Scaled(full.deviations, platform::ChannelVolume(c.volume)))
            << c.what;
    }
    // The expected volume is linear in the level, 6000 * (level - 1): 0.75 gives -1500 and 0.5
    // gives -3000.
    for (const auto& [level, volume] : {std::pair{1.0f, 0}, {0.5f, -3000}, {0.75f, -1500}}) {
        Start();
        sound_->PlayMissFire(level);
        ASSERT_TRUE(WaitSilent());
        const std::vector<int> got = Stop().deviations;
        const std::vector<int> want =
            Scaled(Reference(SFX_MISSFIRE).deviations, platform::ChannelVolume(volume));
        // Counts the matching leading samples, so a failure message tells a wrong volume, which
        // differs early, from a recording that was cut short.
        size_t same = 0;
        while (same < got.size() && same < want.size() && got[same] == want[same])
            ++same;
        EXPECT_EQ(got, want) << level << ": " << got.size() << " and " << want.size()
                             << " samples, the same up to " << same;
    }
}

TEST_F(EffectOutput, PlacedSoundsFallWithTheirDistanceFromTheCraft) {
    struct Case {
        const char* what;
        SoundEffectId id;
        float distance;
        void (*play)(CSoundSystem&, Vec3);
        // The biases follow from the cases: 1 for the ow and the scream, 25 for the turret guns,
        // 115 for the chaingun and 50 for the explosion at level 0.5. The chaingun, for example,
        // gives -2 x (500 + 115) = -1230.
        int32_t volume;  // -2 x (distance + bias)
    };
    const Case cases[] = {
        {"ow beside the craft", SFX_OW, 0,
         [](CSoundSystem& s, Vec3 p) { s.PlayOwAt(p.x, p.y, p.z); }, -2},
        {"turret guns", SFX_GUNS, 100, [](CSoundSystem& s, Vec3 p) { s.PlayGunsAt(p.x, p.y, p.z); },
         -250},
        {"chaingun", SFX_CHAINGUN, 500,
         [](CSoundSystem& s, Vec3 p) { s.PlayChaingunAt(p.x, p.y, p.z); }, -1230},
        {"half-loud explosion", SFX_MISSEXPL, 1000,
         [](CSoundSystem& s, Vec3 p) { s.PlayMissileExplosionAt(p.x, p.y, p.z, 0.5f); }, -2100},
        {"far scream", SFX_SCREAM, 2399,
         [](CSoundSystem& s, Vec3 p) { s.PlayScreamAt(p.x, p.y, p.z); }, -4800},
    };
    for (const Case& c : cases) {
        const Recording& full = Reference(c.id);
        Start();
        // An offset along one axis makes the distance exactly the number in the table, wherever
        // the craft stands.
        c.play(*sound_, Craft() + Vec3{0, 0, c.distance});
        // One voice was taken, and the count began at 0 again although Reference may have used the
        // ring just before.
        EXPECT_EQ(sound_->RingIndex(), 1) << c.what;
        ASSERT_TRUE(WaitSilent());
        EXPECT_EQ(Stop().deviations, Scaled(full.deviations, platform::ChannelVolume(c.volume)))
            << c.what;
    }
}

TEST_F(EffectOutput, AVoiceStartsJustInsideTheSilentDistanceAndNoneFromIt) {
    Start();
    // The ring index is the evidence here, since neither call can be heard: 4999 gives -9998 and
    // takes a voice, while 5000 would give -10000 and leaves the index at 1.
    sound_->PlayScreamAt(Craft().x + 4998, Craft().y, Craft().z);  // 4999 with the bias
    EXPECT_EQ(sound_->RingIndex(), 1);
    sound_->PlayScreamAt(Craft().x + 4999, Craft().y, Craft().z);  // 5000
    EXPECT_EQ(sound_->RingIndex(), 1);
    ASSERT_TRUE(WaitSilent());
    // At -9998 the voice that started is silent.
    EXPECT_TRUE(Stop().deviations.empty());
}

TEST_F(EffectOutput, TheNinthPlacedSoundCutsTheFirst) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "mixed.raw", 1);
    unsetenv("SDL_DISKAUDIODELAY");  // real time: the long effect outlasts the short one
    // Built directly, because Start would set the short buffer delay again and the long effects
    // could end before the checks.
    sound_ = std::make_unique<CSoundSystem>();
    for (int i = 0; i < kVoiceRingSize; ++i)
        sound_->PlayPooled(SFX_PLAYGAME, -2000);
    for (int i = 0; i < kVoiceRingSize; ++i)
        EXPECT_TRUE(sound_->Device()->Playing(CSoundSystem::RingChannel(i))) << i;
    // After a full round the index is back at 0, so the next sound takes the channel of the oldest
    // one.
    EXPECT_EQ(sound_->RingIndex(), 0);
    sound_->PlayPooled(SFX_CHANGWPN, -2000);
    EXPECT_EQ(sound_->RingIndex(), 1);
    // The wait has to outlast the short effect but not the long ones. Channel 0 is then idle only
    // if its long effect was replaced, while the other channels still play theirs.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(sound_->Device()->Playing(CSoundSystem::RingChannel(0)));
    for (int i = 1; i < kVoiceRingSize; ++i)
        EXPECT_TRUE(sound_->Device()->Playing(CSoundSystem::RingChannel(i))) << i;
}

TEST_F(EffectOutput, SwitchingOffAndOnReloadsEveryEffectAndRestartsTheTune) {
    WriteTuneFile();
    Start();
    EXPECT_TRUE(platform::MusicPlaying());
    sound_->ReleaseSound();
    EXPECT_FALSE(sound_->SoundOn());
    EXPECT_FALSE(platform::MusicPlaying());
    for (int32_t id = 0; id < kSoundEffectCount; ++id)
        EXPECT_FALSE(sound_->EffectLoaded(SoundEffectId(id)));
    sound_->PlayGameStart();  // off: nothing to play, nothing to break
    // The archive now lacks one effect: the set-up reads it anew.
    GameWorld world = MakeWorld();
    world.omittedWaves = {"lock"};
    ReplaceWorld(world);
    // The object outlived ReleaseSound, so this Start goes through InitSound rather than a new
    // constructor.
    Start();
    EXPECT_TRUE(sound_->SoundOn());
    EXPECT_TRUE(platform::MusicPlaying());
    for (int32_t id = 0; id < kSoundEffectCount; ++id)
        EXPECT_EQ(sound_->EffectLoaded(SoundEffectId(id)), id != SFX_LOCK) << szSoundEffects[id];
    // One missing effect raises two boxes, first from the archive lookup and then from the loader.
    // Comparing the whole list also shows that no other effect raised one.
    EXPECT_EQ(boxes_, (std::vector<std::string>{"lock.wav not found in WORLD.VLT!",
                                                "can't load sound effect  : lock"}));
}

TEST_F(SoundTest, WithoutADeviceTheSoundStaysOffWithoutABox) {
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    // Start is avoided here because it would select the disk driver again.
    sound_ = std::make_unique<CSoundSystem>();
    EXPECT_FALSE(sound_->SoundOn());
    // The global pointer is set even when the device fails, so callers can go through Sounds()
    // without checking whether there is sound. The destructor clears it again, as checked at the
    // end.
    EXPECT_EQ(TheSoundSystem, sound_.get());
    Sounds().PlayGameStart();
    sound_->PlayScreamAt(0, 0, 0);
    sound_->RestartMusic();
    EXPECT_TRUE(boxes_.empty());
    sound_.reset();
    EXPECT_EQ(TheSoundSystem, nullptr);
}

TEST_F(SoundTest, SetUpWithoutTheArchiveEndsTheProgram) {
    // This style runs the death test in a freshly started process instead of a bare fork, which
    // matters when the test program may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::remove("WORLD.VLT");
    // Start runs only in the child process, so sound_ stays empty in the parent. The pattern is a
    // regular expression matched against stderr, hence the escaped parentheses.
    EXPECT_EXIT(Start(), testing::ExitedWithCode(1),
                "Error reading data file \\(can not open stream\\)");
}

}  // namespace
