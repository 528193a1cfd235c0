/*
 * Answers every query with 0, whatever the document or key.
 */
#include "game/target_lock.h"

uint32_t TargetLockStart(const CKelDoc&, TargetKey) {
    return 0;
}
