// The small flying enemy: patrols, waits or escorts, notices the craft within a wide view cone
// and hunts it with short gun bursts.
#pragma once

#include "enemies/flyer.h"

class CDrone : public CFlyer {
  public:
    static const Numbers kNumbers;

    // Without instance: on an edge of the path "ship".
    explicit CDrone(ObjectInstance* instance);

  protected:
    void FireOnLine() override;
    void Hurt() override;
};
