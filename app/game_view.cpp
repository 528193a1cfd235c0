/*
 * Drives the game frame by frame: AdvanceFrame moves the world clock and calls OnDraw, which runs
 * the game steps, picks a palette and presents surface_. The render view points straight into
 * surface_'s pixels, so a new frame must renew its pointers, size and projection scale together.
 * Commands and keys mostly change flags and document state that the next frame reads, and setting
 * cockpitPose_[0] to 0 asks that frame for a whole cockpit. OnCreate makes the frame and the sound
 * after construction; until then OnDraw finds no pixels and returns.
 */
#include "app/game_view.h"

#include "app/full_screen.h"
#include "app/main_menu.h"
#include "app/test_pattern.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <span>
#include <vector>

#include "audio/sound_system.h"
#include "engine/matrix.h"
#include "engine/palette.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"
#include "game/direct_player.h"
#include "game/fatal_error.h"
#include "game/frame_steps.h"
#include "game/game_document.h"
#include "game/sound_events.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "render/render_frame.h"
#include "render/render_stats.h"

namespace {

constexpr uint32_t kFrameRateWindow = 200;  // ms
constexpr uint32_t kGunInterval = 200;      // ms

// A number key's weapon bit: without Shift it replaces the selection, with Shift it toggles;
// only available weapons stay selected.
void SelectWeapon(uint8_t& selected, uint8_t bit, uint8_t available, bool shift) {
    Sounds().PlayChangeWeapon();
    if (!shift) selected = 0;
    // With selected 0011, bit 0010 and available 0111, Shift gives 0001 and no Shift gives 0010.
    // An unavailable weapon pressed without Shift leaves nothing selected, though the change sound
    // has already been played.
    selected = uint8_t((selected ^ bit) & available);
}

}  // namespace

CKelView::CKelView(CKelDoc& document, platform::Application& application)
    : document_(document), application_(application) {
    document_.AddView(this);
    InitRenderView();
    LoadCockpitBitmaps();
}

CKelView::~CKelView() {
    // Released by hand so that the sound system is gone before the view leaves the document.
    sound_.reset();
    document_.RemoveView(this);
}

// Sets a ground grid in the plane y = 0, with its axes along x and z. The 10 x 10 size only keeps
// the view consistent until CreateDibSurface puts in the real one.
void CKelView::InitRenderView() {
    m_renderView.gridOrigin = {0, 0, 0};
    m_renderView.gridNormal = {0, 1, 0};
    m_renderView.gridAxisU = {1, 0, 0};
    m_renderView.gridAxisV = {0, 0, 1};
    m_renderView.gridSpacing = 20.0f;
    SetIdentity(m_renderView.CameraMatrix);
    m_renderView.zoom = 1.0f;
    m_renderView.width = 10;
    m_renderView.height = 10;
    m_renderView.seeThroughColour = MatchColour(128, 128, 128);
    m_renderView.gridColour = MatchColour(255, 255, 255);
    m_renderView.flags = kInitialViewFlags;
    m_renderView.projectionScale = fieldOfView_ * float(m_renderView.width);
}

// Makes the frame and brings everything that depends on it into line. The view takes its size from
// surface_, not from the request, because the request is clamped and rounded: 333 x 251 becomes
// 336 x 252.
void CKelView::CreateDibSurface(platform::Size requested) {
    try {
        CreateFrameSurface(surface_, requested);
    } catch (const std::bad_alloc&) {
        platform::Beep();
        FatalError("Error on CreateDIBSection", platform::MessageIcon::Stop);
    }
    m_renderView.width = surface_.width;
    m_renderView.height = surface_.height;
    // Scaling with the width keeps the horizontal field of view the same at each size: 0.6 * 640
    // gives 384, 0.6 * 320 gives 192.
    m_renderView.projectionScale = fieldOfView_ * float(surface_.width);
    // Remaking the surface can move its pixels, which would leave the old pointers dangling.
    PointAtFrame();
    // Sets all 256 colours once; OnDraw later renews just the animated range from entry 10.
    application_.presenter().SetPalette(surface_.normal);
    // A new frame holds nothing of the cockpit.
    cockpitPose_[0] = 0;
}

bool CKelView::OnCreate() {
    // The frame comes first, so that the render view handed to the document already points at
    // pixels.
    CreateDibSurface(kFrameSize);
    document_.SetActiveView(this, &m_renderView);
    sound_ = std::make_unique<CSoundSystem>();
    return true;
}

bool CKelView::OnCommand(platform::CommandId command) {
    switch (command) {
        case kCommandAutoLowRes:
            document_.ToggleAutoLowResolution();
            return true;
        case kCommandNoCockpit:
            OnOptionsNoCockpit();
            return true;
        case kCommandWireframe:
            m_renderView.flags ^= kViewWireframe;
            return true;
        case kCommandTextureMapping:
            m_renderView.flags ^= kViewTextured;
            // Lighting and highlights build on textures and go off with them. Switching textures
            // on again does not bring them back.
            if (!(m_renderView.flags & kViewTextured)) {
                m_renderView.flags &= ~uint32_t(kViewLighting | kViewHighlights);
            }
            return true;
        case kCommandDynamicLighting:
            m_renderView.flags ^= kViewLighting;
            // Highlights need lighting: lighting off clears them here, and highlights on sets
            // lighting in the next case.
            if (!(m_renderView.flags & kViewLighting)) m_renderView.flags &= ~uint32_t(kViewHighlights);
            return true;
        case kCommandHighlights:
            m_renderView.flags ^= kViewHighlights;
            if (m_renderView.flags & kViewHighlights) m_renderView.flags |= kViewLighting;
            return true;
        case kCommandFullScreen:
            OnOptionsFullScreen();
            return true;
        case kCommand320x240:
            OnOptionsWindowSize({320, 240});
            return true;
        case kCommand640x480:
            OnOptionsWindowSize({640, 480});
            return true;
        case kCommand800x600:
            OnOptionsWindowSize({800, 600});
            return true;
        case kCommandEnemiesActive:
            m_bEnemiesActive = !m_bEnemiesActive;
            return true;
        case kCommandSoundEnabled:
            OnOptionsSoundEnabled();
            return true;
        case kCommandRadar:
            OnOptionsRadar();
            return true;
        case kCommandRadarZoomIn:
            OnOptionsRadarZoomIn();
            return true;
        case kCommandRadarZoomOut:
            OnOptionsRadarZoomOut();
            return true;
        default:
            return false;
    }
}

bool CKelView::ClientIs(platform::Size size) const {
    const platform::Size client = application_.window().ClientSize();
    return std::abs(client.width - size.width) <= 1 && std::abs(client.height - size.height) <= 1;
}

bool CKelView::OnUpdateCommand(platform::CommandState& state) {
    const uint32_t flags = m_renderView.flags;
    // The frame cannot change its size while the display mode is fixed to it.
    const bool sizable = !m_bFullScreen;
    switch (state.id) {
        case kCommandAutoLowRes:
            state.SetCheck(document_.AutoLowResolution());
            return true;
        case kCommandNoCockpit:
            state.SetCheck(!m_bCockpit);
            return true;
        case kCommandWireframe:
            state.SetCheck((flags & kViewWireframe) != 0);
            return true;
        case kCommandTextureMapping:
            state.SetCheck((flags & kViewTextured) != 0);
            return true;
        case kCommandDynamicLighting:
            state.SetCheck((flags & kViewLighting) != 0);
            // Enabled by the texture flag, because the command itself does not check it before it
            // switches lighting on.
            state.Enable((flags & kViewTextured) != 0);
            return true;
        case kCommandHighlights:
            state.SetCheck((flags & kViewHighlights) != 0);
            state.Enable((flags & kViewTextured) != 0);
            return true;
        case kCommandFullScreen:
            state.SetCheck(m_bFullScreen != 0);
            return true;
        case kCommand320x240:
            state.SetCheck(ClientIs({320, 240}));
            // The cockpit is laid out for 640 x 480, so while it is shown the other two sizes are
            // disabled and that one stays available.
            state.Enable(sizable && !m_bCockpit);
            return true;
        case kCommand640x480:
            state.SetCheck(ClientIs({640, 480}));
            state.Enable(sizable);
            return true;
        case kCommand800x600:
            state.SetCheck(ClientIs({800, 600}));
            state.Enable(sizable && !m_bCockpit);
            return true;
        case kCommandEnemiesActive:
            state.SetCheck(m_bEnemiesActive != 0);
            return true;
        case kCommandSoundEnabled:
            state.SetCheck(m_bSoundEnabled != 0);
            return true;
        case kCommandRadar:
            state.SetCheck(document_.RadarShown());
            return true;
        case kCommandRadarZoomIn:
        case kCommandRadarZoomOut:
            state.Enable(document_.RadarShown());
            return true;
        default:
            return false;
    }
}

void CKelView::OnOptionsFullScreen() {
    // The flip only selects the direction. EnterFullScreen and LeaveFullScreen then store the
    // state really reached, so a refused mode ends with 0.
    m_bFullScreen = !m_bFullScreen;
    // OnDraw returns at once while this is set, so a repaint that arrives in the middle of the
    // switch draws nothing.
    m_bSwitchingMode = 1;
    if (m_bFullScreen) {
        EnterFullScreen();
    } else {
        LeaveFullScreen();
    }
    m_bSwitchingMode = 0;
}

void CKelView::EnterFullScreen() {
    platform::Window& window = application_.window();
    // The sound is let go before the mode changes and set up again afterwards, on the failure path
    // by LeaveFullScreen.
    if (m_bSoundEnabled && sound_) sound_->ReleaseSound();
    if (window.IsFullScreen()) LeaveFullScreen();
    const platform::FullScreenResult result =
        window.EnterFullScreen(FullScreenMode({surface_.width, surface_.height}));
    if (result != platform::FullScreenResult::Done) {
        // Runs before the message box, so that the text appears with the window, the cursor and
        // the sound restored.
        LeaveFullScreen();
        platform::Beep();
        platform::MessageBox(FullScreenErrorText(result), platform::MessageIcon::Stop,
                             platform::MessageButtons::Ok);
        return;
    }
    if (m_bSoundEnabled && sound_) sound_->InitSound();
    window.ShowCursor(false);
    // Null matches neither palette, which makes the first full-screen frame set its colours.
    fullScreenPalette_ = nullptr;
    cockpitPose_ = {};
    // Set again because the LeaveFullScreen call above clears it when the window was already in
    // full screen.
    m_bFullScreen = 1;
}

void CKelView::LeaveFullScreen() {
    platform::Window& window = application_.window();
    if (m_bSoundEnabled && sound_) sound_->ReleaseSound();
    window.LeaveFullScreen();
    m_bFullScreen = 0;
    window.ShowCursor(true);
    if (m_bSoundEnabled && sound_) sound_->InitSound();
}

void CKelView::OnOptionsNoCockpit() {
    m_bCockpit = !m_bCockpit;
    // Switching the cockpit off leaves the window as it is; the world simply takes over all rows
    // at the next frame.
    if (!m_bCockpit) return;
    cockpitPose_ = {};
    if (!m_bFullScreen) OnOptionsWindowSize(kFrameSize);
}

void CKelView::OnOptionsWindowSize(platform::Size client) {
    platform::Window& window = application_.window();
    // A full-screen window keeps its size, since the display mode was chosen for the frame.
    if (!window.IsOpen() || window.IsFullScreen()) return;
    window.SetClientSize(client);
    // The window system's own report of the new size follows and finds the frame done.
    application_.ClientResized(window.ClientSize());
}

void CKelView::OnOptionsSoundEnabled() {
    // The flag changes even when there is no sound system, so the menu's check mark still follows
    // the command.
    m_bSoundEnabled = !m_bSoundEnabled;
    if (!sound_) return;
    if (m_bSoundEnabled) {
        sound_->InitSound();
    } else {
        sound_->ReleaseSound();
    }
}

void CKelView::OnActivate(bool active) {
    m_bHasFocus = active;
    // Losing the focus does not withdraw the view: the document keeps it as the active one.
    if (active) document_.SetActiveView(this, &m_renderView);
}

bool CKelView::IsViewActive() const {
    // An open menu makes the view inactive even while it has the focus.
    return !m_bInMenuLoop && (m_bHasFocus || m_bFullScreenHasFocus);
}

void CKelView::OnSize(platform::Size client, bool minimised) {
    // With the cockpit the frame stays at its own size.
    if (minimised || m_bCockpit) return;
    if (client.width == surface_.width && client.height == surface_.height) return;
    CreateDibSurface(client);
}

void CKelView::AdvanceFrame() {
    const uint32_t now = platform::SystemTime();
    // Unsigned, so that neither the first frame nor a clock past 2^31 ms steps backwards.
    const uint32_t since = now - lastFrameTime_;
    // The cap is tested before the conversion to a signed step. With lastFrameTime_ still 0 and
    // the clock at 90000, the first step is 5000 ms rather than 90000.
    AdvanceWorldClock(since > uint32_t(kMaxWorldStep) ? kMaxWorldStep : int32_t(since));
    lastFrameTime_ = now;
    m_bBackgroundErased = 1;
    OnDraw();
}

void CKelView::AdvanceWorldClock(int32_t milliseconds) {
    AdvanceWorld(document_.World(), milliseconds);
}

void CKelView::CountFrame(uint32_t now) {
    ++framesInWindow_;
    const uint32_t elapsed = now - frameWindowStart_;
    // A window closes only after more than 200 ms, so the division by elapsed never meets zero.
    // From 15.0, 13 frames in 208 ms give the whole number 62 and then (62 + 136.5) * 0.1 = 19.85.
    if (elapsed > kFrameRateWindow) {
        framesPerSecond_ =
            (float(framesInWindow_ * 1000 / elapsed) + 9.1f * framesPerSecond_) * 0.1f;
        frameWindowStart_ = now;
        framesInWindow_ = 0;
    }
}

void CKelView::OnDraw() {
    if (m_bSwitchingMode || surface_.pixels.empty()) return;
    CountFrame(platform::SystemTime());
    document_.ResetGuard();
    PointAtFrame();
    RenderGameFrame();
    // Drawn over the finished frame, so the game steps still run while the pattern is shown.
    if (testPattern_) TestPattern::Draw(surface_);
    // Chosen after RenderGameFrame, which may just have ended the hit flash. Both palettes are
    // members of surface_, so comparing addresses is enough to notice a change.
    const auto& palette = document_.HitFlash() ? surface_.red : surface_.normal;
    platform::Presenter& presenter = application_.presenter();
    // A window animates its palette every frame; full screen switches it only on a change.
    if (!m_bFullScreen || fullScreenPalette_ != &palette) {
        presenter.SetPalette(std::span(palette).subspan(kFirstAnimatedEntry, kAnimatedEntries),
                             kFirstAnimatedEntry);
        fullScreenPalette_ = m_bFullScreen ? &palette : nullptr;
    }
    DrawStatusText();
    presenter.Show(surface_.pixels.data(), surface_.width, surface_.height, surface_.width);
    // From here to the next ResetGuard the document's guard is set; the game steps of the frame
    // run between the two calls.
    document_.SetGuard();
    // The next frame is drawn at half resolution while the craft moves fast.
    const CDirectPlayer* local = document_.LocalPlayer();
    // Decided after this frame was shown, so the flag first acts on the next call of RenderFrame.
    // Without a local player it is cleared.
    if (document_.AutoLowResolution() && local && local->IsMovingFast()) {
        m_renderView.flags |= kViewAutoLowResolution;
    } else {
        m_renderView.flags &= ~uint32_t(kViewAutoLowResolution);
    }
}

void CKelView::DrawStatusText() {
    std::vector<platform::TextLine> lines;
    if (document_.FramerateShown()) {
        const platform::Size client = application_.window().ClientSize();
        const WorldModel* world = document_.World();
        char text[160];
        std::snprintf(text, sizeof text, "%.1f fps, %i polygons total, %i rendered, %i visible",
                      double(framesPerSecond_), world ? world->vertices.fragmentCount : 0,
                      TheRenderStats.PolygonsRendered, TheRenderStats.PolygonsVisible);
        // The text takes the bottom 25 rows of the client area, not of the frame: a client 480
        // high puts it at 455.
        const int top = client.height - 25;
        lines.push_back({{10, top}, top, client.height, text});
        if (document_.IsNetworkGame()) {
            const LatencyStats& latency = document_.Latency();
            const auto share = [&](int32_t late) {
                // The added ones keep the divisor above zero before the first measurement, when
                // the share reads 100 %. With 4 late out of 99 it is 100 * 5 / 100 = 5 %.
                return 100.0 * double(late + 1) / double(latency.count + 1);
            };
            std::snprintf(text, sizeof text,
                          "network latency:  avr= %.1f,  x2= %.1f%%,  x4= %.1f%%,  x10= %.1f%%",
                          double(latency.mean), share(latency.overTwice), share(latency.overFour),
                          share(latency.overTen));
            lines.push_back({{10, 10}, 0, 35, text});
        }
    }
    // Called even with no lines, which removes the text of the previous frame once the switch is
    // off.
    application_.presenter().SetTextLines(std::move(lines));
}

void CKelView::UpdateObjects() {
    document_.UpdateObjects();
}

void CKelView::MovePlayers() {
    document_.MovePlayers();
}

void CKelView::PointAtFrame() {
    m_renderView.frameBuffer = surface_.pixels.data();
    m_renderView.firstRow = surface_.pixels.data();
    m_renderView.rowStride = surface_.width;
}

void CKelView::RenderWorld() {
    PointAtFrame();
    if (!m_bCockpit) {
        RenderFrame(document_.World(), m_renderView);
        EndFrameStep(FrameStep::Render);
        document_.UpdateTargets();
        EndFrameStep(FrameStep::Targets);
        return;
    }
    // The targets are tested and marked against the world's rows only.
    const int32_t height = m_renderView.height;
    // A frame lower than 312 rows keeps its own height, so the world never runs past the pixels.
    m_renderView.height = std::min(height, kCockpitWorldRows);
    RenderFrame(document_.World(), m_renderView);
    EndFrameStep(FrameStep::Render);
    document_.UpdateTargets();
    EndFrameStep(FrameStep::Targets);
    // The document was given this same render view, so the shortened height must not outlast the
    // target update.
    m_renderView.height = height;
    PointAtFrame();
}

// One frame in the game's fixed order; the enemies run inside the object update.
void CKelView::RenderGameFrame() {
    document_.ReceiveMessages();
    EndFrameStep(FrameStep::Receive);
    UpdateObjects();
    MovePlayers();
    EndFrameStep(FrameStep::Players);
    // The flash lasts while at most 500 ms have passed. The unsigned difference stays right when
    // the clock wraps round.
    if (platform::SystemTime() - document_.HitFlashStart() > kHitFlashLength) {
        document_.EndHitFlash();
    }
    document_.UpdateFlashes();
    document_.UpdateAnimations();
    EndFrameStep(FrameStep::Flashes);
    // Goes beneath the world: a whole blit fills the full frame and would wipe out a world drawn
    // before it.
    DrawCockpit(surface_.pixels.data(), surface_.width, surface_.height);
    EndFrameStep(FrameStep::Cockpit);
    // Comes before LayMuzzleFlashes, so a shot and its flashes share one frame.
    FireGun();
    EndFrameStep(FrameStep::Gun);
    RenderWorld();
    LayCockpit();
    EndFrameStep(FrameStep::CockpitParts);
    document_.DrawHUD(surface_.pixels.data(), surface_.width, surface_.height);
    EndFrameStep(FrameStep::Hud);
    // Laid last, so the flashes cover the HUD where the two overlap.
    LayMuzzleFlashes();
    EndFrameStep(FrameStep::MuzzleFlashes);
}

void CKelView::FireGun() {
    // Both start at 0 in each frame; otherwise one shot would keep its flashes on screen until the
    // next.
    mayFire_ = 0;
    fired_ = 0;
    const uint32_t now = platform::SystemTime();
    // The wait is tested once per frame and must exceed 200 ms, so the real interval rounds up to
    // whole frames: at 60 ms a frame, 180 is too early and the next shot comes after 240.
    if (document_.TriggerHeld() && now - lastGunShot_ > kGunInterval) {
        mayFire_ = 1;
        // The interval restarts with the attempt, even if the document then reports no shot.
        lastGunShot_ = now;
    }
    if (mayFire_) fired_ = document_.FireGun();
}

bool CKelView::OnKeyDown(const platform::KeyMessage& key) {
    // In full screen keys act when they are released.
    return m_bFullScreen ? key.key != platform::Key::None : HandleKey(key);
}

bool CKelView::OnKeyUp(const platform::KeyMessage& key) {
    // In a window the key has already acted when it went down; handling its release too would run
    // each toggle twice.
    if (!m_bFullScreen) return false;
    if (key.key == platform::Key::Escape) {
        OnOptionsFullScreen();
        return true;
    }
    return HandleKey(key);
}

bool CKelView::HandleKey(const platform::KeyMessage& key) {
    using platform::Key;
    const bool shift = (key.modifiers & platform::kShift) != 0;
    const int code = int(key.key);
    switch (key.key) {
        case Key::Alt:
        // Breaks instead of returning false, so these keys count as handled and also update the
        // local player.
        case Key::Escape:  // leaves full screen; in a window it is only consumed
            break;
        case Key::Pause:
            document_.TogglePaused();
            break;
        case Key::Space:
            document_.FireWeapons();
            break;
        case Key::Digit1:
        case Key::Digit2:
        case Key::Digit3:
        case Key::Digit4:
            // The digit keys have character codes, so '3' - '1' = 2 gives bit 4. The second group
            // counts from '5', which gives '7' the same bit in the secondary selection.
            SelectWeapon(document_.SelectedPrimary(), uint8_t(1 << (code - '1')),
                         document_.AvailablePrimary(), shift);
            break;
        case Key::Digit5:
        case Key::Digit6:
        case Key::Digit7:
        case Key::Digit8:
            SelectWeapon(document_.SelectedSecondary(), uint8_t(1 << (code - '5')),
                         document_.AvailableSecondary(), shift);
            break;
        case Key::F:
            document_.ToggleFramerate();
            break;
        case Key::Tab:
            document_.SelectNextTarget();
            break;
        default:
            // Leaves before UpdateLocalPlayer, so a key the game does not use has no effect on the
            // player.
            return false;
    }
    document_.UpdateLocalPlayer();
    return true;
}

void CKelView::OnOptionsRadar() {
    document_.ToggleRadar();
    // The ready light's square comes back from the cockpit picture.
    cockpitPose_[0] = 0;
}

void CKelView::OnOptionsRadarZoomIn() {
    // Repeats the condition that enables the menu item, so a zoom command that arrives with the
    // radar off changes nothing.
    if (document_.RadarShown()) document_.ZoomRadar(true);
}

void CKelView::OnOptionsRadarZoomOut() {
    if (document_.RadarShown()) document_.ZoomRadar(false);
}
