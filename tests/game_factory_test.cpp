// The document's factories when memory runs out: the box with the kind's text, nothing made and
// no object id taken. The program's allocations that may fail are the nothrow ones; this test
// program replaces them so that the next one can be made to fail.
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/matrix.h"
#include "game/direct_player.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game_weapon_fixture.h"
#include "platform/message_box.h"

namespace {

bool failNextAllocation = false;

}  // namespace

// Replacement allocation functions must be global, which is why the unnamed namespace is closed
// around this one. It serves the whole program, not just this test's own calls.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNextAllocation) {
        // Clears itself, so one allocation fails for each arming and the ones after it can
        // succeed.
        failNextAllocation = false;
        return nullptr;
    }
    try {
        // Goes through the ordinary new, so the ordinary delete can free the block. Its exception
        // is turned into null because one leaving a noexcept function would end the program.
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

class FactoryTest : public WeaponTest {
  protected:
    void SetUp() override {
        WeaponTest::SetUp();
        // The answer function records into this fixture, so TearDown has to take it away before
        // shown_ is gone.
        platform::SetHeadlessMessageAnswer([this](std::string_view text, platform::MessageButtons) {
            shown_.emplace_back(text);
            return platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override {
        platform::SetHeadlessMessageAnswer({});
        WeaponTest::TearDown();
    }
    std::vector<std::string> shown_;
};

TEST_F(FactoryTest, AFailedAllocationShowsItsTextMakesNothingAndTakesNoId) {
    CKelDoc& d = *document_;
    const float* launcher = craft_->State().matrix;
    const TargetKey key = PlayerTargetKey(craft_->Id());
    const Vec3 start{0, -100, 0}, ahead{0, 0, 350};
    struct Case {
        const char* kind;
        std::function<void()> make;
        // Null stands for the common wording, built below from the kind; BloodMark has its own and
        // gives it in full.
        const char* text;
    };
    const std::string more = ". Possibly not enough memory for that.";
    const Case cases[] = {
        {"BulletMark", [&] { d.CreateBulletMark(0, 0, -100, 300); }, nullptr},
        {"BloodMark", [&] { d.CreateBloodMark(0, 0, -100, 300); },
         "FATAL: Error creating new object (BloodMark). (possibly not enough memory)"},
        {"GunFireMark", [&] { d.CreateGunFireMark(0, 0, -100, 300); }, nullptr},
        {"HMissileExplosion", [&] { d.CreateHMissileExplosion(0, 0, -100, 300); }, nullptr},
        {"SmallExplosion", [&] { d.CreateSmallExplosion(0, 0, -100, 300); }, nullptr},
        {"Missile", [&] { d.CreateMissile(0, start, ahead); }, nullptr},
        {"HMissile", [&] { d.CreateHMissile(0, key, start, ahead); }, nullptr},
        {"HMissile", [&] { d.LaunchHMissile(0, key, launcher, true); }, nullptr},
        {"HMissile",
         [&] {
             MissileDataMessage record;
             record.header.objectId = 5;
             d.CreateMissileCopy(0x99, record);
         },
         nullptr},
        // The salvo's first missile fails; the other two are made.
        {"SeekMissile", [&] { d.FireSeekMissiles(0, launcher, true); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Asking for an id uses it up, so after a call that takes none the next is id + 1. The
        // salvo's second and third missiles take two, which makes it id + 3.
        const uint32_t id = d.NextObjectId();
        const size_t objects = TheObjectManager->Objects().size();
        sounds_.Take();
        failNextAllocation = true;
        c.make();
        // Switched off again in case the call made no nothrow allocation, or the failure would
        // fall on a later case.
        failNextAllocation = false;
        const std::string text =
            c.text ? c.text
                   : "FATAL: Error creating new object (" + std::string(c.kind) + ")" + more;
        EXPECT_EQ(shown_, std::vector<std::string>{text});
        shown_.clear();
        const bool salvo = std::string(c.kind) == "SeekMissile";
        EXPECT_EQ(TheObjectManager->Objects().size(), objects + (salvo ? 2 : 0));
        // The failed one took no id: the next id follows the ones the call did take.
        EXPECT_EQ(d.NextObjectId(), id + 1 + (salvo ? 2 : 0));
        EXPECT_TRUE(sounds_.Take().empty());
    }
}

TEST_F(FactoryTest, EachFactoryGivesTheNextIdToItsObject) {
    // The id asked for here is used up, so the first factory is expected to take the one after it.
    const uint32_t id = document_->NextObjectId() + 1;
    const CGameObject* mark = document_->CreateBloodMark(0, 0, -100, 300);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->ObjectId(), id);
    EXPECT_EQ(mark->TypeId(), ID_BLOODMARK);
    // The mark was made with owner 0 and carries the craft's id; the explosion below keeps the
    // 0x77 it was given.
    EXPECT_EQ(mark->Owner(), craft_->Id());
    const CGameObject* explosion = document_->CreateHMissileExplosion(0x77, 1, 2, 3);
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->ObjectId(), id + 1);
    EXPECT_EQ(explosion->Owner(), 0x77u);
    // The log covers both calls and holds one entry, so the blood mark made no sound.
    EXPECT_EQ(sounds_.Take(), std::vector<std::string>{"explosion 1.000000"});
    EXPECT_EQ(TheObjectManager->Objects().size(), 2u);
    EXPECT_TRUE(shown_.empty());
}

}  // namespace
