// The creation records of the sprites this program's player owns, as a second session receives
// them over loopback; and a record the session refuses, shown in words.
#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include "game/direct_player.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game/sprite_object.h"
#include "game_object_fixture.h"
#include "multiplayer/session_manager.h"

namespace {

using ObjectNetworkTest = GameObjectTest;

TEST_F(ObjectNetworkTest, APeerReceivesTheCreationOfEverySpriteTheLocalPlayerOwns) {
    ASSERT_NO_FATAL_FAILURE(MeetAsPilot());
    const uint32_t pilot = pilot_;
    PlaceEye({0, -100, -500});
    clock_.Set(0x12345678);

    // The expected bytes of each object id.
    std::map<uint32_t, EffectDataBytes> sent;
    const auto make = [&](CSpriteObject* sprite) {
        TheObjectManager->Add(sprite);
        if (!sprite->IsActive() || !sprite->IsOwnedLocally()) return;
        EffectDataMessage m;
        m.header = {sprite->TypeId(), 0x12345678, sprite->ObjectId(), OBJECTDATA_CREATE};
        m.position = sprite->Position();
        sent[sprite->ObjectId()] = EncodeEffectData(m);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    make(new BulletMark(0, document_->NextObjectId(), 10, -100, 200));
    make(new HMissileExplosion(0, document_->NextObjectId(), 20, -100, 200));
    make(new SmallExplosion(0, document_->NextObjectId(), 30, -100, 200));
    make(new GunFireMark(0, document_->NextObjectId(), 40, -100, 200));
    make(new BloodMark(0, document_->NextObjectId(), 50, -100, 200));
    // A peer's copy and a sprite that could not be shown say nothing.
    make(new BulletMark(0x1234, document_->NextObjectId(), 60, -100, 200));
    make(new BulletMark(0, document_->NextObjectId(), nan, -100, 200));
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.begin()->second[0], uint8_t(ID_BULLETMARK));

    std::map<uint32_t, EffectDataBytes> received;
    const auto collect = [&](uint32_t from, const uint8_t* data, uint32_t size) {
        if (from == platform::kNetSystemSender) return false;
        EXPECT_EQ(from, pilot);
        EXPECT_EQ(size, kEffectDataSize);
        if (size == kEffectDataSize) {
            EffectDataBytes bytes;
            std::copy(data, data + size, bytes.begin());
            received[bytes[8] | bytes[9] << 8 | bytes[10] << 16 | uint32_t(bytes[11]) << 24] =
                bytes;
        }
        return received.size() >= sent.size();
    };
    ASSERT_TRUE(AwaitMessage(collect));
    EXPECT_EQ(received, sent);
    for (const auto& [id, bytes] : received) {
        EXPECT_EQ(bytes[13], 0);
        EXPECT_EQ(bytes[14], 0);
        EXPECT_EQ(bytes[15], 0);
    }
    // Nothing more arrives: no record for the others, none for a deletion.
    TheObjectManager->UpdateAll(5000);
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    ExpectNothingMore();
}

TEST_F(ObjectNetworkTest, ARefusedRecordIsShownAndTheSpriteLivesOn) {
    // A session interface that has not joined anything refuses every send.
    ASSERT_EQ(platform::NetSession::Create(Loopback(), config_, TheSessionManager.m_pDirectPlay),
              platform::DP_OK);
    ASSERT_TRUE(document_->IsNetworkGame());
    ::testing::internal::CaptureStderr();
    SmallExplosion sprite(0, 1, 0, -100, 300);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Kel (stop): Error reporting explosion creation:\n\n"), std::string::npos)
        << shown;
    EXPECT_TRUE(sprite.IsActive());
}

}  // namespace
