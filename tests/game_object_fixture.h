// The game fixture over a world with the sprites' frame sequences, with an eye the test places
// and the sounds the game asks for counted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/game_object.h"
#include "game/sound_events.h"
#include "game_network_fixture.h"

// A game object that lives for a given time and writes down what happens to it.
class ProbeObject : public CGameObject {
  public:
    ProbeObject(std::vector<std::string>& log, std::string name, uint32_t owner, uint32_t objectId,
                uint32_t lifetime);
    ~ProbeObject() override;
    int32_t Update(uint32_t elapsed) override;
    void GetPosition(float* x, float* y, float* z) const override;

    // Run during the update, before it answers.
    std::function<void()> duringUpdate;
    uint32_t lived = 0;

  private:
    std::vector<std::string>& log_;
    std::string name_;
    uint32_t lifetime_;
};

class GameObjectTest : public NetworkGameTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    GameWorld MakeWorld() const override;
    // The render view's camera at the point, looking along +z.
    void PlaceEye(Vec3 eye);

    // Outlives the document, whose end deletes the objects still held.
    std::vector<std::string> log_;

    class CountingSounds : public SoundEvents {
      public:
        void PlayPlayerDead() override { ++playerDead; }
        int playerDead = 0;
    } sounds_;
};
