/*
 * Maps a kind to a newly allocated object of its class and hands the raw pointer to the caller.
 */
#include "enemies/enemy_maker.h"

#include <new>

#include "enemies/drone.h"
#include "enemies/man.h"
#include "enemies/ship.h"
#include "enemies/truck.h"
#include "enemies/turret.h"

CAlien* MakeEnemy(AlienKind kind, ObjectInstance* instance) {
    switch (kind) {
        case AlienKind::Turret:
            return new (std::nothrow) CTurret(instance);
        case AlienKind::Man:
            return new (std::nothrow) CMan(instance);
        case AlienKind::Truck:
            return new (std::nothrow) CTruck(instance);
        case AlienKind::Drone:
            return new (std::nothrow) CDrone(instance);
        case AlienKind::Ship:
            return new (std::nothrow) CShip(instance);
    }
    // Reached by a value without a case above, so null does not always mean that memory ran out.
    return nullptr;
}
