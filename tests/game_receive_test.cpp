// The receive loop of a hosting game: a second session over loopback plays the peer; records
// and system messages are also handed to the loop's handlers directly.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/palette.h"
#include "game/direct_player.h"
#include "game/missile_object.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game/sprite_object.h"
#include "game_object_fixture.h"
#include "multiplayer/session_manager.h"
#include "platform/message_box.h"
#include "platform/net_wire.h"

namespace {

// Counts by walking the world's linked list, so an empty world gives 0. The count covers every
// instance, not just craft, which is why most tests take a baseline first and compare against it.
int InstanceCount(const WorldModel* world) {
    int n = 0;
    for (const ObjectInstance* i = FirstInstance(world); i; i = i->next)
        ++n;
    return n;
}

// The encoder's fixed-size array is copied into a vector so that tests can cut the record short or
// pad it past its end before handing it over.
std::vector<uint8_t> Effect(uint16_t type, uint32_t id, uint8_t action, Vec3 p) {
    const EffectDataBytes b = EncodeEffectData({{type, 1, id, action}, p});
    return {b.begin(), b.end()};
}

// The type is always ID_HMISSILE; a record of the wrong kind is made by giving it the id of an
// object that is something else.
std::vector<uint8_t> Missile(uint32_t id, uint8_t action, Vec3 p, Vec3 v) {
    const MissileDataBytes b = EncodeMissileData({{ID_HMISSILE, 1, id, action}, 0, p, v});
    return {b.begin(), b.end()};
}

// Starts from the initial state and overwrites only the position, elements 12 to 14 of the matrix,
// and the stamp. The tests give a later state of the same player a higher stamp: 1 at creation, 2
// for a move. The encoded block is what the callers pass on as 100 bytes.
std::vector<uint8_t> StateAt(Vec3 p, uint32_t stamp) {
    PlayerState s = InitialPlayerState();
    s.matrix[12] = p.x;
    s.matrix[13] = p.y;
    s.matrix[14] = p.z;
    s.stamp = stamp;
    const PlayerStateBytes b = EncodePlayerState(s);
    return {b.begin(), b.end()};
}

// Tests reach the loop by two routes. Meet and Frames run a real session, where messages arrive
// some time later and have to be waited for; User and System call the handlers directly, so their
// effect can be checked on the next line. Message boxes are answered at once and their texts kept,
// so a test can also show that none appeared.
class ReceiveLoopTest : public GameObjectTest {
  protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        platform::SetHeadlessMessageAnswer([this](std::string_view text, platform::MessageButtons) {
            boxes_.emplace_back(text);
            return platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override {
        // The answer function holds this fixture's pointer and writes to boxes_, so it must be
        // taken out before the fixture is gone.
        platform::SetHeadlessMessageAnswer({});
        GameObjectTest::TearDown();
    }

    // The document hosts with a local player; the guest joins with one of its own.
    void Meet() {
        // A failed ASSERT inside a helper only leaves that helper. This wrapper makes the failure
        // end Meet too, and the tests wrap Meet for the same reason.
        ASSERT_NO_FATAL_FAILURE(HostAndJoin());
        ASSERT_TRUE(document_->CreateLocalPlayer("pilot", "the pilot"));
        // This block travels with the creation, so the guest's copy in the document starts at (1,
        // 2, 3) before any later state is sent.
        const std::vector<uint8_t> s = StateAt({1, 2, 3}, 1);
        ASSERT_EQ(guest_->CreatePlayer(guestId_, "guest", "the guest", s.data(), 100),
                  platform::DP_OK);
    }

    // Frame steps until the condition holds, at most five seconds.
    bool Frames(const std::function<bool()>& done) {
        // Each round receives first and then asks, so the condition sees what that step did, and
        // one step runs even if it held beforehand. The steady clock keeps the limit unaffected by
        // changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            document_->ReceiveMessages();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Uses find, since looking up with operator[] would add an empty player. It gives null for an
    // id not held and also finds the local player. The pointer is worthless once that player is
    // deleted, so tests ask again after steps that may end it.
    CDirectPlayer* Peer(uint32_t id) const {
        const auto it = document_->Players().find(id);
        return it == document_->Players().end() ? nullptr : it->second;
    }

    // The default sender 0x555 has no player in the document; it serves purely as the owner half
    // of the key under which copies are held. Passing another sender plays a different owner.
    void User(const std::vector<uint8_t>& m, uint32_t sender = 0x555) {
        document_->OnUserMessage(sender, 0, m.data(), uint32_t(m.size()));
    }

    // Goes through the encoder so that the handler has to decode the same bytes a session would
    // deliver.
    void System(const platform::NetSystemMessage& m) {
        const std::vector<uint8_t> bytes = platform::EncodeSystemMessage(m);
        document_->OnSystemMessage(bytes.data(), uint32_t(bytes.size()));
    }

    // Carries a full state block, which a creation needs to place the craft. A destruction is made
    // from the same message by changing the kind and clearing the data.
    static platform::NetSystemMessage Created(uint32_t id, const std::string& name) {
        platform::NetSystemMessage m;
        m.kind = platform::kNetSysCreatePlayer;
        m.playerType = platform::kNetPlayerTypePlayer;
        m.player = id;
        m.data = StateAt({5, 5, 5}, 1);
        m.shortName = name;
        return m;
    }

    std::vector<std::string> boxes_;
    uint32_t guestId_ = 0;
};

TEST_F(ReceiveLoopTest, WithoutASessionTheLoopReturnsAtOnce) {
    EXPECT_EQ(document_->ReceiveMessages(), 0u);
    // The one player is the local one, which the fixture sets up even without a session.
    EXPECT_EQ(document_->Players().size(), 1u);
}

TEST_F(ReceiveLoopTest, APeerAppearsFollowsItsStatesAndLeavesWithItsShip) {
    ASSERT_NO_FATAL_FAILURE(Meet());
    // Taken before the guest's creation has been received, so the guest's ship is the single
    // instance added later.
    const int before = InstanceCount(document_->World());
    ASSERT_TRUE(Frames([&] { return Peer(guestId_) != nullptr; }));
    CDirectPlayer* guest = Peer(guestId_);
    EXPECT_EQ(guest->ShortName(), "guest");
    EXPECT_EQ(guest->LongName(), "the guest");
    EXPECT_FALSE(guest->IsLocal());
    ASSERT_NE(guest->ShipInstance(), nullptr);
    EXPECT_EQ(InstanceCount(document_->World()), before + 1);
    // The 1 comes from the state Meet attached to the creation; no separate update has been sent
    // yet.
    EXPECT_EQ(guest->State().matrix[12], 1.0f);

    const std::vector<uint8_t> moved = StateAt({40, -50, 60}, 2);
    ASSERT_EQ(guest_->SetPlayerData(guestId_, moved.data(), 100), platform::DP_OK);
    // Dereferencing Peer without a null check is fine here because the guest is already held and
    // has not been told to leave.
    ASSERT_TRUE(Frames([&] { return Peer(guestId_)->State().matrix[12] == 40.0f; }));
    EXPECT_EQ(Peer(guestId_)->State().matrix[14], 60.0f);

    // Data under the local player's own id changes nothing.
    CDirectPlayer* local = document_->LocalPlayer();
    const float x = local->State().matrix[12];
    document_->OnPlayerDataChanged(local->Id(), moved.data(), 100);
    EXPECT_EQ(local->State().matrix[12], x);

    // Read before the guest leaves; the check below asks for a rise, not an exact number, since
    // other steps may repaint as well.
    const int repaints = view_.repaints;
    ASSERT_EQ(guest_->DestroyPlayer(guestId_), platform::DP_OK);
    ASSERT_TRUE(Frames([&] { return Peer(guestId_) == nullptr; }));
    EXPECT_EQ(InstanceCount(document_->World()), before);
    EXPECT_GT(view_.repaints, repaints);
    EXPECT_EQ(document_->Players().size(), 1u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReceiveLoopTest, DataForAnUnknownIdMakesThePlayerWithItsNamesFirst) {
    ASSERT_NO_FATAL_FAILURE(Meet());
    // The session announces the guest before its data; here the data comes first.
    const std::vector<uint8_t> s = StateAt({7, 8, 9}, 3);
    // Calling the handler before any receive step leaves the guest's creation message still
    // waiting, so the name can come only from asking the session.
    document_->OnPlayerDataChanged(guestId_, s.data(), 100);
    ASSERT_NE(Peer(guestId_), nullptr);
    EXPECT_EQ(Peer(guestId_)->ShortName(), "guest");
    EXPECT_EQ(Peer(guestId_)->State().matrix[13], 8.0f);
    EXPECT_NE(Peer(guestId_)->ShipInstance(), nullptr);

    // A player the session cannot name is still made, under the stand-in names.
    document_->OnPlayerDataChanged(0x7777, s.data(), 100);
    ASSERT_NE(Peer(0x7777), nullptr);
    EXPECT_EQ(Peer(0x7777)->ShortName(), "unknown");
    // Exactly one box: the guest's name was found without complaint, and only 0x7777 failed.
    ASSERT_EQ(boxes_.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the error text after it open.
    EXPECT_EQ(boxes_[0].rfind("Error query player name:\n\n", 0), 0u) << boxes_[0];
    // Id 0 never becomes a player, even with a valid state block.
    document_->OnPlayerDataChanged(0, s.data(), 100);
    EXPECT_EQ(document_->Players().count(0), 0u);
}

TEST_F(ReceiveLoopTest, ARepeatedCreationEndsTheEarlierPlayerWithItsShip) {
    const int before = InstanceCount(document_->World());
    System(Created(0x300, "first"));
    CDirectPlayer* first = Peer(0x300);
    ASSERT_NE(first, nullptr);
    System(Created(0x300, "second"));
    ASSERT_NE(Peer(0x300), nullptr);
    EXPECT_EQ(Peer(0x300)->ShortName(), "second");
    // One more than the baseline, not two: the first craft left the world with its player. The
    // pointer in first is stale from the second creation on and is not used again.
    EXPECT_EQ(InstanceCount(document_->World()), before + 1);
    EXPECT_EQ(document_->Received().repeatedCreates, 1u);
    EXPECT_EQ(document_->Players().size(), 2u);

    // Creation and destruction under the local player's own id are ignored.
    CDirectPlayer* local = document_->LocalPlayer();
    System(Created(local->Id(), "impostor"));
    // Only the id, kind and data matter for the destruction; the player type stays as Created set
    // it.
    platform::NetSystemMessage destroy = Created(local->Id(), "");
    destroy.kind = platform::kNetSysDestroyPlayer;
    destroy.data.clear();
    System(destroy);
    EXPECT_EQ(document_->LocalPlayer(), local);
    EXPECT_EQ(Peer(local->Id()), local);
    // Two: one for the creation and one for the destruction, both under the local id.
    EXPECT_EQ(document_->Received().ownId, 2u);

    destroy.player = 0x300;
    System(destroy);
    EXPECT_EQ(Peer(0x300), nullptr);
    EXPECT_EQ(InstanceCount(document_->World()), before);
    // Broken system messages are counted and dropped.
    const uint8_t broken[5] = {3, 0, 0, 0, 1};
    // Passed raw because System can only produce well-formed messages.
    document_->OnSystemMessage(broken, sizeof broken);
    EXPECT_EQ(document_->Received().badSystemMessages, 1u);
}

TEST_F(ReceiveLoopTest, RecordsMakeFindMoveAndEndTheOwnersCopies) {
    // An update for an object not held makes it.
    User(Effect(ID_BULLETMARK, 7, OBJECTDATA_UPDATE, {10, -100, 200}));
    // Copies are found by owner and object id together, here 0x555 and 7.
    CGameObject* copy = TheObjectManager->Find(0x555, 7);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->TypeId(), ID_BULLETMARK);
    EXPECT_FALSE(copy->IsOwnedLocally());
    // Found again by the owner's later records, and by nobody else's.
    User(Effect(ID_BULLETMARK, 7, OBJECTDATA_UPDATE, {11, -101, 202}));
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    // Read through the pointer from before the second record, so this also shows that the update
    // changed the same object and did not replace it.
    EXPECT_EQ(static_cast<CSpriteObject*>(copy)->Position().z, 202.0f);
    // Two deletes that find nothing: the right id from another owner, then an unknown id from the
    // right one. Unlike an update, a delete of an object not held does not make it.
    User(Effect(ID_BULLETMARK, 7, OBJECTDATA_DELETE, {}), 0x556);
    User(Effect(ID_BULLETMARK, 8, OBJECTDATA_DELETE, {}));
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    // A create always makes a new copy.
    User(Effect(ID_HMEXPLOSION, 7, OBJECTDATA_CREATE, {0, -100, 250}));
    EXPECT_EQ(TheObjectManager->Objects().size(), 2u);
    EXPECT_EQ(TheObjectManager->Objects()[1]->TypeId(), ID_HMEXPLOSION);
    // Of the two objects with id 7 the bullet mark goes, matching the type in the record, and the
    // explosion moves up to index 0.
    User(Effect(ID_BULLETMARK, 7, OBJECTDATA_DELETE, {}));
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    EXPECT_EQ(TheObjectManager->Objects()[0]->TypeId(), ID_HMEXPLOSION);
    // Unknown actions do nothing.
    User(Effect(ID_BULLETMARK, 9, 7, {0, -100, 250}));
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    // None of the records above counts as malformed, neither the deletes that found nothing nor
    // the unknown action.
    EXPECT_EQ(document_->Received().shortRecords + document_->Received().badNumbers +
                  document_->Received().wrongKind,
              0u);
}

// The pointer to member lets a table row name the counter it must raise; it is read as
// Received().*counter.
struct BadRecord {
    std::vector<uint8_t> message;
    uint64_t ReceiveCounters::*counter;
};

// Malformed records of a peer that already holds bullet mark 1.
std::vector<BadRecord> BadRecords() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One byte less than a full effect record, the closest length that must still be refused.
    std::vector<uint8_t> shortEffect = Effect(ID_BULLETMARK, 2, OBJECTDATA_CREATE, {});
    shortEffect.pop_back();
    std::vector<uint8_t> shortMissile = Missile(3, OBJECTDATA_CREATE, {}, {});
    shortMissile.resize(47);
    // Each of the eleven rows raises one counter by one. The explosion update with an infinite
    // coordinate also names object 1, a bullet mark, yet counts as a bad number: the numbers are
    // checked before the kind. The last row is well formed, but its type is not one the loop takes
    // as a message.
    return {
        {{0x01, 0x4D, 0x11}, &ReceiveCounters::shortRecords},
        {shortEffect, &ReceiveCounters::shortRecords},
        {shortMissile, &ReceiveCounters::shortRecords},
        {Effect(ID_BULLETMARK, 4, OBJECTDATA_CREATE, {nan, 0, 0}), &ReceiveCounters::badNumbers},
        {Effect(ID_HMEXPLOSION, 1, OBJECTDATA_UPDATE, {0, inf, 0}), &ReceiveCounters::badNumbers},
        {Missile(5, OBJECTDATA_CREATE, {0, 0, 0}, {0, 0, nan}), &ReceiveCounters::badNumbers},
        // Object 1 is a bullet mark: an explosion's or a missile's update or delete of it.
        {Effect(ID_HMEXPLOSION, 1, OBJECTDATA_UPDATE, {0, 0, 0}), &ReceiveCounters::wrongKind},
        {Effect(ID_HMEXPLOSION, 1, OBJECTDATA_DELETE, {}), &ReceiveCounters::wrongKind},
        {Missile(1, OBJECTDATA_UPDATE, {0, 0, 0}, {1, 0, 0}), &ReceiveCounters::wrongKind},
        {Missile(1, OBJECTDATA_DELETE, {}, {}), &ReceiveCounters::wrongKind},
        {Effect(ID_SMALLEXPLOSION, 6, OBJECTDATA_CREATE, {0, -100, 200}),
         &ReceiveCounters::unknownMessages},
    };
}

TEST_F(ReceiveLoopTest, BadRecordsAreCountedAndLeaveNoCopy) {
    User(Effect(ID_BULLETMARK, 1, OBJECTDATA_CREATE, {0, -100, 200}));
    ASSERT_EQ(TheObjectManager->Objects().size(), 1u);
    // A copy of the position, not a reference, so it still holds the old values after the table
    // has run.
    const Vec3 shown = static_cast<CSpriteObject*>(TheObjectManager->Objects()[0])->Position();
    const std::vector<BadRecord> table = BadRecords();
    for (const BadRecord& c : table) {
        // Read afresh for every row because several rows raise the same counter.
        const uint64_t before = document_->Received().*c.counter;
        User(c.message);
        // The row's address minus the start of the table gives its index for the failure text,
        // which is why the loop takes rows by reference.
        EXPECT_EQ(document_->Received().*c.counter, before + 1) << &c - table.data();
    }
    ASSERT_EQ(TheObjectManager->Objects().size(), 1u);
    EXPECT_EQ(TheObjectManager->Objects()[0]->TypeId(), ID_BULLETMARK);
    // The refused updates carried z = 0, so a z still at 200 shows that none of them was applied.
    EXPECT_EQ(static_cast<CSpriteObject*>(TheObjectManager->Objects()[0])->Position().z, shown.z);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReceiveLoopTest, MissileRecordsMakeMoveAndEndTheOwnersCopy) {
    User(Missile(9, OBJECTDATA_CREATE, {0, -100, 200}, {0, 0, 100}));
    // The cast gives null both when nothing is held under this key and when the copy is of another
    // class, so one check covers both.
    auto* copy = dynamic_cast<CMissileObject*>(TheObjectManager->Find(0x555, 9));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    EXPECT_EQ(copy->TypeId(), ID_HMISSILE);
    EXPECT_FALSE(copy->IsOwnedLocally());
    EXPECT_EQ(copy->Position().z, 200.0f);
    User(Missile(9, OBJECTDATA_UPDATE, {5, -100, 260}, {0, 0, 120}));
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    // Position and velocity are read through the first pointer: the update reached the existing
    // copy, and the count above shows no second one was made.
    EXPECT_EQ(copy->Position().z, 260.0f);
    EXPECT_EQ(copy->Velocity().z, 120.0f);
    // Another owner's delete leaves it; its owner's ends it.
    User(Missile(9, OBJECTDATA_DELETE, {}, {}), 0x556);
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    User(Missile(9, OBJECTDATA_DELETE, {}, {}));
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReceiveLoopTest, APeersBadRecordsOverTheSessionAreCountedAndTheGameGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Meet());
    // An ASSERT in here leaves only the lambda, so the test runs on after a failed send.
    // Guaranteed sending matters because the test waits for an exact number of refusals.
    const auto send = [&](const std::vector<uint8_t>& m) {
        ASSERT_EQ(
            guest_->Send(guestId_, 0, platform::kNetSendGuaranteed, m.data(), uint32_t(m.size())),
            platform::DP_OK);
    };
    send(Effect(ID_BULLETMARK, 1, OBJECTDATA_CREATE, {0, -100, 200}));
    // The bullet mark has to be held before the table goes out, since its rows of the wrong kind
    // refer to it.
    ASSERT_TRUE(Frames([&] { return TheObjectManager->Objects().size() == 1; }));
    const std::vector<BadRecord> table = BadRecords();
    for (const BadRecord& c : table)
        send(c.message);
    // Sums the four counters the table uses. Once the sum reaches the number of rows, the last
    // message has been handled and the state can be checked.
    const auto refused = [&] {
        const ReceiveCounters& r = document_->Received();
        return r.shortRecords + r.badNumbers + r.wrongKind + r.unknownMessages;
    };
    ASSERT_TRUE(Frames([&] { return refused() == table.size(); })) << refused();
    // No stray copy, player or ship; the guest's later record still arrives.
    EXPECT_EQ(TheObjectManager->Objects().size(), 1u);
    EXPECT_EQ(document_->Players().size(), 2u);
    // The single instance is the guest's craft; the copied bullet mark adds none to the world.
    EXPECT_EQ(InstanceCount(document_->World()), 1);
    send(Effect(ID_BULLETMARK, 1, OBJECTDATA_DELETE, {}));
    ASSERT_TRUE(Frames([&] { return TheObjectManager->Objects().empty(); }));
}

// The map orders ids by (id >> 4) % 17 and, within a bucket, by rising id. For 0x110, 0x110 >> 4
// is 17, so bucket 0; 0x100 gives 16 and stays 16. The ids here are therefore walked as 0x1,
// 0x110, 0x111, 0x4D000000, 0x2F0, 0xFFFFFFFE, 0x100, 0x210, which is not numeric order.
TEST(PlayerMapTest, PlayersAreWalkedBucketByBucket) {
    PlayerMap map;
    const uint32_t ids[] = {0x100, 0x110, 0x210, 0x4D000000, 0x111, 0x2F0, 0xFFFFFFFE, 0x1};
    // Null players are enough, since only the keys decide the order.
    for (uint32_t id : ids)
        map[id] = nullptr;
    uint32_t bucket = 0, last = 0;
    bool first = true;
    for (const auto& [id, player] : map) {
        const uint32_t b = (id >> 4) % 17;
        EXPECT_GE(b, bucket) << std::hex << id;
        // The first id has no predecessor, and last still holds its starting 0, so the comparison
        // begins with the second.
        if (!first && b == bucket) {
            EXPECT_GT(id, last);
        }
        bucket = b;
        last = id;
        first = false;
    }
    // Guards against a walk that passes because ids were lost on insertion.
    EXPECT_EQ(map.size(), std::size(ids));
}

TEST_F(ReceiveLoopTest, TheGuestsRecordsArriveAndALargeMessageGrowsTheBuffer) {
    ASSERT_NO_FATAL_FAILURE(Meet());
    ASSERT_TRUE(Frames([&] { return Peer(guestId_) != nullptr; }));
    EXPECT_EQ(document_->ReceiveBufferSize(), 1024u);
    std::vector<uint8_t> large = Effect(ID_BULLETMARK, 21, OBJECTDATA_CREATE, {0, -100, 200});
    // The record itself stays intact at the front; the padding after it only makes the message
    // larger than the 1024-byte buffer.
    large.resize(2000, 0xAB);
    ASSERT_EQ(guest_->Send(guestId_, 0, platform::kNetSendGuaranteed, large.data(), 2000),
              platform::DP_OK);
    const std::vector<uint8_t> blast = Effect(ID_HMEXPLOSION, 22, OBJECTDATA_CREATE, {0, -90, 200});
    ASSERT_EQ(guest_->Send(guestId_, 0, platform::kNetSendGuaranteed, blast.data(), 28),
              platform::DP_OK);
    ASSERT_TRUE(Frames([&] { return TheObjectManager->Objects().size() == 2; }));
    // The buffer grows to exactly the size needed, and the message that did not fit is still
    // delivered, as is the one behind it.
    EXPECT_EQ(document_->ReceiveBufferSize(), 2000u);
    EXPECT_NE(TheObjectManager->Find(guestId_, 21), nullptr);
    EXPECT_NE(TheObjectManager->Find(guestId_, 22), nullptr);
}

// The explosion's sound comes while the step runs: the peer floods the queue right then.
TEST_F(ReceiveLoopTest, AFloodingPeerDoesNotHoldTheFrame) {
    ASSERT_NO_FATAL_FAILURE(Meet());
    // Waits until the guest is known, so that its creation is no longer in the queue when messages
    // are counted below.
    ASSERT_TRUE(Frames([&] { return Peer(guestId_) != nullptr; }));
    platform::NetSession& session = *TheSessionManager.m_pDirectPlay;
    const uint8_t noise[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto send = [&](const uint8_t* m, uint32_t size) {
        ASSERT_EQ(guest_->Send(guestId_, 0, platform::kNetSendGuaranteed, m, size),
                  platform::DP_OK);
    };
    // Waits by looking at the queue's length and never receives, because a receive step would take
    // away the messages being counted.
    const auto queued = [&](uint32_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (session.Queued() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return session.Queued() >= n;
    };
    const std::vector<uint8_t> blast = Effect(ID_HMEXPLOSION, 5, OBJECTDATA_CREATE, {0, -100, 200});
    // The blast goes first so that its sound is played while the nine others are still waiting.
    send(blast.data(), 28);
    for (int i = 0; i < 9; ++i)
        send(noise, 8);
    // All ten must be queued before the step begins, or the number it takes would depend on
    // timing.
    ASSERT_TRUE(queued(10));

    class Flood : public SoundEvents {
      public:
        explicit Flood(std::function<void()> f) : flood_(std::move(f)) {}
        void PlayMissileExplosionAt(float, float, float, float) override { flood_(); }

      private:
        std::function<void()> flood_;
    } flood([&] {
        // Runs inside the receive step, on its thread. The blast has been taken by then, so 9
        // messages remain and 9 + 50 = 59 must be queued; waiting for them makes sure the flood is
        // really there while the step goes on.
        for (int i = 0; i < 50; ++i)
            send(noise, 8);
        EXPECT_TRUE(queued(9 + 50));
    });
    SetSoundEvents(&flood);
    const uint32_t taken = document_->ReceiveMessages();
    // Put back before the next step, and before flood goes out of scope while still registered.
    SetSoundEvents(&sounds_);
    // The step takes no more than was waiting when it began, 1 + 9, whatever arrives meanwhile.
    // The 50 late ones are kept for the next step.
    EXPECT_EQ(taken, 10u);
    EXPECT_EQ(session.Queued(), 50u);
    EXPECT_EQ(document_->ReceiveMessages(), 50u);
}

// The document joins a session that does not migrate; its host's end reaches the game.
TEST_F(ReceiveLoopTest, ALostSessionShowsConnectionLost) {
    using platform::NetSession;
    // A random application id keeps the search below from finding sessions of other runs on the
    // same machine, so exactly one is expected.
    std::random_device device;
    for (auto& b : application_.bytes)
        b = uint8_t(device());
    // The roles are the reverse of Meet: guest_ hosts, and the game's own session, created next,
    // joins it.
    ASSERT_EQ(NetSession::Create(Loopback(), config_, guest_), platform::DP_OK);
    platform::NetSessionDesc desc;
    desc.maxPlayers = 4;
    desc.application = application_;
    desc.name = "Fixed";
    ASSERT_EQ(guest_->Open(desc, platform::NetOpenMode::kCreate), platform::DP_OK);
    ASSERT_EQ(NetSession::Create(Loopback(), config_, TheSessionManager.m_pDirectPlay),
              platform::DP_OK);
    std::vector<platform::NetSessionDesc> sessions;
    ASSERT_EQ(TheSessionManager.m_pDirectPlay->EnumSessions(application_, 0, sessions),
              platform::DP_OK);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(TheSessionManager.m_pDirectPlay->Open(sessions[0], platform::NetOpenMode::kJoin),
              platform::DP_OK);
    ASSERT_TRUE(document_->CreateLocalPlayer("pilot", ""));
    guest_->Close();
    ASSERT_TRUE(Frames([&] { return !boxes_.empty(); }));
    // Comparing the whole list also shows that the loss was reported once and nothing else was.
    EXPECT_EQ(boxes_, std::vector<std::string>{"Connection lost"});
    // The game goes on: frames still run, and the session answers sends as before.
    document_->ReceiveMessages();
    EXPECT_NE(document_->LocalPlayer(), nullptr);
}

}  // namespace

namespace {

// The guest's craft ahead of the local one is a target; when the guest leaves, the frame's
// receive step deletes its player and the next update drops the entry by its key alone.
TEST_F(ReceiveLoopTest, APeersCraftIsATargetUntilItsPlayerLeaves) {
    ASSERT_NO_FATAL_FAILURE(Meet());
    // One byte per pixel, all zero, so pixels of the marker's colour found later were drawn by the
    // target update. The render view only points into this buffer.
    std::vector<uint8_t> frame(320 * 240, 0);
    renderView_.width = 320;
    renderView_.height = 240;
    renderView_.zoom = 1.0f;
    renderView_.projectionScale = 192.0f;
    renderView_.frameBuffer = frame.data();
    renderView_.firstRow = frame.data();
    renderView_.rowStride = 320;
    const Vec3 eye{0, 0, 0};
    // Local craft and eye share the origin, so the guest's craft at z = 200 lies straight ahead,
    // 200 away.
    SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, eye);
    PlaceEye(eye);
    const std::vector<uint8_t> ahead = StateAt({0, 0, 200}, 2);
    ASSERT_EQ(guest_->SetPlayerData(guestId_, ahead.data(), 100), platform::DP_OK);
    // The guest may not have appeared yet at this point, so its pointer is tested before its state
    // is read.
    ASSERT_TRUE(Frames([&] { return Peer(guestId_) && Peer(guestId_)->State().matrix[14] == 200; }));
    document_->SelectedPrimary() = kPrimaryHMissile;
    document_->UpdateTargets();
    EXPECT_EQ(document_->CurrentTarget(), PlayerTargetKey(guestId_));
    EXPECT_GT(std::count(frame.begin(), frame.end(), uint8_t(MatchColour(64, 255, 64))), 0);

    ASSERT_EQ(guest_->DestroyPlayer(guestId_), platform::DP_OK);
    ASSERT_TRUE(Frames([&] { return Peer(guestId_) == nullptr; }));
    document_->UpdateTargets();
    // Receiving alone removed the player; the list is checked after the update, which drops the
    // entry. A current target of 0 stands for none.
    EXPECT_TRUE(document_->Targets().Empty());
    EXPECT_EQ(document_->CurrentTarget(), 0u);
}

}  // namespace
