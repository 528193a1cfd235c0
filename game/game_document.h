// The game document: the state of the running game for the whole life of the program.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game_type.h"
#include "game/player_map.h"
#include "game/receive_counters.h"
#include "engine/vector.h"
#include "game/target_key.h"
#include "game/world_behaviours.h"
#include "game/target_map.h"
#include "multiplayer/session_document.h"
#include "platform/app.h"

struct MissileDataMessage;
struct AlienBody;
struct ObjectDefinition;
struct RenderView;
struct SceneNode;
struct Texture;
struct WorldModel;
class CDirectPlayer;
class CGameObject;
class CMissileObject;
class DocumentView;

namespace platform {
class Keyboard;
}

// Weapon bits of the selected and available sets.
constexpr uint8_t kPrimaryMissile = 1;
constexpr uint8_t kPrimaryHMissile = 2;
constexpr uint8_t kPrimarySeekMissile = 4;
constexpr uint8_t kSecondaryGun = 2;

// Menu commands of the document.
constexpr platform::CommandId kCommandToggleFramerate = 32771;
constexpr platform::CommandId kCommandDepthCueing = 32787;

// The spread of the intervals between a peer's state blocks.
struct LatencyStats {
    int32_t overTwice = 0;  // intervals longer than twice the mean, and so on
    int32_t overFour = 0;
    int32_t overTen = 0;
    int32_t count = 0;
    float mean = 0;
};

class CKelDoc : public platform::Document, public SessionDocument {
  public:
    static constexpr uint32_t kFirstObjectId = 0x4D000000;
    static constexpr int kMaxModels = 10;
    static constexpr float kShipCollisionRadius = 16.0f;

    // Loads the world from WORLD.VLT in the current directory; a failure ends the process.
    CKelDoc();
    ~CKelDoc() override;
    CKelDoc(const CKelDoc&) = delete;
    CKelDoc& operator=(const CKelDoc&) = delete;

    // The game the player chose: a lobby's session, else a session of the multiplayer dialog
    // when multiplayer was chosen, else single player. False ends the program (a cancelled
    // choice too).
    bool OnNewDocument() override;
    // Without a chooser the game is single player.
    void SetGameTypeChooser(GameTypeChooser chooser) { chooseGameType_ = std::move(chooser); }
    bool OnCommand(platform::CommandId command) override;
    bool OnUpdateCommand(platform::CommandState& state) override;

    // The frame's object update. Returns the milliseconds the objects moved by: the time since
    // the last call (1 ms at the first), 0 while paused, when that time is dropped.
    uint32_t UpdateObjects();
    uint32_t NextObjectId() { return nextObjectId_++; }

    // The players. The local player is made here for a session just joined or created (true
    // when it exists; one the session refused is not kept); a player's destructor leaves the
    // map through RemovePlayer.
    bool CreateLocalPlayer(std::string_view shortName, std::string_view longName) override;
    void DeleteLocalPlayer();
    void RemovePlayer(CDirectPlayer* player);
    // Enters the player under its id; a peer's player gets the next ship model's instance.
    void RegisterPlayer(CDirectPlayer* player);
    // Every peer's update, then the local player's.
    void MovePlayers();
    void UpdateLocalPlayer();
    CDirectPlayer* LocalPlayer() const { return localPlayer_; }
    const PlayerMap& Players() const { return players_; }
    bool IsNetworkGame() const;

    // Frame step 1: the messages the session held when the step began (a flooding peer cannot
    // keep the frame from going on); returns how many were taken. Nothing without a session.
    uint32_t ReceiveMessages();
    void OnSystemMessage(const uint8_t* message, uint32_t size);
    void OnPlayerDataChanged(uint32_t id, const uint8_t* data, uint32_t size);
    void OnUserMessage(uint32_t sender, uint32_t receiver, const uint8_t* message, uint32_t size);
    void OnEffectData(uint16_t typeId, uint32_t sender, const uint8_t* message, uint32_t size);
    void OnHMissileData(uint32_t sender, const uint8_t* message, uint32_t size);
    // The messages the game has no use for.
    void Trace(uint32_t sender, uint32_t receiver, std::string_view text);
    const ReceiveCounters& Received() const { return received_; }
    size_t ReceiveBufferSize() const { return receiveBuffer_.size(); }

    // One interval in ms between two state blocks of a peer.
    void RecordUpdateInterval(int32_t interval);
    const LatencyStats& Latency() const { return latency_; }
    void CountDroppedPlayerState() { ++droppedPlayerStates_; }
    uint64_t DroppedPlayerStates() const { return droppedPlayerStates_; }

    // Where the controls read the keys; none until the application sets it.
    void SetKeyboard(platform::Keyboard* keyboard) { keyboard_ = keyboard; }
    platform::Keyboard* Keyboard() const { return keyboard_; }
    // The cockpit hand's pose, 1..9 (5 neutral), and the trigger, both set by the controls.
    int32_t HandPose() const { return handPose_; }
    void SetHandPose(int32_t pose) { handPose_ = pose; }
    bool TriggerHeld() const { return triggerHeld_ != 0; }
    void SetTrigger(bool held) { triggerHeld_ = held; }

    // One frame in every view.
    void RedrawAllViews();
    void AddView(DocumentView* view);
    void RemoveView(DocumentView* view);
    // The view that was activated last, with its render view.
    void SetActiveView(DocumentView* view, RenderView* renderView);
    DocumentView* ActiveView() const { return activeView_; }
    RenderView* ActiveRenderView() const { return renderView_; }
    bool IsGameViewActive() const;

    void ToggleFramerate() { framerateShown_ = !framerateShown_; }
    bool FramerateShown() const { return framerateShown_ != 0; }
    void ToggleDepthCueing();
    bool DepthCueing() const { return depthCueing_ != 0; }
    void TogglePaused() { paused_ = !paused_; }
    bool Paused() const { return paused_ != 0; }

    // Set by a shield deficit, ended by the frame 500 ms after it began.
    void StartHitFlash(uint32_t now);
    void EndHitFlash() { hitFlash_ = 0; }
    bool HitFlash() const { return hitFlash_ != 0; }
    uint32_t HitFlashStart() const { return hitFlashStart_; }

    bool AutoLowResolution() const { return autoLowResolution_ != 0; }
    void ToggleAutoLowResolution() { autoLowResolution_ = !autoLowResolution_; }

    // The weapon sets; the number keys change the selection.
    uint8_t& SelectedPrimary() { return selectedPrimary_; }
    uint8_t& SelectedSecondary() { return selectedSecondary_; }
    uint8_t AvailablePrimary() const { return availablePrimary_; }
    uint8_t AvailableSecondary() const { return availableSecondary_; }

    // The frames of the textures named the prefix (5 characters, any case) and a number, in
    // the slots of their numbers below the array's size; gaps take the next frame up and a
    // sequence without frame 0 starts at frame 1. No such texture ends the process.
    void LoadFrameSequence(std::string_view prefix, std::span<Texture*> frames, int32_t& count);
    // Area damage at a point to every player: a blast once, a hit for the elapsed milliseconds.
    void ApplyBlast(float x, float y, float z, float radius);
    void ApplyHit(float x, float y, float z, float radius, int32_t elapsed);
    // What a dying enemy leaves at its place (kind 0 a plain death, 1 a death by blast); nothing
    // for a null enemy.
    void CreateAlienDeath(uint32_t owner, const AlienBody* alien, int32_t kind);

    // The factories of the game objects: each gives its object the next object id and adds it to
    // the object manager; a failed allocation shows its box, makes nothing and takes no id.
    // Owner 0 is the local player. Null when nothing was made.
    CGameObject* CreateBulletMark(uint32_t owner, float x, float y, float z);
    CGameObject* CreateBloodMark(uint32_t owner, float x, float y, float z);
    CGameObject* CreateGunFireMark(uint32_t owner, float x, float y, float z);
    // With its sound at the point.
    CGameObject* CreateHMissileExplosion(uint32_t owner, float x, float y, float z);
    CGameObject* CreateSmallExplosion(uint32_t owner, float x, float y, float z);
    CMissileObject* CreateMissile(uint32_t owner, Vec3 start, Vec3 velocity);
    // A zero key takes the current target once it has been locked for over 300 ms (with the
    // launch sound), else the shot is refused with the notify sound.
    CMissileObject* CreateHMissile(uint32_t owner, TargetKey target, Vec3 start, Vec3 velocity);
    // A homing missile from the launcher's matrix, 8 up and 22 (near) or 15 ahead, at 350 ahead.
    CMissileObject* LaunchHMissile(uint32_t owner, TargetKey target, const float* launcher,
                                   bool near);
    // Three seeking missiles, left, middle and right of the launcher.
    void FireSeekMissiles(uint32_t owner, const float* launcher, bool near);
    // The copy of a peer's missile from its decoded creation record: a homing missile of the
    // owner with the record's id and key (zero flies unguided), without sounds, its velocity
    // held to its top speed. Null for a record whose position or velocity is not finite, or
    // when the allocation failed.
    CMissileObject* CreateMissileCopy(uint32_t owner, const MissileDataMessage& record);
    // A piece of a model: slow (60..97.5 units a second) or, fast, 200..300. Null without a
    // definition.
    CGameObject* CreateFallingPart(uint32_t owner, float x, float y, float z,
                                   ObjectDefinition* definition, bool fast);

    // The bomb and its fire. A fire wave is made only while at most 1000 live; the explosion
    // is a flame light, a blast and four waves from a tetrahedron around the point.
    CGameObject* CreateFireWave(uint32_t owner, Vec3 corner0, Vec3 corner1, Vec3 corner2,
                                Vec3 centre, float speed);
    void CreateFireExplosion(uint32_t owner, float x, float y, float z);
    CGameObject* DropBomb(uint32_t owner, const float* launcher, bool near);
    // Nothing in the game sets them: the bomb is never among the available weapons.
    Texture* FireTexture() const { return fireTexture_; }
    void SetFireTexture(Texture* texture) { fireTexture_ = texture; }
    ObjectDefinition* BombModel() const { return bombModel_; }
    void SetBombModel(ObjectDefinition* model) { bombModel_ = model; }

    // The world's destructible nodes, newest first, and the destruction of one: blast and
    // debris at its place (the caller swaps the node for its damaged version).
    const std::vector<DamageableEntry>& Damageables() const { return damageables_; }
    void DestroyDamageable(SceneNode* node);
    // Frame step 5: the flashing nodes' light, then the animated textures.
    void UpdateFlashes();
    void UpdateAnimations();
    const std::map<SceneNode*, FlashEntry>& Flashes() const { return flashes_; }
    const std::vector<TextureAnimation>& Animations() const { return animations_; }

    // The Space key: every selected primary weapon whose cool-down has passed.
    void FireWeapons();
    // When the primary weapon of the bit last fired (or was refused a lock), 0 before.
    uint32_t LastFireTime(uint8_t bit) const;
    // Both barrels of the gun, with bullet marks where they hit; 1 when it fired.
    int32_t FireGun();
    // The aim point of a target: a player's position, an alien's led position. 0 when there is
    // no such target.
    int32_t GetTargetPosition(TargetKey key, float* x, float* y, float* z) const;
    // The target the homing missile would take; 0 for none.
    TargetKey CurrentTarget() const { return currentTarget_; }
    // Once a frame after the world is drawn: the targets on screen, the current target's lock
    // and its marker. Nothing is kept while the homing missile is not selected.
    void UpdateTargets();
    // The Tab key: the next target in map order.
    void SelectNextTarget();
    // 1 when the point projects into the active render view (edges included) and no world
    // polygon lies between the local craft and it.
    int32_t IsOnScreen(float x, float y, float z) const;
    const TargetMap& Targets() const { return targets_; }

    // The HUD over the frame (pixels, width = row pitch, height) while the radar switch is on:
    // the ship status, the weapon panel and the radar, every write cut to the frame.
    void DrawHUD(uint8_t* pixels, int32_t width, int32_t height);
    void DrawShipStatus(uint8_t* pixels, int32_t width, int32_t height);
    void DrawWeaponPanel(uint8_t* pixels, int32_t width, int32_t height);
    void DrawWeaponIcon(uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                        const uint8_t* mask, uint8_t bit, bool primary);
    // Redrawn every 80 ms into its own 100 x 100 picture, copied into every frame.
    void DrawRadar(uint8_t* pixels, int32_t width, int32_t height);
    void ToggleRadar() { radarShown_ = !radarShown_; }
    bool RadarShown() const { return radarShown_ != 0; }
    // By 10/9 in (at most 0.3) or 9/10 out (at least 0.0002).
    void ZoomRadar(bool in);
    float RadarScale() const { return radarScale_; }
    const std::vector<uint8_t>& RadarPicture() const { return radar_; }
    static constexpr int32_t kRadarSide = 100;

    WorldModel* World() const { return world_; }
    ObjectDefinition* ShipModel(int index) const;
    int ShipModelCount() const { return shipCount_; }
    ObjectDefinition* DebrisModel(int index) const;
    int DebrisModelCount() const { return debrisCount_; }
    ObjectDefinition* HomingMissileModel() const { return homingMissileModel_; }

    // Reset while a view draws a frame, set otherwise: display changes happen between frames.
    void ResetGuard() { guardSet_ = false; }
    void SetGuard() { guardSet_ = true; }
    bool GuardSet() const { return guardSet_; }

  private:
    void LoadWorld();
    void BuildFlashList();
    void BuildAnimationList();
    // The destructible nodes' callbacks, their damaged versions hidden.
    void InstallDamageables();
    void BuildDamageableList();
    void RepaintAllViews();
    // The radar's fade, guide dots, aliens and missiles.
    void RefreshRadar(int32_t w, int32_t h, int32_t hw, int32_t hh);
    // Whether the point projects into the active render view, edges included.
    bool ProjectsOnScreen(Vec3 p) const;
    // A target of this frame's update, its sight line cast later when it projects on screen.
    void SightTarget(TargetKey key, Vec3 position, const TargetEntry& fresh);

    std::vector<DocumentView*> views_;
    PlayerMap players_;
    uint32_t nextObjectId_ = kFirstObjectId;
    int32_t framerateShown_ = 0;
    DocumentView* activeView_ = nullptr;
    CDirectPlayer* localPlayer_ = nullptr;
    WorldModel* world_ = nullptr;
    RenderView* renderView_ = nullptr;
    std::array<ObjectDefinition*, kMaxModels> shipModels_{};
    int32_t shipCount_ = 0;
    int32_t nextShip_ = 0;
    std::array<ObjectDefinition*, kMaxModels> debrisModels_{};
    int32_t debrisCount_ = 0;
    int32_t handPose_ = 5;
    int32_t triggerHeld_ = 0;
    uint32_t updateClock_ = 0;  // 0: not yet run
    int32_t paused_ = 0;
    int32_t hitFlash_ = 0;
    uint32_t hitFlashStart_ = 0;
    std::vector<uint8_t> receiveBuffer_;
    bool guardSet_ = true;
    int32_t autoLowResolution_ = 0;
    uint8_t selectedPrimary_ = kPrimaryMissile;
    uint8_t selectedSecondary_ = kSecondaryGun;
    uint8_t availablePrimary_ = 7;
    uint8_t availableSecondary_ = kSecondaryGun;
    std::vector<uint8_t> radar_;
    int32_t radarShown_ = 0;
    float radarScale_ = 0.03f;
    float ringRadius_ = 5.0f;  // kept between refreshes
    uint32_t radarClock_ = 0;
    int32_t depthCueing_ = 0;
    LatencyStats latency_;
    uint64_t droppedPlayerStates_ = 0;
    ReceiveCounters received_;
    ObjectDefinition* homingMissileModel_ = nullptr;
    std::array<uint32_t, 3> lastFire_{};  // ms, per primary weapon bit 1, 2, 4
    TargetKey currentTarget_ = 0;
    TargetMap targets_;
    // The frame's targets in their order, and the ends of the sight lines cast from the eye;
    // kept between frames, so that the update allocates nothing once they are big enough.
    struct TargetSight {
        TargetKey key;
        TargetEntry fresh;
        bool onScreen;
    };
    std::vector<TargetSight> sights_;
    std::vector<Vec3> sightEnds_;
    std::vector<uint8_t> sightBlocked_;
    platform::Keyboard* keyboard_ = nullptr;
    GameTypeChooser chooseGameType_;
    std::vector<DamageableEntry> damageables_;
    std::map<SceneNode*, FlashEntry> flashes_;
    uint32_t flashClock_ = 0;  // 0: not yet run
    std::vector<TextureAnimation> animations_;
    uint32_t animationClock_ = 0;
    Texture* fireTexture_ = nullptr;
    ObjectDefinition* bombModel_ = nullptr;
};

// The one document, set by its constructor and cleared by its destructor.
extern CKelDoc* TheDocument;
