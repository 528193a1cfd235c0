#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/geometry.h"
#include "platform/keyboard.h"
#include "platform/present.h"
#include "platform/window.h"

namespace platform {

// What the loop hands on, already translated from the window system.
struct Event {
    enum class Kind {
        None,     // handled below the application (the menu bar's own mouse work)
        Quit,     // window closed, or a termination signal
        KeyDown,  // `key` (raw side key, `repeat` set for auto-repeat)
        KeyUp,
        MouseDown,
        FocusGained,
        FocusLost,
        Resized,  // `size`: the new client size
        Minimised,
        Exposed,     // the window needs repainting
        Command,     // `command`, chosen from the menu
        Notify,      // `code`, posted by a service (the music's end)
        MenuOpened,  // the menu bar opened a menu
        MenuClosed,
    };
    Kind kind = Kind::None;
    Key key = Key::None;
    bool repeat = false;
    Size size{};
    CommandId command = 0;
    int code = 0;
    // A key or mouse press the window system's queue has already offered to the
    // pre-translation, before its interface layer saw it.
    bool offered = false;
};

// The queue the loop reads: the window system's, or a scripted one in tests.
class EventSource {
  public:
    virtual ~EventSource() = default;
    // Takes the next pending event without waiting; false when none is pending.
    virtual bool Poll(Event& event) = 0;
    // Waits for the next event.
    virtual void Wait(Event& event) = 0;
};

class Application;

// The game's data. The application owns it.
class Document {
  public:
    virtual ~Document() = default;
    // A new game in this document; false ends the program.
    virtual bool OnNewDocument() { return true; }
    virtual bool OnCommand(CommandId) { return false; }
    virtual bool OnUpdateCommand(CommandState&) { return false; }
};

// What the window shows. The application owns it; the hooks run on the loop's thread.
class View {
  public:
    virtual ~View() = default;
    // The window exists; false ends the program.
    virtual bool OnCreate() { return true; }
    // Draw and present one frame.
    virtual void OnDraw() {}
    virtual void OnActivate(bool /*active*/) {}
    // A key went down (repeat set for auto-repeat) or up; true when it was the game's.
    virtual bool OnKeyDown(const KeyMessage&) { return false; }
    virtual bool OnKeyUp(const KeyMessage&) { return false; }
    virtual void OnSize(Size /*client*/, bool /*minimised*/) {}
    virtual void OnEnterMenuLoop() {}
    virtual void OnExitMenuLoop() {}
    virtual bool OnCommand(CommandId) { return false; }
    virtual bool OnUpdateCommand(CommandState&) { return false; }
};

// Something run by the application's nested loop until it closes: a dialog, in tests a
// scripted stand-in.
class Modal {
  public:
    virtual ~Modal() = default;
    // One event reaches the modal (the window system's input also reaches the dialog's widgets).
    virtual void OnModalEvent(const Event&) {}
    // Drawn over the last frame each time it is shown again, and once more after it closed
    // (to take its window down).
    virtual void DrawModal() {}
    // After each such frame is on screen, outside the drawing: where its handlers may show
    // message boxes or further modals.
    virtual void OnFrameShown() {}
    bool IsOpen() const { return open_; }
    int Result() const { return result_; }
    void Close(int result) {
        result_ = result;
        open_ = false;
    }
    // The answer when the loop must end (a quit while it is open).
    virtual int CancelResult() const { return 2; }

  protected:
    // Opens it outside the application's loop, for a stand-in that works it without a display.
    void OpenWithoutLoop() {
        open_ = true;
        result_ = 0;
    }

  private:
    friend class Application;
    bool open_ = false;
    int result_ = 0;
};

class UiLayer;

// The program: owns the window, the presenter, the keyboard table, the document and the
// view, and runs the idle-driven loop.
class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The running application (the last constructed one), or null.
    static Application* Current();

    // Start-up, the loop, exit: returns OnExit's code. When OnStartUp answers false the loop
    // does not run, and OnExit still does.
    int Run();

    // Opens the main window with a client area of `client`, and the menu bar if one is set.
    bool OpenWindow(std::string_view title, Size client);
    // Takes the document and the view, runs the view's creation and the document's new game;
    // false when either refuses.
    bool OpenDocument(std::unique_ptr<Document> document, std::unique_ptr<View> view);

    // The window's client area now has this size (as when the window system reports a resize):
    // the frame's size rule and then the view see it.
    void ClientResized(Size client);

    // Ends the loop after the events already handled.
    void Quit() { quitting_ = true; }
    bool IsQuitting() const { return quitting_; }

    // The nested loop: returns when the modal closes, with its result. Idle is not called;
    // the last frame is shown again after each event. A quit closes it with CancelResult and
    // then ends the outer loop too.
    int RunModal(Modal& modal);
    bool InModal() const { return modalDepth_ > 0; }

    // Routes a command to the view, the document and the application, each asked first for
    // its state: a disabled command does not run. True when someone ran it.
    bool RunCommand(CommandId command);
    // The update pass for one command.
    CommandState QueryCommand(CommandId command);

    void SetMenuBar(MenuBar menu);
    const MenuBar& Menus() const { return menu_; }
    AcceleratorTable& Accelerators() { return accelerators_; }

    // Posts a notification from any thread; it arrives as OnNotify in the loop.
    static void PostNotify(int code);

    // Replaces the window system's events (tests); null restores them.
    void SetEventSource(EventSource* source);

    Window& window() { return window_; }
    Presenter& presenter() { return presenter_; }
    Keyboard& keyboard() { return keyboard_; }
    Document* document() { return document_.get(); }
    View* view() { return view_.get(); }

  protected:
    virtual bool OnStartUp() { return true; }
    virtual int OnExit() { return 0; }
    // One idle call; `count` counts the calls since the last event. True asks to be called
    // again at once; false lets the loop wait for the next event.
    virtual bool OnIdle(int /*count*/) { return false; }
    // Offered every key press and mouse press before anything else, in a modal's loop too;
    // true drops it.
    virtual bool PreTranslate(const Event&) { return false; }
    virtual void OnNotify(int /*code*/) {}
    // The frame's size rule, before the view sees a new client size or a minimise; false keeps
    // the size from the view (the frame asked the window for another).
    virtual bool OnFrameSize(Size /*client*/, bool /*minimised*/) { return true; }
    virtual bool OnCommand(CommandId) { return false; }
    virtual bool OnUpdateCommand(CommandState&) { return false; }

  private:
    void Dispatch(const Event& event);
    void DispatchModal(Modal& modal, const Event& event);
    void OnKey(const Event& event);
    // The press was taken by the pre-translation, now or by the queue that delivered it.
    bool Taken(const Event& event);
    void DrawOverlay();
    bool NextPending(Event& event);
    void WaitNext(Event& event);

    Window window_;
    Presenter presenter_;
    Keyboard keyboard_;
    AcceleratorTable accelerators_;
    MenuBar menu_;
    std::unique_ptr<UiLayer> ui_;
    std::unique_ptr<EventSource> systemEvents_;
    EventSource* events_ = nullptr;
    std::unique_ptr<Document> document_;
    std::unique_ptr<View> view_;
    std::deque<Event> pending_;
    Modal* topModal_ = nullptr;
    int modalDepth_ = 0;
    bool quitting_ = false;
    bool menuOpen_ = false;
};

}  // namespace platform
