#include "enemies/enemy_maker.h"

#include <new>

#include "enemies/drone.h"
#include "enemies/ship.h"
#include "enemies/turret.h"

CAlien* MakeEnemy(AlienKind kind, ObjectInstance* instance) {
    switch (kind) {
        case AlienKind::Turret:
            return new (std::nothrow) CTurret(instance);
        case AlienKind::Drone:
            return new (std::nothrow) CDrone(instance);
        case AlienKind::Ship:
            return new (std::nothrow) CShip(instance);
        case AlienKind::Man:
        case AlienKind::Truck:
            break;
    }
    return nullptr;
}
