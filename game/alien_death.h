// What a dying enemy leaves: one pass of the object manager at its place, named after its model
// so that the model's pieces can fall apart from there.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/object_definition.h"
#include "engine/vector.h"
#include "game/game_object.h"

class AlienDeath : public CGameObject {
  public:
    // The model's name up to its first "." with "-" after it ("truck.3ds" gives "truck-"); a
    // name longer than a definition's is cut to that length first.
    AlienDeath(uint32_t owner, uint32_t objectId, float x, float y, float z, const char* modelName,
               int32_t kind);

    // Finished at once: the next pass deletes it.
    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;

    std::string_view Prefix() const { return prefix_; }
    int32_t Kind() const { return kind_; }  // 0 a plain death, 1 a death by blast

  private:
    Vec3 position_;
    char prefix_[kDefinitionNameLength + 2];
    int32_t kind_;
};
