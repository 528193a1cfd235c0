#include "enemies/enemy_maker.h"

#include <new>

#include "enemies/turret.h"

CAlien* MakeEnemy(AlienKind kind, ObjectInstance* instance) {
    switch (kind) {
        case AlienKind::Turret:
            return new (std::nothrow) CTurret(instance);
        case AlienKind::Man:
        case AlienKind::Drone:
        case AlienKind::Truck:
        case AlienKind::Ship:
            break;
    }
    return nullptr;
}
