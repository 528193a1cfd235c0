/*
 * Runs the application loop against scripted events and compares a shared text log with the
 * expected order of calls. ScriptedApp owns the log; its event source and the views, documents and
 * modals built by the tests write to the same one. Events in ready are pending at once, while each
 * wait releases the next batch from later. When no batch is left the source supplies a quit, so a
 * scripted run ends. SignalledApp sets no event source and uses the window system's own queue
 * instead.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace {

using platform::CommandId;
using platform::CommandState;
using platform::Event;
using platform::Key;

Event KeyDown(Key key, bool repeat = false) {
    Event event;
    event.kind = Event::Kind::KeyDown;
    event.key = key;
    event.repeat = repeat;
    return event;
}

Event Of(Event::Kind kind) {
    Event event;
    event.kind = kind;
    return event;
}

// Events that are pending now, and batches that arrive one per wait.
class ScriptedEvents : public platform::EventSource {
  public:
    explicit ScriptedEvents(std::vector<std::string>& log) : log_(log) {}
    bool Poll(Event& event) override {
        if (ready.empty()) return false;
        event = ready.front();
        ready.pop_front();
        return true;
    }
    void Wait(Event& event) override {
        log_.push_back("wait");
        if (later.empty()) later.push_back({Of(Event::Kind::Quit)});
        for (const Event& e : later.front())
            ready.push_back(e);
        later.pop_front();
        // A wait has to return with an event in hand, so the first of the batch is taken here and
        // the rest stay in ready for later polls. With an empty batch and nothing ready, event
        // would be left unchanged.
        Poll(event);
    }
    std::deque<Event> ready;
    std::deque<std::vector<Event>> later;

  private:
    std::vector<std::string>& log_;
};

std::string Name(Key key) {
    const int code = int(key);
    if (key == Key::Return) return "Return";
    if (code > 32 && code < 128) return std::string(1, char(code));
    return "#" + std::to_string(code);
}

class LoggingView : public platform::View {
  public:
    explicit LoggingView(std::vector<std::string>& log) : log_(log) {}
    // Logging the destruction lets the tests check when the view dies: before "exit", while the
    // app's log still exists.
    ~LoggingView() override { log_.push_back("view gone"); }
    bool OnKeyDown(const platform::KeyMessage& m) override {
        log_.push_back("key " + Name(m.key) + (m.repeat ? " repeat" : ""));
        return true;
    }
    bool OnCommand(CommandId id) override {
        if (id != 10) return false;
        log_.push_back("view command 10");
        return true;
    }
    bool OnUpdateCommand(CommandState& state) override {
        if (state.id != 11) return false;
        state.Enable(false);
        return true;
    }
    void OnEnterMenuLoop() override { log_.push_back("menu"); }

  private:
    std::vector<std::string>& log_;
};

class LoggingDocument : public platform::Document {
  public:
    explicit LoggingDocument(std::vector<std::string>& log) : log_(log) {}
    bool OnCommand(CommandId id) override {
        log_.push_back("document command " + std::to_string(id));
        return id == 12;
    }

  private:
    std::vector<std::string>& log_;
};

// Closes on Return with 7; every other key is logged.
class KeyModal : public platform::Modal {
  public:
    explicit KeyModal(std::vector<std::string>& log) : log_(log) {}
    void OnModalEvent(const Event& event) override {
        if (event.kind != Event::Kind::KeyDown) return;
        if (event.key == Key::Return) {
            Close(7);
        } else {
            log_.push_back("modal key " + Name(event.key));
        }
    }

  private:
    std::vector<std::string>& log_;
};

class ScriptedApp : public platform::Application {
  public:
    // log is declared before events, so it exists before the source that refers to it and outlives
    // it. The source is set here, before a test can call Run.
    ScriptedApp() : events(log) { SetEventSource(&events); }

    // The answer of each idle call in turn (false once the list is used up), and what to do
    // at a given call.
    std::vector<bool> idleAnswers;
    std::function<void(int call)> atIdle;
    bool startUp = true;
    std::vector<std::string> log;
    ScriptedEvents events;
    int idleCalls = 0;

  protected:
    bool OnStartUp() override {
        log.push_back("start");
        return startUp;
    }
    int OnExit() override {
        log.push_back("exit");
        return 3;
    }
    bool OnIdle(int count) override {
        log.push_back("idle " + std::to_string(count));
        // The number is taken before the hook runs and counts calls over the whole run, whereas
        // count starts again at 0 after events. Call 2 can therefore be logged as "idle 0".
        const int call = idleCalls++;
        if (atIdle) atIdle(call);
        return call < int(idleAnswers.size()) && idleAnswers[size_t(call)];
    }
    bool OnCommand(CommandId id) override {
        log.push_back("app command " + std::to_string(id));
        return true;
    }
    bool PreTranslate(const Event& event) override { return taken && taken(event); }

  public:
    // The pre-translation's answer; none takes nothing.
    std::function<bool(const Event&)> taken;
};

using Log = std::vector<std::string>;

TEST(ApplicationLoop, HandlesEveryPendingEventBeforeIdleAndBlocksWhenIdleRests) {
    ScriptedApp app;
    app.events.ready = {KeyDown(Key::A), KeyDown(Key::B, true)};
    app.events.later = {{KeyDown(Key::C), KeyDown(Key::D)}};
    // Calls 0 and 1 return true and so ask for more; call 1 also queues E, which makes call 2
    // start at count 0 again. Call 2 returns false, so the loop waits for C and D, and call 3
    // leads to the final wait.
    app.idleAnswers = {true, true, false, false};
    // An event that comes in while idle keeps asking is handled before the next idle call,
    // which then counts from 0 again.
    app.atIdle = [&](int call) {
        if (call == 1) app.events.ready.push_back(KeyDown(Key::E));
    };
    app.OpenDocument(nullptr, std::make_unique<LoggingView>(app.log));
    // Drops what opening the document logged, so that the expected list begins with "start".
    app.log.clear();
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(app.log, (Log{"start", "key A", "key B repeat", "idle 0", "idle 1", "key E", "idle 0",
                            "wait", "key C", "key D", "idle 0", "wait", "view gone", "exit"}));
}

TEST(ApplicationLoop, StartUpRefusedStillExits) {
    ScriptedApp app;
    app.startUp = false;
    EXPECT_EQ(app.Run(), 3);
    // A refused start skips events and idle, yet OnExit still runs and its 3 is what Run returns.
    EXPECT_EQ(app.log, (Log{"start", "exit"}));
}

TEST(ApplicationLoop, ModalIsANestedLoopWithoutIdleThatShowsTheLastFrameAgain) {
    ScriptedApp app;
    KeyModal modal(app.log);
    app.idleAnswers = {false};
    int answer = 0;
    uint64_t shownBefore = 0;
    app.atIdle = [&](int call) {
        if (call != 0) return;
        shownBefore = app.presenter().ShownCount();
        answer = app.RunModal(modal);
        app.log.push_back("modal answered " + std::to_string(answer));
        EXPECT_GE(app.presenter().ShownCount(), shownBefore + 3);
    };
    app.events.later = {{KeyDown(Key::X)}, {KeyDown(Key::Return)}, {KeyDown(Key::Y)}};
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(answer, 7);
    // X and Return are consumed by the nested loop, with no "idle" between its two waits. Y goes
    // to the outer loop and leaves no entry, because no view is open to log it.
    EXPECT_EQ(app.log, (Log{"start", "idle 0", "wait", "modal key X", "wait", "modal answered 7",
                            "wait", "idle 0", "wait", "exit"}));
}

TEST(ApplicationLoop, PressesGoToThePreTranslationFirstInAModalToo) {
    ScriptedApp app;
    KeyModal modal(app.log);
    app.OpenDocument(nullptr, std::make_unique<LoggingView>(app.log));
    app.log.clear();
    app.idleAnswers = {false};
    // Takes X and every mouse press.
    app.taken = [&](const Event& event) {
        const bool mouse = event.kind == Event::Kind::MouseDown;
        app.log.push_back(mouse ? "offered mouse" : "offered " + Name(event.key));
        return mouse || event.key == Key::X;
    };
    app.atIdle = [&](int call) {
        if (call == 0) app.log.push_back("answer " + std::to_string(app.RunModal(modal)));
    };
    Event offered = KeyDown(Key::X);
    offered.offered = true;  // its queue asked already and was told no
    // The first batch reaches the modal's loop: the hook takes X and the mouse press, while the X
    // marked as offered skips the hook and reaches the modal. The last batch goes to the outer
    // loop, where X is taken and Y is offered, refused and then logged by the view.
    app.events.later = {{KeyDown(Key::X), Of(Event::Kind::MouseDown), offered},
                        {KeyDown(Key::Return)},
                        {KeyDown(Key::X), KeyDown(Key::Y)}};
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(app.log, (Log{"start", "idle 0", "wait", "offered X", "offered mouse", "modal key X",
                            "wait", "offered Return", "answer 7", "wait", "offered X", "offered Y",
                            "key Y", "idle 0", "wait", "view gone", "exit"}));
}

TEST(ApplicationLoop, QuitInsideAModalClosesItAndEndsTheProgram) {
    ScriptedApp app;
    KeyModal modal(app.log);
    // An answer of true asks for another idle call, yet none follows: the quit that closes the
    // modal also ends the outer loop. RunModal returns 2 in that case, not the 7 of a modal closed
    // by Return.
    app.idleAnswers = {true, true};
    app.atIdle = [&](int call) {
        if (call == 0) app.log.push_back("answer " + std::to_string(app.RunModal(modal)));
    };
    app.events.later = {{Of(Event::Kind::Quit)}};
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(app.log, (Log{"start", "idle 0", "wait", "answer 2", "exit"}));
}

TEST(ApplicationLoop, AcceleratorsRunEnabledCommandsAndRoutingFallsThrough) {
    ScriptedApp app;
    app.OpenDocument(std::make_unique<LoggingDocument>(app.log),
                     std::make_unique<LoggingView>(app.log));
    app.Accelerators().Add(Key::Return, platform::kAlt, 10);
    app.Accelerators().Add(Key::F2, 0, 11);
    // Command 12 is refused by the view and taken by the document; 13 is refused by both and ends
    // at the app.
    app.Accelerators().Add(Key::C, 0, 12);
    app.Accelerators().Add(Key::R, 0, 13);
    Event leftAlt = KeyDown(Key::LeftAlt);
    Event altUp = Of(Event::Kind::KeyUp);
    altUp.key = Key::LeftAlt;
    // The first Return comes without Alt, so it misses its accelerator and reaches the view as a
    // key; once left Alt is down, the same key runs command 10. The release matters: with Alt
    // still held, F2, C and R would not match their entries, which ask for no modifier.
    app.events.ready = {KeyDown(Key::Return), leftAlt,         KeyDown(Key::Return), altUp,
                        KeyDown(Key::F2),     KeyDown(Key::C), KeyDown(Key::R)};
    EXPECT_FALSE(app.QueryCommand(11).enabled);
    EXPECT_TRUE(app.QueryCommand(13).enabled);
    app.log.clear();
    app.Run();
    // F2's command is disabled: its key is swallowed and nothing runs.
    EXPECT_EQ(app.log, (Log{"start", "key Return", "key #130", "view command 10",
                            "document command 12", "document command 13", "app command 13",
                            "idle 0", "wait", "view gone", "exit"}));
}

TEST(ApplicationLoop, MenuLoopAndCommandEventsReachTheView) {
    ScriptedApp app;
    app.OpenDocument(nullptr, std::make_unique<LoggingView>(app.log));
    Event command = Of(Event::Kind::Command);
    command.command = 10;
    app.events.ready = {Of(Event::Kind::MenuOpened), command};
    app.log.clear();
    app.Run();
    EXPECT_EQ(app.log,
              (Log{"start", "menu", "view command 10", "idle 0", "wait", "view gone", "exit"}));
}

// The window system's own queue, headless: a posted notification arrives in the loop, and a
// termination signal becomes a quit that ends a loop blocked in its wait.
class SignalledApp : public platform::Application {
  public:
    std::vector<int> notes;
    int idleCalls = 0;

  protected:
    bool OnStartUp() override {
        if (!OpenWindow("test", {64, 48})) return false;
        PostNotify(5);
        return true;
    }
    bool OnIdle(int) override {
        // raise returns after the signal has been handled, so the signal comes before the wait
        // that follows the false below. A wait that missed it would block forever, and an
        // unhandled SIGTERM would kill the test program.
        if (++idleCalls == 1) std::raise(SIGTERM);
        return false;
    }
    void OnNotify(int code) override { notes.push_back(code); }
    int OnExit() override { return 0; }
};

TEST(ApplicationLoop, TerminationSignalEndsTheLoopCleanly) {
    // SDL reads this when video starts, so it must be set before Run opens the window. The dummy
    // driver needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SignalledApp app;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.notes, std::vector<int>{5});
    EXPECT_EQ(app.idleCalls, 1);
}

}  // namespace
