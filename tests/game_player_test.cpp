// The players: the state block on the wire and the rule by which one is taken, the single-player
// start, peers with their ships, the controls read from the keys, and the motion of the craft
// with its drag, turn damping, collision and camera.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/world_model.h"
#include "game/control_word.h"
#include "game/direct_player.h"
#include "game_player_fixture.h"

namespace {

using platform::Key;

float Speed(const PlayerState& s) {
    return std::sqrt(s.velocity[0] * s.velocity[0] + s.velocity[1] * s.velocity[1] +
                     s.velocity[2] * s.velocity[2]);
}

// Row 3 of the matrix holds the translation; rows 0 to 2 are the right, up and forward axes.
Vec3 Position(const PlayerState& s) {
    return MatrixRow(s.matrix, 3);
}

// The speed after one drag step of h seconds without input.
float Dragged(float s, float h) {
    // Drag grows with the square root of the speed. From 50 with h = 0.005 the loss is 0.15 x 7.07
    // = 1.06, leaving 48.94.
    s -= 30.0f * h * std::sqrt(s);
    // A very slow craft can be dragged below zero: 0.01 - 0.15 x 0.1 = -0.005. Anything under 0.01
    // becomes exact rest, so the next square root never sees a negative speed.
    return s < 0.01f ? 0.0f : std::min(s, 300.0f);
}

int InstanceCount(const WorldModel* world) {
    int n = 0;
    for (ObjectInstance* i = FirstInstance(world); i; i = i->next)
        ++n;
    return n;
}

// An encoded starting state in which only the stamp and position differ, so a test can tell from
// the position which block was taken.
PlayerStateBytes Block(uint32_t stamp, Vec3 position) {
    PlayerState s = InitialPlayerState();
    s.stamp = stamp;
    SetMatrixRow(s.matrix, 3, position);
    return EncodePlayerState(s);
}

// Fixes the 100-byte layout: stamp at 0, control at 4, the 16 matrix floats at 8, velocity at 72,
// spin at 84 and radius at 96. Peers exchange these bytes, so moving a field breaks the exchange.
TEST(PlayerStateTest, LittleEndianAtFixedOffsetsAndOnlyWholeFiniteBlocksDecode) {
    PlayerState s = InitialPlayerState();
    s.stamp = 0x01020304;
    s.control = -2;
    s.velocity[2] = 1.5f;
    s.spin[0] = -3.0f;
    const PlayerStateBytes bytes = EncodePlayerState(s);
    // Copying the bytes out avoids a misaligned or wrongly typed read.
    const auto f32 = [&](size_t offset) {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    // -2 is 0xFFFFFFFE, so the low byte FE comes first and FF last.
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[7], 0xFF);
    EXPECT_EQ(f32(8), 1.0f);      // right axis x
    EXPECT_EQ(f32(28), 1.0f);     // up axis y
    EXPECT_EQ(f32(60), -100.0f);  // position y
    EXPECT_EQ(f32(68), 1.0f);     // position w
    EXPECT_EQ(f32(80), 1.5f);     // velocity z
    EXPECT_EQ(f32(84), -3.0f);    // spin about the right axis
    EXPECT_EQ(f32(96), 15.0f);    // radius

    PlayerState back;
    ASSERT_TRUE(DecodePlayerState(bytes.data(), kPlayerStateSize, back));
    // Encoding the decoded state again compares all the fields at once, with no need for an
    // equality operator on the struct.
    EXPECT_EQ(EncodePlayerState(back), bytes);

    PlayerState untouched = InitialPlayerState();
    // One byte too few, one too many and a null pointer are each refused.
    EXPECT_FALSE(DecodePlayerState(bytes.data(), 99, untouched));
    EXPECT_FALSE(DecodePlayerState(bytes.data(), 101, untouched));
    EXPECT_FALSE(DecodePlayerState(nullptr, 100, untouched));
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // One offset from each group of floats: matrix, velocity, spin and radius. Each round
        // spoils a fresh copy, so exactly one bad value causes the refusal.
        for (const size_t offset : {8u, 72u, 84u, 96u}) {
            PlayerStateBytes spoilt = bytes;
            std::memcpy(spoilt.data() + offset, &bad, 4);
            EXPECT_FALSE(DecodePlayerState(spoilt.data(), kPlayerStateSize, untouched)) << offset;
        }
    }
    // A refused block must leave the caller's state as it was, even when the bad value is the very
    // last field. One check here covers all the failures above.
    EXPECT_EQ(EncodePlayerState(untouched), EncodePlayerState(InitialPlayerState()));
}

// A signed nibble holds -8 to 7, and the test uses both ends of that range.
TEST(ControlWordTest, FieldsAreSignedNibbles) {
    int32_t word = 0;
    word = SetControl(word, ControlField::Lateral, -4);
    word = SetControl(word, ControlField::Roll, 7);
    word = SetControl(word, ControlField::Yaw, -8);
    // Lateral -4 is nibble C in bits 0 to 3, yaw -8 is nibble 8 in bits 16 to 19, and roll 7 fills
    // bits 20 to 23.
    EXPECT_EQ(word, 0x78000C);
    EXPECT_EQ(GetControl(word, ControlField::Lateral), -4);
    EXPECT_EQ(GetControl(word, ControlField::Yaw), -8);
    EXPECT_EQ(GetControl(word, ControlField::Roll), 7);
    // Setting the neighbouring fields must not spill into one that was never set.
    EXPECT_EQ(GetControl(word, ControlField::Thrust), 0);
}

TEST_F(GamePlayerTest, SinglePlayerStartsWithTheLocalCraftAtItsStartingPlace) {
    CDirectPlayer* ego = document_->LocalPlayer();
    ASSERT_NE(ego, nullptr);
    EXPECT_EQ(ego->ShortName(), "ego");
    EXPECT_EQ(ego->LongName(), "single player mode");
    EXPECT_EQ(ego->Id(), CKelDoc::kFirstObjectId);
    EXPECT_TRUE(ego->IsLocal());
    EXPECT_TRUE(ego->IsAttached());
    // The local craft has no ship in the world, because the view looks out from it; the instance
    // count of 0 below depends on this.
    EXPECT_EQ(ego->ShipInstance(), nullptr);
    EXPECT_EQ(document_->Players().size(), 1u);
    EXPECT_EQ(document_->Players().at(ego->Id()), ego);
    EXPECT_EQ(EncodePlayerState(ego->State()), EncodePlayerState(InitialPlayerState()));
    EXPECT_EQ(ego->Hull()[2], 200.0f);
    EXPECT_EQ(ego->Shields()[3], 100.0f);
    EXPECT_FALSE(document_->IsNetworkGame());
    EXPECT_EQ(InstanceCount(document_->World()), 0);
}

// Sends good, repeated, old and damaged blocks to one peer. A block must be whole, finite and no
// older than the last accepted stamp, or the peer's state stays as it is.
TEST_F(GamePlayerTest, AStateBlockIsTakenOnlyWholeAndNeverOlderThanTheLastOne) {
    CDirectPlayer* peer = CDirectPlayer::AttachPlayerObject("peer", "", 77);
    document_->RegisterPlayer(peer);
    const auto at = [&] { return Position(peer->State()); };

    peer->ReceivePlayerState(Block(1000, {1, 2, 3}).data(), kPlayerStateSize);
    EXPECT_EQ(at().x, 1.0f);
    EXPECT_EQ(peer->LastAcceptedStamp(), 1000u);
    EXPECT_EQ(peer->ArrivalTime(), 100000u);
    EXPECT_EQ(document_->Latency().count, 0);  // the first block records no interval

    // The clock moves 40 ms while the stamps move 50. The mean of 50 below shows that intervals
    // are measured between the sender's stamps, not between arrivals.
    clock_.Advance(40);
    peer->ReceivePlayerState(Block(1050, {2, 2, 3}).data(), kPlayerStateSize);
    EXPECT_EQ(at().x, 2.0f);
    EXPECT_EQ(document_->Latency().count, 1);
    EXPECT_EQ(document_->Latency().mean, 50.0f);

    clock_.Advance(40);
    peer->ReceivePlayerState(Block(1050, {3, 2, 3}).data(), kPlayerStateSize);
    EXPECT_EQ(at().x, 3.0f);  // the same stamp is taken
    EXPECT_EQ(peer->ArrivalTime(), 100080u);

    clock_.Advance(40);
    peer->ReceivePlayerState(Block(1049, {4, 2, 3}).data(), kPlayerStateSize);
    EXPECT_EQ(at().x, 3.0f);
    EXPECT_EQ(peer->ArrivalTime(), 100080u);  // an older block changes nothing

    // Stamp 2000 is newer than the last accepted one, so only the wrong length or the NaN can be
    // the reason for refusing these three blocks.
    const PlayerStateBytes block = Block(2000, {5, 2, 3});
    std::vector<uint8_t> longer(block.begin(), block.end());
    longer.push_back(0);
    peer->ReceivePlayerState(block.data(), 99);
    peer->ReceivePlayerState(longer.data(), 101);
    PlayerStateBytes nan = block;
    const float bad = std::numeric_limits<float>::quiet_NaN();
    // Offset 56 is the position's x: 8 bytes before the matrix plus 12 floats of 4 bytes.
    std::memcpy(nan.data() + 56, &bad, 4);
    peer->ReceivePlayerState(nan.data(), kPlayerStateSize);
    EXPECT_EQ(at().x, 3.0f);
    EXPECT_EQ(peer->LastAcceptedStamp(), 1050u);
    // The short, the long and the NaN block are counted as dropped; the merely older block 1049 is
    // not.
    EXPECT_EQ(document_->DroppedPlayerStates(), 3u);
}

TEST_F(GamePlayerTest, LatencyStatisticsCountLateRecordsOnlyAfterTenThousand) {
    for (int i = 0; i < 10000; ++i)
        document_->RecordUpdateInterval(100);
    document_->RecordUpdateInterval(1000);  // with 10000 recorded: not yet counted
    EXPECT_EQ(document_->Latency().overTen, 0);
    // The late record still enters the mean: (10000 x 100 + 1000) / 10001 = 100.09.
    EXPECT_NEAR(document_->Latency().mean, 100.09f, 0.01f);
    document_->RecordUpdateInterval(300);
    document_->RecordUpdateInterval(450);
    const LatencyStats& s = document_->Latency();
    // Against a mean of about 100.1, 300 is over twice but not over four times, and 450 is over
    // both. Had the earlier 1000 been classed too, overTwice would be 3.
    EXPECT_EQ(s.count, 10003);
    EXPECT_EQ(s.overTwice, 2);
    EXPECT_EQ(s.overFour, 1);
    EXPECT_EQ(s.overTen, 0);
}

// Ships take models 0 and 1 alternately, so the third peer is back at model 0. A received block
// changes the peer's state, and MovePlayers then carries it into the ship's matrix.
TEST_F(GamePlayerTest, PeersGetTheShipModelsInTurnAndShowTheirLastState) {
    std::vector<CDirectPlayer*> peers;
    for (uint32_t id : {11u, 12u, 13u}) {
        peers.push_back(CDirectPlayer::AttachPlayerObject("p", "", id));
        document_->RegisterPlayer(peers.back());
        ASSERT_NE(peers.back()->ShipInstance(), nullptr);
        EXPECT_EQ(peers.back()->ShipInstance()->collisionRadius, 16.0f);
    }
    EXPECT_EQ(peers[0]->ShipInstance()->definition, document_->ShipModel(0));
    EXPECT_EQ(peers[1]->ShipInstance()->definition, document_->ShipModel(1));
    EXPECT_EQ(peers[2]->ShipInstance()->definition, document_->ShipModel(0));
    EXPECT_EQ(InstanceCount(document_->World()), 3);

    PlayerState s = InitialPlayerState();
    s.stamp = 5;
    SetMatrixRow(s.matrix, 3, {10, 20, 30});
    s.spin[1] = 50.0f;  // shown banked by 0.02 x 50 radians about its forward axis
    const PlayerStateBytes block = EncodePlayerState(s);
    peers[1]->ReceivePlayerState(block.data(), kPlayerStateSize);
    document_->MovePlayers();
    const float* m = peers[1]->ShipInstance()->matrix;
    EXPECT_EQ(MatrixRow(m, 3).x, 10.0f);
    EXPECT_EQ(MatrixRow(m, 3).z, 30.0f);
    // The bank is 0.02 x 50 = 1 radian, so the right axis has x and y of size cos 1 = 0.54 and sin
    // 1 = 0.84. Taking absolute values leaves the direction of the bank open.
    EXPECT_NEAR(std::fabs(m[0]), std::cos(1.0f), 1e-5f);
    EXPECT_NEAR(std::fabs(m[1]), std::sin(1.0f), 1e-5f);
    // A peer moves only with a new block.
    EXPECT_EQ(Position(peers[1]->State()).x, 10.0f);

    const int repaints = view_.repaints;
    // Deleting a peer directly must also take it out of the player table, remove its ship from the
    // world and force a repaint; otherwise the document would keep a dangling pointer.
    delete peers[1];
    EXPECT_EQ(document_->Players().count(12), 0u);
    EXPECT_EQ(InstanceCount(document_->World()), 2);
    EXPECT_GT(view_.repaints, repaints);
}

// The keys held and the six control fields and hand pose they must give. Poses form a 3 by 3 grid
// read row by row with 5 at rest: up takes 3 off, down adds 3, left takes 1 off and right adds 1,
// so Up with Left gives 5 - 3 - 1 = 1.
struct KeyCase {
    std::vector<Key> keys;
    int32_t lateral, vertical, thrust, pitch, yaw, roll;
    int32_t pose;
};

TEST_F(GamePlayerTest, KeysGiveTheControlWordAndTheHandPose) {
    // Opposite keys cancel for pitch, yaw, roll and sliding, but A with Z still thrusts forward.
    // Either Alt turns the arrows from steering into sliding, which leaves the hand at pose 5.
    const KeyCase cases[] = {
        {{}, 0, 0, 0, 0, 0, 0, 5},
        {{Key::A}, 0, 0, 4, 0, 0, 0, 5},
        {{Key::Home}, 0, 0, 4, 0, 0, 0, 5},
        {{Key::Z}, 0, 0, -4, 0, 0, 0, 5},
        {{Key::End}, 0, 0, -4, 0, 0, 0, 5},
        {{Key::A, Key::Z}, 0, 0, 4, 0, 0, 0, 5},
        {{Key::Up}, 0, 0, 0, 5, 0, 0, 2},
        {{Key::Down}, 0, 0, 0, -5, 0, 0, 8},
        {{Key::Left}, 0, 0, 0, 0, 5, 0, 4},
        {{Key::Right}, 0, 0, 0, 0, -5, 0, 6},
        {{Key::Up, Key::Left}, 0, 0, 0, 5, 5, 0, 1},
        {{Key::Down, Key::Right}, 0, 0, 0, -5, -5, 0, 9},
        {{Key::Up, Key::Down}, 0, 0, 0, 0, 0, 0, 5},
        {{Key::LeftAlt, Key::Left}, -4, 0, 0, 0, 0, 0, 5},
        {{Key::RightAlt, Key::Right}, 4, 0, 0, 0, 0, 0, 5},
        {{Key::LeftAlt, Key::Left, Key::Right}, 0, 0, 0, 0, 0, 0, 5},
        {{Key::LeftAlt, Key::Up}, 0, -4, 0, 0, 0, 0, 5},
        {{Key::LeftAlt, Key::Down, Key::A}, 0, 4, 4, 0, 0, 0, 5},
        {{Key::Q}, 0, 0, 0, 0, 0, -7, 5},
        {{Key::Delete}, 0, 0, 0, 0, 0, -7, 5},
        {{Key::W}, 0, 0, 0, 0, 0, 7, 5},
        {{Key::PageDown}, 0, 0, 0, 0, 0, 7, 5},
        {{Key::Q, Key::W}, 0, 0, 0, 0, 0, 0, 5},
    };
    CDirectPlayer* ego = document_->LocalPlayer();
    for (const KeyCase& c : cases) {
        // A new keyboard for each case keeps presses of the previous case from counting.
        keyboard_ = platform::Keyboard();
        for (const Key key : c.keys)
            keyboard_.KeyDown(key, false);
        // A key pressed and let go since the last look still counts once.
        if (!c.keys.empty()) keyboard_.KeyUp(c.keys.back());
        // No case expects pose 0, so a match below proves that ReadControls set the pose itself.
        document_->SetHandPose(0);
        // A live craft returns 1 even in the first case, where no key is held and the word stays
        // 0.
        EXPECT_EQ(ego->ReadControls(), 1);
        const int32_t w = ego->State().control;
        SCOPED_TRACE(::testing::Message() << "case with " << c.keys.size() << " keys, word " << w);
        EXPECT_EQ(GetControl(w, ControlField::Lateral), c.lateral);
        EXPECT_EQ(GetControl(w, ControlField::Vertical), c.vertical);
        EXPECT_EQ(GetControl(w, ControlField::Thrust), c.thrust);
        EXPECT_EQ(GetControl(w, ControlField::Pitch), c.pitch);
        EXPECT_EQ(GetControl(w, ControlField::Yaw), c.yaw);
        EXPECT_EQ(GetControl(w, ControlField::Roll), c.roll);
        // Six nibbles fill 24 bits. A negative field must not extend its sign into the top byte.
        EXPECT_EQ(uint32_t(w) >> 24, 0u);
        EXPECT_EQ(document_->HandPose(), c.pose);
    }
}

TEST_F(GamePlayerTest, TheTriggerFollowsCtrlAndAnInactiveViewKeepsTheLastControls) {
    CDirectPlayer* ego = document_->LocalPlayer();
    Hold({Key::A, Key::Up, Key::LeftCtrl});
    UpdateAfter(20);
    EXPECT_TRUE(document_->TriggerHeld());
    const int32_t steering = ego->State().control;
    EXPECT_EQ(GetControl(steering, ControlField::Thrust), 4);

    Release(Key::LeftCtrl);
    UpdateAfter(20);
    UpdateAfter(20);
    EXPECT_FALSE(document_->TriggerHeld());

    // Away from the game the craft flies on as it was last steered.
    view_.active = false;
    // With nothing held, reading the keys would clear the control word, so an unchanged word below
    // shows that the inactive view kept them from being read.
    Hold({});
    const float before = Position(ego->State()).z;
    UpdateAfter(50);
    EXPECT_EQ(ego->State().control, steering);
    // The kept word still holds the pitch of Key::Up, which alone would show pose 2; the hand
    // nevertheless returns to rest.
    EXPECT_EQ(document_->HandPose(), 5);
    EXPECT_GT(Position(ego->State()).z, before);
}

TEST_F(GamePlayerTest, ADeadCraftHasItsControlsClearedAndFalls) {
    CDirectPlayer* ego = document_->LocalPlayer();
    Hold({Key::A, Key::Q});
    UpdateAfter(20);
    ASSERT_NE(ego->State().control, 0);
    // One hull value below zero is enough to kill the craft, whatever the others hold.
    ego->Hull()[1] = -1.0f;
    UpdateAfter(20);
    EXPECT_TRUE(ego->IsDead());
    EXPECT_EQ(ego->State().control, 0);
    EXPECT_EQ(ego->ReadControls(), 0);  // nothing left to clear

    // Starting from rest leaves the fall as the only source of speed. A is held again to show that
    // thrust no longer acts.
    ego->State().velocity[0] = ego->State().velocity[1] = ego->State().velocity[2] = 0;
    Hold({Key::A});
    UpdateAfter(10);
    EXPECT_EQ(ego->State().control, 0);
    // Two steps of 5 ms: each adds 400 h downwards before the drag.
    const float h = 0.005f;
    // Positive y is down. The first step gives 2 - 0.15 x 1.414 = 1.788, and the second 3.788 -
    // 0.15 x 1.946 = 3.496.
    const float expected = Dragged(Dragged(400 * h, h) + 400 * h, h);
    EXPECT_NEAR(ego->State().velocity[1], expected, 1e-4f);
    EXPECT_GT(ego->State().velocity[1], 0.0f);
}

TEST_F(GamePlayerTest, UpdatesStepAtLeastFiveMillisecondsInSubStepsOfAtMostTen) {
    CDirectPlayer* ego = document_->LocalPlayer();
    Hold({Key::A});
    document_->UpdateLocalPlayer();  // the first update integrates 5 ms in one step
    // Thrust 4 at 160 per unit adds 3.2 in 5 ms, and drag takes off 0.15 x 1.789 = 0.268, leaving
    // 2.932.
    const float first = Dragged(0.005f * 160 * 4, 0.005f);
    EXPECT_NEAR(ego->State().velocity[2], first, 1e-5f);
    // The position moves by the speed after drag, so the order within a step matters.
    EXPECT_NEAR(Position(ego->State()).z, 0.005f * first, 1e-6f);
    EXPECT_EQ(ego->State().stamp, 100000u);

    const PlayerStateBytes before = EncodePlayerState(ego->State());
    UpdateAfter(4);
    // Below 5 ms nothing changes, not even the stamp. The 4 ms are not lost: they count towards
    // the 25 ms of the next update.
    EXPECT_EQ(EncodePlayerState(ego->State()), before);

    UpdateAfter(21);  // 25 ms since the last step: three steps of 8.33 ms
    float speed = first;
    // Each of the three steps adds 0.00833 x 640 = 5.33 before its drag. A single 25 ms step would
    // give a different speed, since drag depends on the speed at each step.
    for (int i = 0; i < 3; ++i)
        speed = Dragged(speed + 0.025f / 3 * 160 * 4, 0.025f / 3);
    EXPECT_NEAR(ego->State().velocity[2], speed, 1e-3f);
    EXPECT_EQ(ego->State().stamp, 100025u);
}

TEST_F(GamePlayerTest, DragBringsTheCraftToRestAndCapsItsSpeed) {
    CDirectPlayer* ego = document_->LocalPlayer();
    ego->State().velocity[0] = 1000.0f;
    UpdateAfter(5);
    // Drag alone would leave about 995, so it is the cap that brings the speed down to 300.
    EXPECT_NEAR(Speed(ego->State()), 300.0f, 1e-3f);

    ego->State().velocity[0] = 50.0f;
    float last = Speed(ego->State());
    int updates = 0;
    // The count of updates ends the loop even if the craft never comes to rest.
    while (Speed(ego->State()) > 0 && updates < 1000) {
        UpdateAfter(10);
        const float now = Speed(ego->State());
        EXPECT_LT(now, last);
        last = now;
        ++updates;
    }
    EXPECT_EQ(Speed(ego->State()), 0.0f);
    // s - 30 h sqrt(s) per 5 ms step from 50 reaches 0.01 in well under three seconds.
    EXPECT_LT(updates, 300);
    const Vec3 rest = Position(ego->State());
    UpdateAfter(100);
    // A live craft at rest stays put; only a dead one falls.
    EXPECT_EQ(Position(ego->State()).x, rest.x);
}

TEST_F(GamePlayerTest, TurningDecaysOnceTheControlIsReleased) {
    CDirectPlayer* ego = document_->LocalPlayer();
    // Uses up the first update, which integrates 5 ms however far the clock has moved, so that the
    // next one covers exactly the 10 ms given.
    UpdateAfter(5);
    ego->State().spin[0] = 4.0f;
    ego->State().spin[1] = 10.0f;
    ego->State().spin[2] = -30.0f;
    UpdateAfter(10);  // two steps of 5 ms
    const float h = 0.005f;
    // Spin 0 is damped by 0.85 - h per step and the other two by 0.9 - h, so 4 becomes 4 x 0.845 x
    // 0.845 = 2.856.
    EXPECT_NEAR(ego->State().spin[0], 4.0f * (0.85f - h) * (0.85f - h), 1e-5f);
    EXPECT_NEAR(ego->State().spin[1], 10.0f * (0.9f - h) * (0.9f - h), 1e-5f);
    // The limit acts after the damping: step one takes -30 to -26.85, which is held at -20, and
    // step two gives -20 x 0.895 = -17.9.
    EXPECT_NEAR(ego->State().spin[2], -20.0f * (0.9f - h), 1e-5f);  // held at 20 first

    // While the control pushes the way the craft turns, it keeps its speed and gains.
    Hold({Key::Left});
    // Key::Left gives yaw +5, the same sign as this spin, so the damping does not apply.
    ego->State().spin[1] = 1.0f;
    UpdateAfter(10);
    EXPECT_GT(ego->State().spin[1], 1.0f);
}

// The camera matrix must be the inverse of the craft's matrix, so their product is the identity.
// The craft flies first, so that its position is no longer the starting one.
TEST_F(GamePlayerTest, TheCameraLooksFromTheCraft) {
    CDirectPlayer* ego = document_->LocalPlayer();
    Hold({Key::A});
    UpdateAfter(30);
    float product[16];
    MatrixLoad(ego->State().matrix);
    MatrixMultiply(renderView_.CameraMatrix);
    MatrixStore(product);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << i;
}

TEST_F(GamePlayerTest, ACraftFlyingIntoAWallSlidesAlongItAndStopsInTheCorner) {
    CDirectPlayer* ego = document_->LocalPlayer();
    // The square root of one half keeps the turned axes at unit length, and the right and forward
    // rows stay perpendicular: r x r - r x r = 0.
    const float r = std::sqrt(0.5f);
    float* m = ego->State().matrix;
    SetMatrixRow(m, 0, {r, 0, -r});
    SetMatrixRow(m, 2, {r, 0, r});  // forward: toward the wall z = +400 at 45 degrees
    SetMatrixRow(m, 3, {0, 0, 300});
    Hold({Key::A});
    // The centre stays one radius off the wall: 400 - 15 = 385, with half a unit of tolerance.
    const float limit = kRoomHalf - ego->State().radius + 0.5f;
    bool slid = false;
    for (int i = 0; i < 700; ++i) {
        UpdateAfter(10);
        const Vec3 p = Position(ego->State());
        ASSERT_LE(p.z, limit) << "through the wall after " << i << " updates";
        ASSERT_LE(p.x, limit) << "through the side wall after " << i << " updates";
        // Flying straight from (0, 300), the craft would be at x = 80 when z reaches 380. Being
        // past x = 200 while still at the wall therefore means that it slid along it.
        if (p.z > kRoomHalf - 20.0f && p.x > 200.0f) slid = true;
    }
    EXPECT_TRUE(slid);
    const Vec3 corner = Position(ego->State());
    // After 7 seconds of thrust both coordinates must exceed 380: the craft is held in the corner
    // and has not bounced back or stuck at the first wall.
    EXPECT_GT(corner.x, kRoomHalf - 20.0f);
    EXPECT_GT(corner.z, kRoomHalf - 20.0f);
}

}  // namespace
