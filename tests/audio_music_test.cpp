// The tune through FluidSynth on the disk driver: it plays, ends with a notice, plays again when
// the notice is answered, and a stopped tune is not replayed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "audio_fixture.h"
#include "platform/music.h"

namespace {

class TuneTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        platform::SetMusicNotifier([this](int code) {
            std::lock_guard lock(mutex_);
            notices_.push_back(code);
            arrived_.notify_all();
        });
        WriteTuneFile();
    }
    void TearDown() override {
        SoundTest::TearDown();
        platform::SetMusicNotifier({});
    }
    // The next notice, or 0 when none comes within the limit.
    int NextNotice(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [this] { return taken_ < notices_.size(); })) return 0;
        return notices_[taken_++];
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<int> notices_;
    size_t taken_ = 0;
};

TEST_F(TuneTest, PlaysEndsAndPlaysAgainOnItsNotice) {
    Start();
    ASSERT_TRUE(platform::MusicPlaying());
    EXPECT_EQ(NextNotice(), platform::kMusicSuccessful);
    EXPECT_FALSE(platform::MusicPlaying());
    // What the main loop does with the notice.
    sound_->RestartMusic();
    EXPECT_EQ(NextNotice(), platform::kMusicSuccessful);
    const Recording twice = Stop();
    // Two seconds of the tune at 11025 stereo frames a second, give or take its release.
    EXPECT_GT(twice.deviations.size(), 2u * 11025u);
    EXPECT_GT(twice.Energy(), 0);
    // Stopped: a late answer replays nothing.
    sound_->RestartMusic();
    EXPECT_FALSE(platform::MusicPlaying());
    EXPECT_EQ(NextNotice(std::chrono::milliseconds(200)), 0);
}

TEST_F(TuneTest, AStopIsNoEndOfTheTune) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "mixed.raw", 1);
    unsetenv("SDL_DISKAUDIODELAY");  // real time: the tune still plays when it is stopped
    sound_ = std::make_unique<CSoundSystem>();
    ASSERT_TRUE(platform::MusicPlaying());
    sound_->ReleaseSound();
    EXPECT_EQ(NextNotice(), platform::kMusicAborted);
    EXPECT_EQ(NextNotice(std::chrono::milliseconds(200)), 0);
}

TEST_F(TuneTest, AMissingOrBrokenTuneLeavesTheGameWithoutMusicAndWithoutABox) {
    std::filesystem::remove("v.mid");
    Start();
    EXPECT_TRUE(sound_->SoundOn());
    EXPECT_FALSE(platform::MusicPlaying());
    Stop();
    std::ofstream("V.MID") << "not a tune";
    Start();
    EXPECT_FALSE(platform::MusicPlaying());
    Stop();
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
