// The object manager's pass, removal, look-up and end; objects' owners; frame sequences from the
// textures; the object-data records byte for byte.
#include <array>
#include <memory>

#include "engine/texture.h"
#include "game/direct_player.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game_object_fixture.h"

namespace {

using Log = std::vector<std::string>;

// The manager owns what it is given and deletes an object once its Update answers 0. Here b has a
// lifetime of 100 and finishes in the first pass, while a, with 250, goes on to the document's
// frame steps.
TEST_F(GameObjectTest, APassUpdatesEveryObjectByTheElapsedTimeAndDeletesTheFinishedOnes) {
    Log& log = log_;
    auto* a = new ProbeObject(log, "a", 0, 1, 250);
    auto* b = new ProbeObject(log, "b", 0, 2, 100);
    TheObjectManager->Add(a);
    // A null is ignored, which is why the size below is 2 and not 3.
    TheObjectManager->Add(nullptr);
    TheObjectManager->Add(b);
    ASSERT_EQ(TheObjectManager->Objects().size(), 2u);
    TheObjectManager->UpdateAll(100);
    EXPECT_EQ(log, (Log{"a 100", "b 100", "b deleted"}));
    EXPECT_EQ(TheObjectManager->Objects(), (std::vector<CGameObject*>{a}));

    // The document's frame step: the clock's time since the last step, and none while paused.
    log.clear();
    // The clock is not advanced before this first step, yet the log expects 1 ms for it.
    document_->UpdateObjects();
    clock_.Advance(120);
    document_->UpdateObjects();
    document_->TogglePaused();
    clock_.Advance(5000);
    // This paused step updates nothing but still uses up the 5000 ms; otherwise the step after the
    // pause would log 5040 instead of 40.
    document_->UpdateObjects();
    document_->TogglePaused();
    clock_.Advance(40);
    document_->UpdateObjects();
    // With the 100 ms of the first pass, a has lived 101, 221 and then 261 ms, which passes its
    // 250 and deletes it in the last step.
    EXPECT_EQ(log, (Log{"a 1", "a 120", "a 40", "a deleted"}));
    EXPECT_TRUE(TheObjectManager->Objects().empty());
}

TEST_F(GameObjectTest, ObjectsMadeInAPassWaitForTheNextAndRemovedOnesAreNotUpdatedAgain) {
    Log& log = log_;
    auto* early = new ProbeObject(log, "early", 0, 1, 1000);
    auto* maker = new ProbeObject(log, "maker", 0, 2, 10);
    auto* victim = new ProbeObject(log, "victim", 0, 3, 1000);
    auto* late = new ProbeObject(log, "late", 0, 4, 1000);
    ProbeObject* made = nullptr;
    // The maker finishes in this pass after making an object and removing one not yet updated;
    // the last one removes one already updated.
    maker->duringUpdate = [&] {
        // Adding during a pass must neither upset the running loop nor give the new object a
        // partial first step.
        made = new ProbeObject(log, "made", 0, 5, 1000);
        TheObjectManager->Add(made);
        TheObjectManager->Remove(victim);
    };
    late->duringUpdate = [&] { TheObjectManager->Remove(early); };
    // The order of adding is the order of updating, and the expected log depends on it.
    for (CGameObject* o : std::initializer_list<CGameObject*>{early, maker, victim, late})
        TheObjectManager->Add(o);
    TheObjectManager->UpdateAll(10);
    // There is no "victim 10" because it was removed before its turn. Its deletion comes ahead of
    // the maker's, since Remove deletes at once, inside the maker's update, while the maker itself
    // goes only after its own update has answered.
    EXPECT_EQ(log, (Log{"early 10", "maker 10", "victim deleted", "maker deleted", "late 10",
                        "early deleted"}));
    EXPECT_EQ(TheObjectManager->Objects(), (std::vector<CGameObject*>{late, made}));
    log.clear();
    // The callback holds a pointer to early, which is already deleted, so it is cleared before the
    // next pass.
    late->duringUpdate = nullptr;
    TheObjectManager->UpdateAll(10);
    EXPECT_EQ(log, (Log{"late 10", "made 10"}));
}

// Owner and object id together form the key, and duplicates are allowed: first and second share
// both, while other differs only in its owner.
TEST_F(GameObjectTest, FindGivesTheEarlierOfTwoAndRemoveIgnoresWhatItDoesNotHold) {
    Log& log = log_;
    auto* first = new ProbeObject(log, "first", 7, 0x4D000001, 1000);
    auto* second = new ProbeObject(log, "second", 7, 0x4D000001, 1000);
    auto* other = new ProbeObject(log, "other", 8, 0x4D000001, 1000);
    TheObjectManager->Add(first);
    TheObjectManager->Add(second);
    TheObjectManager->Add(other);
    EXPECT_EQ(TheObjectManager->Find(7, 0x4D000001), first);
    EXPECT_EQ(TheObjectManager->Find(8, 0x4D000001), other);
    EXPECT_EQ(TheObjectManager->Find(7, 0x4D000002), nullptr);
    EXPECT_EQ(TheObjectManager->Find(9, 0x4D000001), nullptr);

    // This one lives on the stack and is not added, so a Remove that deleted it would be an error;
    // the log check below shows it was left alone.
    ProbeObject stranger(log, "stranger", 7, 1, 1000);
    TheObjectManager->Remove(&stranger);
    TheObjectManager->Remove(nullptr);
    EXPECT_EQ(TheObjectManager->Objects().size(), 3u);
    // Removing the earlier duplicate uncovers the later one for Find.
    TheObjectManager->Remove(first);
    EXPECT_EQ(TheObjectManager->Find(7, 0x4D000001), second);
    EXPECT_EQ(log, (Log{"first deleted"}));

    // The document's end deletes what is left in order, before the world goes.
    log.clear();
    document_.reset();
    EXPECT_EQ(TheObjectManager, nullptr);
    EXPECT_EQ(log, (Log{"second deleted", "other deleted"}));
}

// An owner of 0 is resolved once, in the constructor, and the result is stored. Whether an object
// is local is instead worked out at each call against the current local player. The probes here
// are locals that the manager does not hold.
TEST_F(GameObjectTest, OwnerZeroIsTheLocalPlayerOrWithoutOneMinusOneWhichCountsAsLocal) {
    Log& log = log_;
    const uint32_t local = document_->LocalPlayer()->Id();
    ProbeObject mine(log, "mine", 0, 1, 1);
    EXPECT_EQ(mine.Owner(), local);
    EXPECT_TRUE(mine.IsOwnedLocally());
    ProbeObject peers(log, "peers", 0x1234, 1, 1);
    EXPECT_FALSE(peers.IsOwnedLocally());

    document_->DeleteLocalPlayer();
    ProbeObject alone(log, "alone", 0, 1, 1);
    EXPECT_EQ(alone.Owner(), 0xFFFFFFFFu);
    EXPECT_TRUE(alone.IsOwnedLocally());
    // The object still carries the deleted player's id, while the local owner is now 0xFFFFFFFF,
    // so they no longer match.
    EXPECT_FALSE(mine.IsOwnedLocally());
}

// The names of the loaded frames, in order.
std::vector<std::string> Names(const Texture* const* frames, int32_t count) {
    std::vector<std::string> names;
    // A null frame is written as "(none)", so a gap left unfilled shows up as a failed comparison
    // rather than a crash.
    for (int32_t i = 0; i < count; ++i)
        names.push_back(frames[i] ? frames[i]->name : "(none)");
    return names;
}

class FrameSequenceTest : public GameObjectTest {
  protected:
    // Adds to the base world's textures instead of replacing them, because the "!exp_" case relies
    // on frames that are not listed here. "!two_5" stands before "!two_2" so that the result must
    // follow the numbers, not the loading order.
    GameWorld MakeWorld() const override {
        GameWorld world = GameObjectTest::MakeWorld();
        for (const char* name : {"!two_5", "!two_2", "!one_3", "!zer_0", "!zer_07", "!CAP_0",
                                 "!cap_20", "!cap_-1", "!cap_x", "!dup_1", "!dup_01"}) {
            world.extraTextures.push_back(name);
        }
        return world;
    }
};

// An empty slot takes the next higher frame. When no texture has number 0, the sequence starts at
// number 1: "!two_2" lands in slot 1 and "!two_5" in slot 4, giving five frames. "!zer_0" does
// exist, so "!zer_07" lands in slot 7 and there are eight.
TEST_F(FrameSequenceTest, FramesByNumberWithGapsFilledFromAbove) {
    struct Case {
        const char* prefix;
        size_t capacity;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"!two_", 31, {"!two_2", "!two_2", "!two_5", "!two_5", "!two_5"}},
        {"!one_", 31, {"!one_3", "!one_3", "!one_3"}},
        {"!zer_",
         31,
         {"!zer_0", "!zer_07", "!zer_07", "!zer_07", "!zer_07", "!zer_07", "!zer_07", "!zer_07"}},
        // Case is ignored; 20 and -1 do not fit 20 slots; no number is frame 0, the later one.
        {"!cap_", 20, {"!cap_x"}},
        {"!dup_", 31, {"!dup_01"}},
        {"!exp_",
         31,
         {"!exp_0", "!exp_1", "!exp_2", "!exp_3", "!exp_4", "!exp_5", "!exp_6", "!exp_7", "!exp_8",
          "!exp_9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // One slot more than the loader is given: it must stay untouched.
        std::array<Texture*, 32> frames{};
        Texture guard{};
        // Capacity 31 puts the guard in the last of the 32 slots, and capacity 20 puts it in slot
        // 20, just where "!cap_20" would be written if the limit were off by one.
        frames[c.capacity] = &guard;
        // If the loader left the count unset, Names would return an empty list for -1 and the
        // comparison would fail.
        int32_t count = -1;
        document_->LoadFrameSequence(c.prefix, std::span(frames.data(), c.capacity), count);
        EXPECT_EQ(Names(frames.data(), count), c.frames);
        EXPECT_EQ(frames[c.capacity], &guard);
        for (size_t i = size_t(count); i < c.capacity; ++i)
            EXPECT_EQ(frames[i], nullptr) << i;
    }
}

TEST_F(FrameSequenceTest, APrefixWithoutTexturesEndsTheProcess) {
    std::array<Texture*, 31> frames{};
    int32_t count = 0;
    // The call ends the process, so it runs in a child process whose exit code and error output
    // are checked. The pattern is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(
        document_->LoadFrameSequence("!nop_", frames, count), ::testing::ExitedWithCode(1),
        "Kel \\(stop\\): FATAL: Error loading frame sequence -- none frames found \\[OK\\]");
}

TEST(ObjectDataTest, RecordsByteForByte) {
    // Numbers are stored low byte first: 0x01020304 becomes 04 03 02 01, and the last four bytes
    // are the action, 1 for a creation.
    const std::array<uint8_t, 12> header{0x04, 0x03, 0x02, 0x01, 0x05, 0x00,
                                         0x00, 0x4D, 0x01, 0x00, 0x00, 0x00};
    // Three floats, also low byte first: 1.0 is 0x3F800000, -2.5 is 0xC0200000 and 100.0 is
    // 0x42C80000.
    const std::array<uint8_t, 12> position{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                           0x20, 0xC0, 0x00, 0x00, 0xC8, 0x42};
    for (const uint16_t kind :
         {ID_BULLETMARK, ID_HMEXPLOSION, ID_SMALLEXPLOSION, ID_GUNFIREMARK, ID_BLOODMARK}) {
        SCOPED_TRACE(kind);
        EffectDataMessage m;
        m.header = {kind, 0x01020304, 0x4D000005, OBJECTDATA_CREATE};
        m.position = {1.0f, -2.5f, 100.0f};
        const EffectDataBytes bytes = EncodeEffectData(m);
        EXPECT_EQ(bytes[0], uint8_t(kind));
        EXPECT_EQ(bytes[1], 0x4D);
        // This byte and the next are the same for each kind and come from no field set here.
        EXPECT_EQ(bytes[2], 0x11);
        EXPECT_EQ(bytes[3], 0x32);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin() + 4));
        EXPECT_TRUE(std::equal(position.begin(), position.end(), bytes.begin() + 16));
    }

    MissileDataMessage m;
    m.header = {ID_HMISSILE, 0x01020304, 0x4D000005, OBJECTDATA_DELETE};
    m.target = 0x1122334455667788ull;
    m.position = {1.0f, -2.5f, 100.0f};
    // The position's values in another order, so that swapping the two vectors or their components
    // would change the bytes.
    m.velocity = {100.0f, 1.0f, -2.5f};
    const MissileDataBytes bytes = EncodeMissileData(m);
    // The 8-byte target sits at offset 16, ahead of the position at 24 and the velocity at 36, for
    // 4 + 12 + 8 + 12 + 12 = 48 bytes in all.
    const std::array<uint8_t, 48> golden{0x02, 0x4D, 0x11, 0x32, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00,
                                         0x00, 0x4D, 0x03, 0x00, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55,
                                         0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                         0x20, 0xC0, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC8, 0x42,
                                         0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
    EXPECT_EQ(bytes, golden);
}

}  // namespace
