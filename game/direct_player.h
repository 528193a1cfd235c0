// One player of the game: the craft this program flies, or a peer's craft shown as a ship model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/player_state.h"

struct ObjectInstance;

class CDirectPlayer {
  public:
    static constexpr float kInitialHull = 200.0f;
    static constexpr float kInitialShield = 100.0f;
    static constexpr uint32_t kPublishInterval = 1500;  // ms between timed publications
    static constexpr int32_t kMinUpdateStep = 5;        // ms; closer updates are skipped

    // The local player of a network game: creates its session player with the state as its
    // data. On failure the error has been shown and the player has id 0. Null when out of memory.
    static CDirectPlayer* CreatePlayerObject(std::string_view shortName, std::string_view longName);
    // A player whose session player exists already (a peer), or none at all (single player).
    static CDirectPlayer* AttachPlayerObject(std::string_view shortName, std::string_view longName,
                                             uint32_t id);
    // Ends the session player this program created, leaves the document's player map and
    // takes the ship out of the world.
    virtual ~CDirectPlayer();
    CDirectPlayer(const CDirectPlayer&) = delete;
    CDirectPlayer& operator=(const CDirectPlayer&) = delete;

    // Takes a received state block: only exactly 100 bytes of finite numbers (others are
    // counted by the document and dropped), and never one older than the last one taken.
    void ReceivePlayerState(const void* data, uint32_t size);
    // The keyboard into the ControlWord, the hand pose and the trigger. 1 for a live player;
    // for a dead one 1 when it cleared a control that was set, else 0.
    int32_t ReadControls();
    // A peer's craft: its ship placed from the last state. The local craft: controls, shields,
    // motion with collision, the camera, and the state published to the peers.
    void UpdatePlayer();

    // Damage arriving from a world point: the sector facing it loses shield, then it settles.
    void ApplyDamage(float x, float y, float z, float amount);
    // Shield deficits pass into the hull behind them and start the hit flash; a hull below
    // zero kills the player.
    void SettleDamage();
    // An explosion at the point: full strength inside the craft, falling off linearly to nothing
    // at a gap of twice the strength; it also pushes the local craft away.
    void ApplyBlastDamage(float x, float y, float z, float strength);
    // The same damage, without the push, in proportion to the time (full from 5000 ms on).
    void ApplyTimedDamage(float x, float y, float z, float strength, int32_t elapsed);
    // An enemy shot fired from the point: weaker beyond 200 units, nothing at or below 0.2.
    void ApplyRangedDamage(float x, float y, float z, float amount);
    // Fast enough in any direction or turn for the automatic low resolution.
    bool IsMovingFast() const;

    uint32_t Id() const { return id_; }
    const std::string& ShortName() const { return shortName_; }
    const std::string& LongName() const { return longName_; }
    const PlayerState& State() const { return state_; }
    PlayerState& State() { return state_; }
    bool IsLocal() const { return local_ != 0; }
    void SetLocal(bool local) { local_ = local; }
    bool IsAttached() const { return attached_ != 0; }
    bool IsDead() const { return dead_ != 0; }
    ObjectInstance* ShipInstance() const { return shipInstance_; }
    void SetShipInstance(ObjectInstance* instance) { shipInstance_ = instance; }
    std::array<float, 4>& Hull() { return hull_; }
    std::array<float, 4>& Shields() { return shields_; }
    uint32_t LastAcceptedStamp() const { return lastStamp_; }
    uint32_t ArrivalTime() const { return arrivalTime_; }
    float CameraBank() const { return cameraBank_; }

  private:
    CDirectPlayer() = default;
    void InitPlayerState(std::string_view shortName, std::string_view longName);
    void UpdateRemote();
    void UpdateLocal();
    // One motion sub-step of h seconds; the camera is placed on the last one.
    void MoveStep(float h, bool placeCamera);
    void Publish(uint32_t now, bool changed);
    // Kills a live player whose hull has failed.
    void DieIfHullFailed();

    uint32_t id_ = 0;
    std::string shortName_;
    std::string longName_;
    uint32_t lastUpdate_ = 0;  // 0: never updated
    uint32_t lastSend_ = 0;
    uint32_t lastStamp_ = 0;  // 0: no block taken yet
    uint32_t arrivalTime_ = 0;
    PlayerState state_;
    int32_t local_ = 0;
    int32_t attached_ = 0;  // the session player is not this program's to end
    int32_t dead_ = 0;
    float cameraBank_ = 0;
    ObjectInstance* shipInstance_ = nullptr;
    std::array<float, 4> hull_{};     // front, right, back, left
    std::array<float, 4> shields_{};  // the same sectors
};
