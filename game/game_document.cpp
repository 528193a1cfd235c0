/*
 * Sets up, advances and tears down the state of the running game. The constructor loads the world
 * and builds the managers and lists that work on it; OnNewDocument then settles the session, adds
 * the player and enemies and finishes the lighting. After that, UpdateObjects moves objects and
 * enemies by one shared elapsed time, and RedrawAllViews has the views draw. A failure while
 * loading ends the process, so later code can count on the world and the required models.
 */
#include "game/game_document.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <new>
#include <string>

#include "engine/light.h"
#include "engine/load_error.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/document_view.h"
#include "game/door_manager.h"
#include "game/fatal_error.h"
#include "game/frame_steps.h"
#include "game/joystick.h"
#include "game/object_manager.h"
#include "game/sound_events.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"
#include "platform/file_lookup.h"
#include "render/fog.h"
#include "render/static_lighting.h"

CKelDoc* TheDocument = nullptr;

namespace {

constexpr int32_t kTextureBudget = 0xC00000;
// One byte for each pixel of the kRadarSide by kRadarSide picture, 100 x 100; the two must change
// together.
constexpr int32_t kRadarBytes = 10000;
constexpr size_t kReceiveBufferBytes = 1024;
constexpr float kDepthCueingDistance = 1000.0f;
constexpr float kFogOff = -1.0f;
// Bits 1 and 2 together. Compared with the starting set of 7, this leaves out the seeking missile,
// bit 4.
constexpr uint8_t kNetworkPrimary = 3;  // missile and homing missile

// The archive as found, for the reasons written on standard error.
std::string worldPath = "WORLD.VLT";

void TellReason(const std::string& reason) {
    std::fprintf(stderr, "quellmark: %s: %s\n", worldPath.c_str(), reason.c_str());
}

// Each box text covers many causes: the cause itself goes to standard error first.
[[noreturn]] void WorldError(const char* text, const std::string& reason = LoadErrorText()) {
    // The default reason is evaluated at each call, so it is the load error current at that
    // moment. Callers pass their own text where they know the cause better.
    if (!reason.empty()) TellReason(reason);
    FatalError(text, platform::MessageIcon::Exclamation);
}

// The model, or the end of the program with the text.
ObjectDefinition* RequireModel(const char* name, const char* text) {
    ObjectDefinition* model = FindDefinition(name);
    // FatalError does not return, so callers get a usable pointer and need no null test.
    if (!model) WorldError(text, std::string("section \"OBJECTS\" has no model \"") + name + "\"");
    return model;
}

}  // namespace

CKelDoc::CKelDoc() {
    // Set before anything is built, so code called from this constructor can already reach the
    // document. World() stays null until LoadWorld has read the world section.
    TheDocument = this;
    // The vector reports a failed allocation by throwing, unlike the nothrow allocations below, so
    // it needs a catch to end with the same kind of message.
    try {
        radar_.assign(kRadarBytes, 0);
    } catch (const std::bad_alloc&) {
        FatalError("FATAL: Error allocating radar buffer. (possibly not enough memory)",
                   platform::MessageIcon::Stop);
    }
    receiveBuffer_.assign(kReceiveBufferBytes, 0);
    TheObjectManager = new (std::nothrow) CObjectManager;
    if (!TheObjectManager) {
        FatalError("FATAL: Error creating object manager. (possibly not enough memory)",
                   platform::MessageIcon::Stop);
    }
    // Must come before the door manager, which is handed world_.
    LoadWorld();
    delete TheDoorManager;
    TheDoorManager = new (std::nothrow) CDoorManager(world_);
    // A failed allocation is tolerated here: the game goes on without a door manager, whereas a
    // missing object manager is fatal.
    if (TheDoorManager) TheDoorManager->FindDoors();
    BuildFlashList();
    BuildAnimationList();
    InstallDamageables();
    BuildDamageableList();
    // Matches depthCueing_, which starts at 0; ToggleDepthCueing relies on the two agreeing.
    SetFogDistance(kFogOff);
}

CKelDoc::~CKelDoc() {
    DeleteLocalPlayer();
    // The objects hold polygons and lights of the world.
    delete TheObjectManager;
    TheObjectManager = nullptr;
    TheSessionManager.Disconnect();
    while (!players_.empty()) {
        CDirectPlayer* player = players_.begin()->second;
        // The entry goes before the player does, because the player's destructor calls
        // RemovePlayer on this same map. Taking begin() afresh on each pass keeps the loop free of
        // stale iterators.
        players_.erase(players_.begin());
        delete player;
    }
    if (TheAlienManager) {
        TheAlienManager->DeleteAllAliens();
        delete TheAlienManager;
        TheAlienManager = nullptr;
    }
    // Built over world_, so it has to go before FreeWorld.
    delete TheDoorManager;
    TheDoorManager = nullptr;
    SetDamagedWorld(nullptr);
    FreeWorld(world_);
    world_ = nullptr;
    // Nothing may reach a document that is gone through the global.
    if (TheDocument == this) TheDocument = nullptr;
}

// Reads the model definitions first, then the world, and closes the archive before looking up the
// models the game needs by name. Every failed step ends the process, so no half-loaded world is
// left behind.
void CKelDoc::LoadWorld() {
    const auto path = platform::FindFile("WORLD.VLT");
    if (!path) {
        WorldError("Error reading data file (can not open stream/file)",
                   "no such file in the current directory");
    }
    worldPath = *path;
    if (!OpenArchive(path->c_str())) {
        WorldError("Error reading data file (can not open stream/file)");
    }
    if (!InitTextureCache(kTextureBudget)) {
        WorldError("Error reading data file (init texture cache failed))");
    }
    // Notices are not fatal: they are written out and loading goes on.
    for (const std::string& notice : LoadNotices())
        TellReason(notice);
    if (!OpenSection("OBJECTS"))
        WorldError("Error reading data file (can not open section 'objects')");
    if (!LoadPackedDefinitions())
        WorldError("Error reading data file (load packed 3d defs failed)");
    if (!CloseSection()) {
        WorldError("Error reading data file (close 3d defs section failed)",
                   "the archive was closed under the reader");
    }
    // The world section is found by its extension, so its name is free; the first match is the one
    // loaded.
    const ArchiveEntry* entry = FindSection("*.VWL");
    if (!entry) {
        WorldError("Error reading data file (find first '*.vwl' section failed)",
                   "the archive has no world section (\"*.VWL\")");
    }
    char name[kArchiveNameLength + 1];
    ArchiveEntryName(*entry, name);
    if (!OpenSection(name)) {
        WorldError("Error reading data file (error opening section with  world model)");
    }
    if (!LoadPackedWorld(&world_)) WorldError("Error reading data file (load packed world failed)");
    if (!CloseSection()) {
        WorldError("Error reading data file (close section with world model failed)",
                   "the archive was closed under the reader");
    }
    if (!CloseArchive()) {
        WorldError("Error reading data file (error closing stream)", "closing the file failed");
    }

    // ShipModel and DebrisModel return null for an index at or above these counts, so adding a
    // model means raising its count too.
    shipCount_ = 1;
    shipModels_[0] = RequireModel("ship.3ds", "Error loading ship object (ship.3ds)");
    shipModels_[1] = RequireModel("ready.3ds", "Error loading ship object (ready.3ds)");
    shipCount_ = 2;
    nextShip_ = 0;
    homingMissileModel_ =
        RequireModel("HMissile.3ds", "Error loading HMissile object (hmissile.3ds)");
    debrisModels_[0] = RequireModel("bit.3ds", "Error loading object (bit.3ds)");
    debrisCount_ = 1;
    PrefetchTextures(world_, 0, 0, 0);
}

bool CKelDoc::OnNewDocument() {
    // A lobby's session comes first; the enemies join here as they are built.
    JoystickInit();
    if (!TheSessionManager.ConnectFromLobby(this)) {
        const GameType type = chooseGameType_ ? chooseGameType_() : GameType::SinglePlayer;
        if (type == GameType::Cancelled) return false;
        if (type == GameType::Multiplayer) {
            if (!TheSessionManager.ConnectWithDialog(this)) return false;
        } else {
            localPlayer_ =
                CDirectPlayer::AttachPlayerObject("ego", "single player mode", NextObjectId());
            if (!localPlayer_) return false;
            // Marked local before it is registered, because RegisterPlayer gives a peer's player a
            // ship instance.
            localPlayer_->SetLocal(true);
            RegisterPlayer(localPlayer_);
        }
    }
    if (IsNetworkGame()) {
        // No enemies and no placed objects in a network game.
        while (ObjectInstance* instance = FirstInstance(world_))
            DeleteInstance(instance);
        // The starting selection, the plain missile, is still in this reduced set.
        availablePrimary_ = kNetworkPrimary;
    } else if (const AlienRosterFactory makeRoster = InstalledAlienRosterFactory()) {
        // The path graph is read from the lines, deleted below.
        TheAlienManager = makeRoster();
        // With no factory installed this branch is skipped and TheAlienManager is left alone,
        // which is why other code tests it for null.
        if (!TheAlienManager) {
            FatalError("FATAL: Error initializing Alien Manager", platform::MessageIcon::Stop);
        }
        TheAlienManager->LoadAliens();
    }
    Sounds().PlayGameStart();
    // Ends only because DeletePolygon takes the line off the world's list, which moves firstLine
    // on.
    while (world_->firstLine)
        DeletePolygon(world_->firstLine);
    // Has to run while the lights of types 2 and 3 still exist, or their share of the static
    // lighting would be lost.
    PrecomputeLighting(world_);
    // Lights of types 2 and 3 serve only the static lighting.
    for (PointLight* light = world_->firstLight; light;) {
        // Read before the light may be deleted, since its link goes with it.
        PointLight* next = light->next;
        if (light->type == 2 || light->type == 3) DeleteLight(light);
        light = next;
    }
    return true;
}

bool CKelDoc::OnCommand(platform::CommandId command) {
    switch (command) {
        case kCommandToggleFramerate:
            ToggleFramerate();
            return true;
        case kCommandDepthCueing:
            ToggleDepthCueing();
            return true;
        default:
            return false;
    }
}

bool CKelDoc::OnUpdateCommand(platform::CommandState& state) {
    switch (state.id) {
        case kCommandToggleFramerate:
            state.SetCheck(FramerateShown());
            return true;
        case kCommandDepthCueing:
            state.SetCheck(DepthCueing());
            return true;
        default:
            return false;
    }
}

uint32_t CKelDoc::UpdateObjects() {
    const uint32_t now = platform::SystemTime();
    // Zero marks a clock that has not run. Starting one millisecond back makes the first step 1 ms
    // instead of the whole system time.
    if (updateClock_ == 0) updateClock_ = now - 1;
    const uint32_t elapsed = now - updateClock_;
    updateClock_ = now;
    // The clock has already moved on, so a five-second pause is not handed to the objects on
    // resuming. A paused call also marks neither the Objects nor the Enemies step.
    if (paused_) return 0;
    if (TheObjectManager) TheObjectManager->UpdateAll(elapsed);
    EndFrameStep(FrameStep::Objects);
    // Only the view added first decides whether the enemies move.
    if (TheAlienManager && !views_.empty() && views_.front()->EnemiesActive()) {
        // Capped because UpdateAliens takes a signed value: anything above INT32_MAX would turn
        // negative.
        TheAlienManager->UpdateAliens(int32_t(std::min<uint32_t>(elapsed, INT32_MAX)));
    }
    EndFrameStep(FrameStep::Enemies);
    return elapsed;
}

void CKelDoc::RedrawAllViews() {
    // AdvanceFrame must not add or remove views, as that would invalidate this loop's iterators.
    for (DocumentView* view : views_)
        view->AdvanceFrame();
}

void CKelDoc::AddView(DocumentView* view) {
    // A null or already listed view is ignored, so no view is advanced twice in a frame.
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) {
        views_.push_back(view);
    }
}

void CKelDoc::RemoveView(DocumentView* view) {
    std::erase(views_, view);
    // Both pointers are cleared together, so the render view is not used after its view has left.
    // Removing another view leaves the active pair alone.
    if (activeView_ == view) {
        activeView_ = nullptr;
        renderView_ = nullptr;
    }
}

void CKelDoc::SetActiveView(DocumentView* view, RenderView* renderView) {
    activeView_ = view;
    renderView_ = renderView;
}

bool CKelDoc::IsGameViewActive() const {
    return activeView_ && activeView_->IsViewActive();
}

void CKelDoc::ToggleDepthCueing() {
    depthCueing_ = !depthCueing_;
    SetFogDistance(depthCueing_ ? kDepthCueingDistance : kFogOff);
}

void CKelDoc::StartHitFlash(uint32_t now) {
    hitFlash_ = 1;
    // A new hit during a flash restarts its time, so the flash lasts from the latest hit.
    hitFlashStart_ = now;
}

ObjectDefinition* CKelDoc::ShipModel(int index) const {
    // The sign is tested before the cast, since a negative index would become a huge size_t.
    return index >= 0 && index < shipCount_ ? shipModels_[size_t(index)] : nullptr;
}

ObjectDefinition* CKelDoc::DebrisModel(int index) const {
    return index >= 0 && index < debrisCount_ ? debrisModels_[size_t(index)] : nullptr;
}
