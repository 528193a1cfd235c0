// The one owner of every game object: objects in creation order, advanced once per frame and
// deleted as soon as their update reports them finished.
#pragma once

#include <cstdint>
#include <vector>

class CGameObject;

class CObjectManager {
  public:
    CObjectManager() = default;
    // Deletes every object still held, in creation order.
    virtual ~CObjectManager();
    CObjectManager(const CObjectManager&) = delete;
    CObjectManager& operator=(const CObjectManager&) = delete;

    // Takes the object over, last in the order; null is ignored.
    void Add(CGameObject* object);
    // Deletes a held object; nothing for null or an object it does not hold.
    void Remove(CGameObject* object);
    // Advances every object held when the pass begins, in order, and deletes the finished ones.
    // Objects made during the pass wait for the next one; an object removed during the pass is
    // not advanced after its removal.
    void UpdateAll(uint32_t elapsed);
    // The first object of the owner with the id, else null.
    CGameObject* Find(uint32_t owner, uint32_t objectId) const;
    const std::vector<CGameObject*>& Objects() const { return objects_; }
    // The fire waves alive, counted by their constructors and destructors.
    static int32_t LiveFireWaves() { return liveFireWaves_; }
    static void CountFireWave(int32_t change) { liveFireWaves_ += change; }

  private:
    std::vector<CGameObject*> objects_;
    // The objects of the running pass; kept between passes so that a pass allocates nothing.
    std::vector<CGameObject*> pass_;
    static inline int32_t liveFireWaves_ = 0;
};

// Made and deleted by the document; null outside its life.
extern CObjectManager* TheObjectManager;
