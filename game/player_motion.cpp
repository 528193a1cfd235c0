// The player's controls and its six-degree-of-freedom motion.
#include <algorithm>
#include <cmath>

#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/vector.h"
#include "game/control_word.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/joystick.h"
#include "game/projectile_kind.h"
#include "game/sound_events.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "render/render_view.h"

namespace {

using platform::Key;

constexpr int32_t kNeutralHandPose = 5;
// An update of dt ms is cut into dt / 10 + 1 equal steps, each shorter than this: 25 ms become 3
// steps of 8.33 ms.
constexpr int32_t kMaxSubStep = 10;  // ms
constexpr float kSlideAccel = 160.0f, kSlowSlideAccel = 40.0f;
constexpr float kTurnAccel = 2.8f, kSlowTurnAccel = 0.7f;
constexpr float kFallAccel = 400.0f;
constexpr float kMaxSpeed = 300.0f;
constexpr float kMaxSpin = 20.0f;
constexpr float kMaxCameraBank = 20.0f;
constexpr uint32_t kJoystickTrigger = 0x1;
constexpr uint32_t kJoystickFire = 0x2;

// A key as the controls see it: held now, or pressed since the last look.
bool Pressed(platform::Keyboard* keys, Key key) {
    if (!keys) return false;
    // One poll answers both questions, so a tap that began and ended between two looks still
    // counts.
    const platform::KeyPoll poll = keys->Poll(key);
    return poll.down || poll.pressedSinceAsked;
}

// Shift and Alt count only while held.
bool Held(platform::Keyboard* keys, Key key) {
    return keys && keys->Poll(key).down;
}

float Length(Vec3 v) {
    return std::sqrt(Dot(v, v));
}

// The matrix turned about the axis through the point by the angle, left as the current one.
void LoadTurnedAbout(const float* matrix, Vec3 axis, Vec3 through, float angle) {
    // The point goes to the origin, the turn is made there and the point goes back; without the
    // two moves the position would swing around the world's origin.
    MatrixLoad(matrix);
    MatrixTranslate(-through.x, -through.y, -through.z);
    MatrixRotateAxis(axis.x, axis.y, axis.z, angle);
    MatrixTranslate(through.x, through.y, through.z);
}

}  // namespace

// Builds the control word from keyboard and joystick and returns nonzero when the state is to be
// published. While the player lives that is every call; once dead, only the call that still found
// controls to clear.
int32_t CDirectPlayer::ReadControls() {
    CKelDoc* document = TheDocument;
    int32_t& word = state_.control;
    if (dead_) {
        constexpr int32_t kFields = 0xFFFFFF;
        const int32_t wasSet = (word & kFields) != 0;
        word &= ~kFields;
        if (document) document->SetHandPose(kNeutralHandPose);
        return wasSet;
    }
    if (!document || !document->IsGameViewActive()) {
        if (document) document->SetHandPose(kNeutralHandPose);
        return 1;
    }
    platform::Keyboard* keys = document->Keyboard();
    int32_t thrust = 0;
    if (Pressed(keys, Key::A) || Pressed(keys, Key::Home)) {
        thrust = 4;
    } else if (Pressed(keys, Key::Z) || Pressed(keys, Key::End)) {
        thrust = -4;
    }
    int32_t lateral = 0, vertical = 0, pitch = 0, yaw = 0;
    const bool left = Pressed(keys, Key::Left), right = Pressed(keys, Key::Right);
    const bool up = Pressed(keys, Key::Up), down = Pressed(keys, Key::Down);
    // Alt turns the arrows from steering into sliding, so one set of arrows never does both.
    // Opposite arrows held together cancel to 0.
    if (Held(keys, Key::Alt)) {
        lateral = (right ? 4 : 0) - (left ? 4 : 0);
        vertical = (down ? 4 : 0) - (up ? 4 : 0);
    } else {
        pitch = (up ? 5 : 0) - (down ? 5 : 0);
        yaw = (left ? 5 : 0) - (right ? 5 : 0);
    }
    // A single key's 10 is cut to 7 by the clamp below, while keys for both directions cancel to
    // 0.
    int32_t roll = (Pressed(keys, Key::Q) || Pressed(keys, Key::Delete) ? -10 : 0) +
                   (Pressed(keys, Key::W) || Pressed(keys, Key::PageDown) ? 10 : 0);
    const JoystickReading stick = JoystickRead();
    // The conversion drops the fraction, which leaves a dead zone around the centre: a reading of
    // 0.19 gives -0.95 and so 0. Stick and keys add up before the clamps, so 5 from the arrows and
    // 5 from the stick end as 7.
    pitch += int32_t(stick.y * -5.0f);
    yaw += int32_t(stick.x * -5.0f);
    thrust -= int32_t(stick.z * 4.0f);
    thrust = std::clamp(thrust, -4, 4);
    pitch = std::clamp(pitch, -7, 7);
    yaw = std::clamp(yaw, -7, 7);
    roll = std::clamp(roll, -7, 7);
    word = SetControl(word, ControlField::Lateral, lateral);
    word = SetControl(word, ControlField::Vertical, vertical);
    word = SetControl(word, ControlField::Thrust, thrust);
    word = SetControl(word, ControlField::Pitch, pitch);
    word = SetControl(word, ControlField::Yaw, yaw);
    word = SetControl(word, ControlField::Roll, roll);
    // Loudness follows effort, with thrust weighing most: full thrust alone gives 5 * 4 * 0.025 =
    // 0.5. Full thrust with both slides reaches 1.1, hence the cap at 1.
    const float level =
        (0.25f * float(std::abs(roll)) + 3.0f * float(std::abs(vertical) + std::abs(lateral)) +
         5.0f * float(std::abs(thrust)) + 0.5f * float(std::abs(yaw)) +
         0.5f * float(std::abs(pitch))) *
        0.025f;
    if (level > 0) Sounds().PlayMissFire(std::min(level, 1.0f));

    // The poses form a grid of three by three around 5: yaw moves by 1 and pitch by 3, so positive
    // yaw with positive pitch gives 5 - 1 - 3 = 1.
    int32_t pose = kNeutralHandPose;
    if (yaw > 0) pose -= 1;
    if (yaw < 0) pose += 1;
    if (pitch > 0) pose -= 3;
    if (pitch < 0) pose += 3;
    // The trigger is only set here; UpdateLocal releases it before the first reading of an update
    // unless Ctrl is pressed.
    if (Pressed(keys, Key::Ctrl) || (stick.buttons & kJoystickTrigger)) document->SetTrigger(true);
    if (stick.buttons & kJoystickFire) document->FireWeapons();
    document->SetHandPose(pose);
    return 1;
}

void CDirectPlayer::UpdatePlayer() {
    if (local_) {
        UpdateLocal();
    } else {
        UpdateRemote();
    }
}

// A peer's motion is not computed here: its ship is placed where the state says, leaned about the
// forward axis in proportion to the yaw spin. The lean goes into a copy, so the state's matrix
// stays as it was.
void CDirectPlayer::UpdateRemote() {
    if (!shipInstance_) return;
    const float* m = state_.matrix;
    float placed[16];
    MatrixPush();
    LoadTurnedAbout(m, MatrixRow(m, 2), MatrixRow(m, 3), 0.02f * state_.spin[1]);
    MatrixStore(placed);
    MatrixPop();
    SetInstanceMatrix(shipInstance_, placed, 0.0f);
}

// Runs one update of the local player: controls, shields, motion in short steps, then publishing.
// A call less than kMinUpdateStep after the last one does nothing more than the death check and
// leaves the time to add up.
void CDirectPlayer::UpdateLocal() {
    CKelDoc* document = TheDocument;
    DieIfHullFailed();
    const uint32_t now = platform::SystemTime();
    const bool first = lastUpdate_ == 0;
    // Zero means never updated; dating the last update back by the minimum lets the first call
    // through with a small, known dt.
    if (first) lastUpdate_ = now - kMinUpdateStep;
    const int32_t dt = int32_t(now - lastUpdate_);
    if (dt < kMinUpdateStep) return;
    lastUpdate_ = now;
    platform::Keyboard* keys = document ? document->Keyboard() : nullptr;
    if (document && !Pressed(keys, Key::Ctrl)) document->SetTrigger(false);
    if (document && !document->Paused()) {
        // Each sector regains 1 per second up to its initial value, so 50 ms add 0.05; a pause
        // stops this.
        for (float& shield : shields_)
            shield = std::min(shield + float(dt) * 0.001f, kInitialShield);
    }
    bool changed = ReadControls() != 0 || first;

    const int32_t steps = dt / kMaxSubStep + 1;
    const float h = float(dt) * 0.001f / float(steps);
    MatrixPush();
    for (int32_t i = 0; i < steps; ++i)
        MoveStep(h, i == steps - 1);
    MatrixPop();

    // Read again so that peers get the controls as they are after the motion. The call stands
    // first in the condition because it must run even when changed is already true.
    changed = ReadControls() != 0 || changed;
    Publish(now, changed);
}

// Advances the craft by h seconds: velocity from the controls and drag, then the turn, then the
// path checked against the world. The axes are read before the turn, so thrust and all three
// rotations use the attitude at the start of the step.
void CDirectPlayer::MoveStep(float h, bool placeCamera) {
    CKelDoc* document = TheDocument;
    platform::Keyboard* keys = document ? document->Keyboard() : nullptr;
    const bool slow = Held(keys, Key::Shift);
    const int32_t word = state_.control;
    const float lateral = float(GetControl(word, ControlField::Lateral));
    const float vertical = float(GetControl(word, ControlField::Vertical));
    const float thrust = float(GetControl(word, ControlField::Thrust));
    const float controls[3] = {float(GetControl(word, ControlField::Pitch)),
                               float(GetControl(word, ControlField::Yaw)),
                               float(GetControl(word, ControlField::Roll))};
    float* m = state_.matrix;
    const Vec3 right = MatrixRow(m, 0), up = MatrixRow(m, 1), forward = MatrixRow(m, 2);

    const float k = slow ? kSlowSlideAccel : kSlideAccel;
    Vec3 v{state_.velocity[0], state_.velocity[1], state_.velocity[2]};
    // Full thrust of 4 accelerates by 640 units/s², or by 160 with Shift held.
    v = v + (right * lateral + up * vertical + forward * thrust) * (h * k);
    if (dead_) v.y += kFallAccel * h;

    float speed = Length(v);
    if (speed > 0.001f) {
        // Drag grows with the root of the speed: at 100 units/s and h = 0.01 it takes 30 * 0.01 *
        // 10 = 3. Near rest it would take more than there is, so the result is cut to 0 before it
        // can reverse the motion.
        float slowed = speed - 0.3f * 100.0f * h * std::sqrt(speed);
        if (slowed < 0.01f) slowed = 0;
        if (slowed > kMaxSpeed) slowed = kMaxSpeed;
        v = v * (slowed / speed);
        speed = slowed;
    }
    const Vec3 p0 = MatrixRow(m, 3);
    Vec3 p1 = p0 + v * h;

    float turning[16];
    std::copy(m, m + 16, turning);
    // The axes turn without the position, which is written back from p1 once the path is settled.
    SetMatrixRow(turning, 3, {0, 0, 0});
    MatrixLoad(turning);
    // Controls bite harder the faster the craft flies: at 300 units/s the speed adds 0.045 to the
    // gain.
    const float g = h * (slow ? kSlowTurnAccel : kTurnAccel) + 0.00015f * speed;
    float* spin = state_.spin;
    for (int i = 0; i < 3; ++i) {
        spin[i] += g * controls[i];
        if (std::fabs(spin[i]) > kMaxSpin) {
            spin[i] = std::copysign(kMaxSpin, spin[i]);
        } else if (!(std::trunc(100.0f * spin[i]) * controls[i] > 0)) {
            spin[i] *= (std::fabs(spin[i]) < 5.0f ? 0.85f : 0.9f) - h;
        }
    }
    MatrixRotateAxis(right.x, right.y, right.z, 0.1f * h * spin[0]);
    MatrixRotateAxis(up.x, up.y, up.z, 0.1f * h * spin[1]);
    // A banked craft rolls back a little on every step.
    MatrixRotateAxis(forward.x, forward.y, forward.z, 0.1f * h * spin[2] + 0.1f * right.y);
    // Repeated small turns gather rounding errors; this keeps the axes perpendicular and of unit
    // length.
    MatrixOrthonormalize();

    if (WorldModel* world = document ? document->World() : nullptr) {
        CollisionYScale = 1.0f;
        // Marks the mover as no missile, so that flying into a damageable world object does not
        // set off its reaction.
        ProjectileKind = 0;
        const float radius = state_.radius;
        const Vec3 d = p1 - p0;
        const float dist = Length(d);
        Vec3 mid = (p0 + p1) * 0.5f;
        // Moves under half a radius go straight to the fine walk. A longer one takes it only when
        // the line test or one sphere spanning the whole path reports something; otherwise p1
        // stands as computed.
        const bool stepped = dist < radius * 0.5f ||
                             LineOfSight(world, p0.x, p0.y, p0.z, p1.x, p1.y, p1.z) != 0 ||
                             SlideCollide(world, mid.x, mid.y, mid.z, dist * 0.5f + 1.1f * radius);
        if (stepped) {
            // Each stride stays under half a radius, so the craft cannot jump past a thin wall:
            // with radius 15, a move of 20 takes int(20 / 7.5) + 1 = 3 strides. A move of zero
            // still gets one.
            const int32_t count = int32_t(dist / (radius * 0.5f)) + 1;
            const Vec3 step = d * (1.0f / float(count));
            Vec3 p = p0;
            bool touched = false;
            for (int32_t i = 0; i < count; ++i) {
                p = p + step;
                // The collision call comes first so that it runs on every stride, even after an
                // earlier touch.
                touched = SlideCollide(world, p.x, p.y, p.z, radius) != 0 || touched;
            }
            p1 = p;
            if (touched) v = v * (0.98f - 0.5f * h);
        }
    }
    state_.velocity[0] = v.x;
    state_.velocity[1] = v.y;
    state_.velocity[2] = v.z;
    MatrixStore(m);
    // Must follow the store, which overwrites the whole matrix with one whose position is zero.
    SetMatrixRow(m, 3, p1);

    RenderView* view = document ? document->ActiveRenderView() : nullptr;
    if (!placeCamera || !view) return;
    if (lateral != 0) {
        // Sliding builds up a camera bank against the slide; without it the bank decays by a fifth
        // or more each frame.
        cameraBank_ -= k * h * lateral;
    } else {
        cameraBank_ *= 0.8f - h;
    }
    cameraBank_ = std::clamp(cameraBank_, -kMaxCameraBank, kMaxCameraBank);
    LoadTurnedAbout(m, forward, p1, 0.02f * (0.1f * cameraBank_ + spin[1]));
    // The view needs the world as seen from the craft, the inverse of the craft's own placement.
    MatrixInvert();
    MatrixStore(view->CameraMatrix);
}

// Sends at once on a change, otherwise once per kPublishInterval. Only a due send moves lastSend_,
// so sends caused by changes do not put off the periodic one.
void CDirectPlayer::Publish(uint32_t now, bool changed) {
    const bool due = now - lastSend_ > kPublishInterval;
    if (!changed && !due) return;
    if (due) lastSend_ = now;
    state_.stamp = now;
    // A player the session refused has no id to publish under; its refusal was shown once.
    platform::NetSession* session = TheSessionManager.m_pDirectPlay.get();
    if (session && id_ != 0) {
        const PlayerStateBytes data = EncodePlayerState(state_);
        TheSessionManager.CheckResult("Error setting remote player data",
                                      session->SetPlayerData(id_, data.data(), kPlayerStateSize));
    }
}
