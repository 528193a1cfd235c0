// The doors as the enemies' door pass drives them: every 2000 ms all doors are reset, those near a
// living enemy are opened and the rest close. The pass goes to the door manager while there is
// one, else to a sink that moves nothing; a listener installed here (by tests) hears every call
// in order instead.
#pragma once

class DoorPass {
  public:
    virtual ~DoorPass() = default;
    virtual void ResetDoors() {}
    virtual void OpenDoorsNear(float /*x*/, float /*y*/, float /*z*/, float /*radius*/) {}
    virtual void ApplyDoors() {}
};

// The listener, else the door manager, else the sink.
DoorPass& Doors();
// Installs a listener that outlives its installation; nullptr takes it out again.
void SetDoorPass(DoorPass* doors);
