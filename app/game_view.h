// The game view: owns the render view and the frame, paces the world clock, runs one frame of
// the game in its fixed order and turns key presses into game actions.
#pragma once

#include <cstdint>
#include <memory>

#include "app/frame_surface.h"
#include "game/document_view.h"
#include "platform/app.h"
#include "render/render_view.h"

class CKelDoc;
class CSoundSystem;

constexpr platform::CommandId kCommandSoundEnabled = 32783;

class CKelView : public platform::View, public DocumentView {
  public:
    static constexpr int32_t kMaxWorldStep = 5000;  // ms
    static constexpr uint32_t kHitFlashLength = 500;
    static constexpr platform::Size kFrameSize{640, 480};
    static constexpr int32_t kCockpitWorldRows = 312;  // the world's rows above the cockpit

    CKelView(CKelDoc& document, platform::Application& application);
    ~CKelView() override;
    CKelView(const CKelView&) = delete;
    CKelView& operator=(const CKelView&) = delete;

    bool OnCreate() override;
    void OnDraw() override;
    void OnActivate(bool active) override;
    bool OnKeyDown(const platform::KeyMessage& key) override;
    void OnSize(platform::Size client, bool minimised) override;
    void OnEnterMenuLoop() override { m_bInMenuLoop = 1; }
    void OnExitMenuLoop() override { m_bInMenuLoop = 0; }
    bool OnCommand(platform::CommandId command) override;
    bool OnUpdateCommand(platform::CommandState& state) override;
    // Sound off releases the sound module's device, effects and tune; on sets them up again.
    void OnOptionsSoundEnabled();

    void AdvanceFrame() override;
    bool EnemiesActive() const override { return m_bEnemiesActive != 0; }
    bool IsViewActive() const override;
    void ForceFullRepaint() override { m_bBackgroundErased = 0; }

    // One frame of the game into the render view's frame buffer.
    void RenderGameFrame();
    // True when the key was a game key; the local player is updated after each one.
    bool HandleKey(const platform::KeyMessage& key);
    // The statistics text over the frame while the framerate switch is on, else none.
    void DrawStatusText();

    const RenderView& renderView() const { return m_renderView; }
    const FrameSurface& surface() const { return surface_; }
    float FramesPerSecond() const { return framesPerSecond_; }
    // The gun fired in the last frame: its muzzle flashes belong on that frame.
    bool GunFired() const { return fired_ != 0; }
    // Test-only: every frame shows the test pattern (see test_pattern.h).
    void ShowTestPattern(bool on) { testPattern_ = on; }

    int32_t m_bEnemiesActive = 1;
    int32_t m_bSoundEnabled = 1;
    int32_t m_bBackgroundErased = 0;
    int32_t m_bSwitchingMode = 0;
    int32_t m_bFullScreen = 0;
    int32_t m_bCockpit = 1;
    int32_t m_bInMenuLoop = 0;
    int32_t m_bHasFocus = 0;
    int32_t m_bFullScreenHasFocus = 0;

  protected:
    // The frame's steps, each a call of its own so that the order can be followed.
    virtual void AdvanceWorldClock(int32_t milliseconds);
    virtual void UpdateObjects();
    virtual void MovePlayers();
    virtual void RenderWorld();

    CKelDoc& document_;

  private:
    void InitRenderView();
    void CreateDibSurface(platform::Size requested);
    void CountFrame(uint32_t now);
    // The frame's gun: while the trigger is held, one shot per 200 ms.
    void FireGun();
    // The render view's frame memory is the frame's pixels.
    void PointAtFrame();

    platform::Application& application_;
    RenderView m_renderView;
    FrameSurface surface_;
    std::unique_ptr<CSoundSystem> sound_;
    float fieldOfView_ = 0.6f;
    uint32_t frameWindowStart_ = 0;
    uint32_t framesInWindow_ = 0;
    float framesPerSecond_ = 15.0f;
    uint32_t lastFrameTime_ = 0;
    uint32_t lastGunShot_ = 0;
    int32_t mayFire_ = 0;
    int32_t fired_ = 0;
    bool testPattern_ = false;
};
