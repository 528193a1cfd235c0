/*
 * Answers the game's alien queries from the list a test fills, turning each entry into a fresh
 * AlienBody. The returned pointers lead into found_ or bodies_, so a later lookup overwrites the
 * first and a new FirstLiveAlien invalidates the second.
 */
#include "fake_aliens.h"

#include <algorithm>

namespace {

AlienBody Body(const LiveAlien& alien) {
    AlienBody body;
    body.objectId = int32_t(alien.objectId);
    body.position = alien.position;
    body.dead = 0;
    return body;
}

}  // namespace

AlienBody* FakeAliens::FindAlienByTargetKey(uint32_t low, uint32_t high) {
    const auto found = std::find_if(aliens.begin(), aliens.end(),
                                    [&](const LiveAlien& a) { return a.objectId == low; });
    if (high != 0 || found == aliens.end()) return nullptr;
    found_ = Body(*found);
    return &found_;
}

AlienBody* FakeAliens::FirstLiveAlien() {
    bodies_.clear();
    for (const LiveAlien& alien : aliens)
        bodies_.push_back(Body(alien));
    return bodies_.empty() ? nullptr : bodies_.data();
}

AlienBody* FakeAliens::NextLiveAlien(AlienBody*& cursor) {
    AlienBody* alien = cursor;
    // The cursor turns null at the last body, which is still returned; the call after that returns
    // null and ends the walk.
    if (alien) cursor = alien + 1 == bodies_.data() + bodies_.size() ? nullptr : alien + 1;
    return alien;
}

int32_t FakeAliens::DamageAlienByInstance(ObjectInstance* instance, float amount) {
    hits.push_back({instance, amount});
    return 1;
}
