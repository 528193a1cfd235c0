/*
 * Turns each known word once, at start-up, into an integer, so that the enemy code compares hashes
 * instead of strings. The same function makes the constants and hashes a word read from the world,
 * which is why the two sides can be compared directly.
 */
#include "enemies/alien_keywords.h"

#include "engine/name_hash.h"

int32_t KeywordId(const char* word) {
    // A null word never reaches HashName.
    return word ? int32_t(HashName(word)) : -1;
}

// These constants are filled by calls that run before main, in this order. A static initialiser in
// another file must not read them, since it could still find 0.
const int32_t KEY_NAME = KeywordId("name");
const int32_t KEY_LATSPEED = KeywordId("latspeed");
const int32_t KEY_LATACCEL = KeywordId("lataccel");
const int32_t KEY_ROTSPEED = KeywordId("rotspeed");
const int32_t KEY_ROTACCEL = KeywordId("rotaccel");
const int32_t KEY_IQ = KeywordId("iq");
const int32_t KEY_HEALTH = KeywordId("health");
const int32_t KEY_BOUNCE = KeywordId("bounce");
const int32_t KEY_GRAVITY = KeywordId("gravity");
const int32_t KEY_MASS = KeywordId("mass");
const int32_t KEY_DAMAGE = KeywordId("damage");
const int32_t KEY_RELOAD = KeywordId("reload");
const int32_t KEY_BRAVE = KeywordId("brave");
const int32_t KEY_MISSION = KeywordId("mission");
const int32_t KEY_PROTECT = KeywordId("protect");
const int32_t KEY_DESTROY = KeywordId("destroy");
const int32_t KEY_CONSTRAIN = KeywordId("constrain");
const int32_t KEY_PATH = KeywordId("path");
const int32_t KEY_START = KeywordId("start");
const int32_t KEY_CONSTRAINRADIUS = KeywordId("constrainradius");
const int32_t KEY_FUNCTION = KeywordId("function");
const int32_t KEY_WAIT = KeywordId("wait");
const int32_t KEY_ESCORT = KeywordId("escort");
const int32_t KEY_PATROL = KeywordId("patrol");
const int32_t KEY_ESCORTOBJ = KeywordId("escortobj");
const int32_t KEY_OBJECT = KeywordId("object");
const int32_t KEY_TYPE = KeywordId("type");
const int32_t KEY_NONE = KeywordId("none");
const int32_t KEY_TURRET = KeywordId("turret");
const int32_t KEY_MAN = KeywordId("man");
const int32_t KEY_TRUCK = KeywordId("truck");
const int32_t KEY_SHIP = KeywordId("ship");
const int32_t KEY_DRONE = KeywordId("drone");
