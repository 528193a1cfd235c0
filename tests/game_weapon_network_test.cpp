// The records of the missiles this program's player owns, as a second session receives them over
// loopback: the creation and the deletion, byte for byte, and nothing for the flight or a copy.
#include <vector>

#include "game/direct_player.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game_weapon_fixture.h"
#include "multiplayer/session_manager.h"

namespace {

using MissileNetworkTest = WeaponTest;

// Builds the record from the missile's state at the moment of the call, so it has to be called
// while the missile still exists. Only the time and the action come from the caller.
MissileDataBytes Expected(const CMissileObject& missile, uint32_t time, uint8_t action) {
    MissileDataMessage m;
    m.header = {missile.TypeId(), time, missile.ObjectId(), action};
    m.target = missile.Target();
    m.position = missile.Position();
    m.velocity = missile.Velocity();
    return EncodeMissileData(m);
}

TEST_F(MissileNetworkTest, APeerReceivesOnlyTheCreationAndTheDeletionOfTheOwnersMissiles) {
    ASSERT_NO_FATAL_FAILURE(MeetAsPilot());
    const uint32_t guest = guestPlayer_, pilot = pilot_;
    AddPeer(0x0BAD, {500, -100, 500});

    std::vector<MissileDataBytes> sent;
    clock_.Set(0x12345678);
    CMissileObject* missile =
        document_->CreateHMissile(0, PlayerTargetKey(0x0BAD), {0, -100, 0}, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    sent.push_back(Expected(*missile, 0x12345678, OBJECTDATA_CREATE));
    // A peer's copy says nothing, alive or gone.
    MissileDataMessage record;
    record.header = {ID_HMISSILE, 0, 0x4D000005, OBJECTDATA_CREATE};
    record.position = {0, -100, 100};
    record.velocity = {0, 0, 350};
    CMissileObject* copy = document_->CreateMissileCopy(guest, record);
    ASSERT_NE(copy, nullptr);
    // Five passes of 20 ms let the missile fly, which would bring out a record sent during flight.
    // They also make the deletion record differ from the creation record, its time being 100 ms
    // later.
    for (int i = 0; i < 5; ++i) {
        clock_.Advance(20);
        TheObjectManager->UpdateAll(20);
    }
    TheObjectManager->Remove(copy);
    // The expected deletion is taken before Remove, while position and velocity can still be read,
    // and with the clock unmoved, so that the times agree.
    sent.push_back(Expected(*missile, platform::SystemTime(), OBJECTDATA_DELETE));
    EXPECT_NE(sent[1], sent[0]);
    TheObjectManager->Remove(missile);

    std::vector<MissileDataBytes> received;
    // System messages are passed over. A record of the wrong size fails the test but is not
    // stored, so the copy into the fixed array stays within bounds. The wait ends once as many
    // records have come as were expected.
    const auto collect = [&](uint32_t from, const uint8_t* data, uint32_t size) {
        if (from == platform::kNetSystemSender) return false;
        EXPECT_EQ(from, pilot);
        EXPECT_EQ(size, kMissileDataSize);
        if (size == kMissileDataSize) {
            MissileDataBytes bytes;
            std::copy(data, data + size, bytes.begin());
            received.push_back(bytes);
        }
        return received.size() >= sent.size();
    };
    ASSERT_TRUE(AwaitMessage(collect));
    EXPECT_EQ(received, sent);
    // The wait above stops at the second record, so a further one, from the copy or the flight,
    // would only show up here.
    ExpectNothingMore();
}

TEST_F(MissileNetworkTest, OutsideANetworkGameNothingIsSent) {
    ASSERT_FALSE(document_->IsNetworkGame());
    // Without a session interface a send would fail loudly.
    ::testing::internal::CaptureStderr();
    CMissileObject* missile = document_->CreateMissile(0, {0, -100, 0}, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    TheObjectManager->Remove(missile);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
