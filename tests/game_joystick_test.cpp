// Joystick 1 through SDL's virtual joystick: the normalised axes with their dead zone, the hat,
// the poll interval on the tick count, a joystick that goes away, and the craft steered by it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/matrix.h"
#include "game/control_word.h"
#include "game/direct_player.h"
#include "game/joystick.h"
#include "game/sound_events.h"
#include "game_player_fixture.h"
#include "platform/joystick.h"

namespace {

constexpr uint8_t kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8;

class JoystickTest : public GamePlayerTest {
  protected:
    // A joystick with these axes and hats, detected as a new game does.
    void Attach(int axes, int hats) {
        stick_ = std::make_unique<platform::VirtualJoystick>(axes, 4, hats);
        ASSERT_TRUE(stick_->Attached());
        JoystickInit();
    }
    void TearDown() override {
        stick_.reset();
        JoystickInit();
        GamePlayerTest::TearDown();
    }
    // A read after the poll interval, so that it sees what was set.
    JoystickReading ReadLater() {
        clock_.Advance(kJoystickPollInterval + 1);
        return JoystickRead();
    }
    std::unique_ptr<platform::VirtualJoystick> stick_;
};

TEST_F(JoystickTest, AxesReadWithADeadZoneAndClampedToOne) {
    Attach(4, 0);
    JoystickRead();
    // SDL's value + 32768 is the position in 0..65535: centre 32767, half range 32767, dead zone
    // 8191 either side.
    const std::pair<int16_t, float> cases[] = {
        {-8192, 0.0f},  // 24576
        {8190, 0.0f},   // 40958
        {0, 0.0f},
        {8191, 8192.0f / 32767.0f},    // 40959
        {-8193, -8192.0f / 32767.0f},  // 24575
        {-32768, -1.0f},
        {32767, 1.0f},  // 32768 / 32767, clamped
        {16384, 16385.0f / 32767.0f},
    };
    for (const auto& [value, expected] : cases) {
        for (int axis = 0; axis < 4; ++axis)
            stick_->SetAxis(axis, value);
        const JoystickReading r = ReadLater();
        EXPECT_FLOAT_EQ(r.x, expected) << value;
        EXPECT_FLOAT_EQ(r.y, expected) << value;
        EXPECT_FLOAT_EQ(r.z, expected) << value;
        EXPECT_FLOAT_EQ(r.r, expected) << value;
    }
}

TEST_F(JoystickTest, TheHatOverridesThrottleAndRudder) {
    Attach(4, 1);
    stick_->SetAxis(2, -32768);  // throttle pulled back
    stick_->SetAxis(3, 20000);
    const float rudder = (52768.0f - 32767.0f) / 32767.0f;
    struct Case {
        uint8_t hat;
        float z, r;
    };
    const Case cases[] = {
        {kHatUp, 1.0f, rudder},   {kHatDown, -1.0f, rudder},           {kHatLeft, -1.0f, -1.0f},
        {kHatRight, -1.0f, 1.0f}, {kHatUp | kHatRight, -1.0f, rudder}, {0, -1.0f, rudder},
    };
    for (const Case& c : cases) {
        stick_->SetHat(0, c.hat);
        const JoystickReading r = ReadLater();
        EXPECT_FLOAT_EQ(r.z, c.z) << int(c.hat);
        EXPECT_FLOAT_EQ(r.r, c.r) << int(c.hat);
    }
}

TEST_F(JoystickTest, WithoutZAndROnlyTheHatGivesThem) {
    Attach(2, 1);
    EXPECT_EQ(ReadLater().z, 0.0f);
    stick_->SetHat(0, kHatUp);
    EXPECT_EQ(ReadLater().z, 1.0f);
    stick_->SetHat(0, kHatLeft);
    const JoystickReading r = ReadLater();
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_EQ(r.r, -1.0f);
}

TEST_F(JoystickTest, PollsAtMostEveryHundredMilliseconds) {
    Attach(4, 1);
    stick_->SetAxis(0, 32767);
    stick_->SetButton(1, true);
    // The first read polls at once.
    JoystickReading r = JoystickRead();
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.buttons, 2u);
    stick_->SetAxis(0, -32768);
    stick_->SetButton(0, true);
    clock_.Advance(50);
    r = JoystickRead();
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.buttons, 2u);
    clock_.Advance(50);  // exactly 100 since the poll
    EXPECT_EQ(JoystickRead().x, 1.0f);
    clock_.Advance(1);
    r = JoystickRead();
    EXPECT_EQ(r.x, -1.0f);
    EXPECT_EQ(r.buttons, 3u);
}

TEST_F(JoystickTest, AFirstReadOfACentredStickIsCentred) {
    Attach(4, 1);
    const JoystickReading r = JoystickRead();
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_EQ(r.r, 0.0f);
    EXPECT_EQ(r.buttons, 0u);
}

TEST_F(JoystickTest, AJoystickThatWentAwayReadsZeroUntilTheNextNewGame) {
    Attach(4, 1);
    stick_->SetAxis(0, 32767);
    EXPECT_EQ(ReadLater().x, 1.0f);
    stick_->Detach();
    JoystickReading r = ReadLater();
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.buttons, 0u);
    // Back again: still absent until it is detected anew.
    platform::VirtualJoystick again(4, 4, 1);
    again.SetAxis(0, 32767);
    EXPECT_EQ(ReadLater().x, 0.0f);
    JoystickInit();
    EXPECT_EQ(ReadLater().x, 1.0f);
}

TEST_F(JoystickTest, NoJoystickReadsZero) {
    JoystickInit();
    const JoystickReading r = ReadLater();
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.buttons, 0u);
}

// Records the sounds the controls and the new game ask for.
class EngineSounds : public SoundEvents {
  public:
    void PlayMissFire(float level) override { levels.push_back(level); }
    void PlayGameStart() override { ++gameStarts; }
    std::vector<float> levels;
    int gameStarts = 0;
};

TEST_F(GamePlayerTest, TheControlsAskForTheEngineSoundByHowMuchIsControlled) {
    using platform::Key;
    EngineSounds sounds;
    SetSoundEvents(&sounds);
    struct Case {
        std::vector<Key> keys;
        std::vector<float> levels;
    };
    const Case cases[] = {
        {{}, {}},
        {{Key::A}, {0.5f}},                                        // 5 x 4 x 0.025
        {{Key::Alt, Key::Left}, {0.3f}},                           // 3 x 4 x 0.025
        {{Key::Q}, {0.04375f}},                                    // 0.25 x 7 x 0.025
        {{Key::Up, Key::Left}, {0.125f}},                          // (0.5 x 5 + 0.5 x 5) x 0.025
        {{Key::A, Key::Q, Key::Alt, Key::Up, Key::Left}, {1.0f}},  // 1.14, at most 1
    };
    for (const Case& c : cases) {
        keyboard_ = platform::Keyboard();
        for (const Key key : c.keys)
            keyboard_.KeyDown(key, false);
        sounds.levels.clear();
        document_->LocalPlayer()->ReadControls();
        ASSERT_EQ(sounds.levels.size(), c.levels.size()) << c.keys.size() << " keys";
        for (size_t i = 0; i < c.levels.size(); ++i)
            EXPECT_FLOAT_EQ(sounds.levels[i], c.levels[i]) << c.keys.size() << " keys";
    }
    SetSoundEvents(nullptr);
}

TEST_F(GamePlayerTest, ANewGameSoundsTheGameStart) {
    document_.reset();
    EngineSounds sounds;
    SetSoundEvents(&sounds);
    document_ = std::make_unique<CKelDoc>();
    EXPECT_EQ(sounds.gameStarts, 0);
    ASSERT_TRUE(document_->OnNewDocument());
    EXPECT_EQ(sounds.gameStarts, 1);
    SetSoundEvents(nullptr);
}

TEST_F(JoystickTest, TheStickSteersAndFiresTheCraft) {
    Attach(4, 1);
    EngineSounds sounds;
    SetSoundEvents(&sounds);
    stick_->SetAxis(0, -32768);  // left: yaw +5
    stick_->SetAxis(1, 16384);   // half back: pitch -2
    stick_->SetAxis(2, -32768);  // throttle forward: thrust +4
    stick_->SetButton(0, true);
    CDirectPlayer* ego = document_->LocalPlayer();
    const Vec3 start = MatrixRow(ego->State().matrix, 3);
    const Vec3 forward = MatrixRow(ego->State().matrix, 2);
    UpdateAfter(10);
    const int32_t w = ego->State().control;
    EXPECT_EQ(GetControl(w, ControlField::Yaw), 5);
    EXPECT_EQ(GetControl(w, ControlField::Pitch), -2);
    EXPECT_EQ(GetControl(w, ControlField::Thrust), 4);
    EXPECT_TRUE(document_->TriggerHeld());
    // Yaw left and pitch down: the hand pose of that corner.
    EXPECT_EQ(document_->HandPose(), 5 - 1 + 3);
    // (5 x 4 + 0.5 x 5 + 0.5 x 2) x 0.025, once for each reading of the controls.
    ASSERT_EQ(sounds.levels.size(), 2u);
    EXPECT_FLOAT_EQ(sounds.levels[0], 0.5875f);
    for (int i = 0; i < 50; ++i)
        UpdateAfter(10);
    const Vec3 moved = MatrixRow(ego->State().matrix, 3) - start;
    EXPECT_GT(Dot(moved, forward), 5.0f);
    // It turned away from where it looked.
    EXPECT_LT(Dot(MatrixRow(ego->State().matrix, 2), forward), 0.999f);
    stick_->SetButton(0, false);
    for (int i = 0; i < 3; ++i)
        stick_->SetAxis(i, 0);
    UpdateAfter(kJoystickPollInterval + 1);
    EXPECT_FALSE(document_->TriggerHeld());
    // The second button fires the selected weapons.
    document_->SelectedPrimary() = kPrimaryMissile;
    ASSERT_EQ(document_->LastFireTime(kPrimaryMissile), 0u);
    stick_->SetButton(1, true);
    UpdateAfter(kJoystickPollInterval + 1);
    const uint32_t fired = document_->LastFireTime(kPrimaryMissile);
    EXPECT_NE(fired, 0u);
    stick_->SetButton(1, false);
    clock_.Advance(1000);
    UpdateAfter(kJoystickPollInterval + 1);
    EXPECT_EQ(document_->LastFireTime(kPrimaryMissile), fired);
    SetSoundEvents(nullptr);
}

}  // namespace
