// The doors as the enemies' door pass drives them: every 2000 ms all doors are reset, those near a
// living enemy are opened and the rest close. Until the doors are built the pass goes to a sink
// that moves nothing; a listener installed here hears every call in order.
#pragma once

class DoorPass {
  public:
    virtual ~DoorPass() = default;
    virtual void ResetDoors() {}
    virtual void OpenDoorsNear(float /*x*/, float /*y*/, float /*z*/, float /*radius*/) {}
    virtual void ApplyDoors() {}
};

// The listener every call goes to; the sink while none is installed.
DoorPass& Doors();
// Installs a listener that outlives its installation; nullptr restores the sink.
void SetDoorPass(DoorPass* doors);
