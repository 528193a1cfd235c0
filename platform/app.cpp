/*
 * Runs the program's event loop and hands each event to the view, the document or the application.
 * Events come from a queue of its own first, then from a source set by the program or, failing
 * that, from SDL. Run empties the queue, gives idle time and waits only when idle work rests,
 * while RunModal does the same job for a dialog with a nested loop. Menu choices made while the
 * overlay is drawn return through that queue as commands. OpenWindow must succeed before SDL
 * events or the menu can appear.
 */
#include "platform/app.h"

#include "platform/sdl_events.h"
#include "platform/ui_layer.h"

namespace platform {
namespace {

Application* current = nullptr;

// Before the window opens nothing can arrive, and a wait ends the loop.
class NoEvents : public EventSource {
  public:
    bool Poll(Event&) override { return false; }
    // Returning Quit instead of blocking keeps Run from hanging when there is no source at all.
    void Wait(Event& event) override { event.kind = Event::Kind::Quit; }
};

NoEvents noEvents;

}  // namespace

Application::Application() : presenter_(window_) {
    current = this;
}

Application::~Application() {
    // The view goes before the document, and the overlay is removed because its callback holds
    // this object's address.
    view_.reset();
    document_.reset();
    presenter_.SetOverlay(nullptr);
    if (current == this) current = nullptr;
}

Application* Application::Current() {
    return current;
}

bool Application::OpenWindow(std::string_view title, Size client) {
    // The event source refers to the UI layer, so it has to go first when a window is opened
    // again.
    systemEvents_.reset();
    ui_.reset();
    if (!window_.Open(title, client)) return false;
    ui_ = std::make_unique<UiLayer>(window_);
    window_.SetMenuBarHeight(ui_->Active() && !menu_.empty() ? ui_->MenuBarHeight() : 0);
    // Only now, with the menu bar's rows added, is the window's size final.
    window_.Show(true);
    systemEvents_ = std::make_unique<SdlEventSource>(
        window_, *ui_, [this](const Event& press) { return PreTranslate(press); });
    presenter_.SetOverlay([this] { DrawOverlay(); });
    return true;
}

bool Application::OpenDocument(std::unique_ptr<Document> document, std::unique_ptr<View> view) {
    // Both are stored before either is started, so the view's OnCreate can already reach the
    // document. If the view fails, OnNewDocument is not called.
    document_ = std::move(document);
    view_ = std::move(view);
    if (view_ && !view_->OnCreate()) return false;
    return !document_ || document_->OnNewDocument();
}

void Application::SetMenuBar(MenuBar menu) {
    menu_ = std::move(menu);
    if (ui_ && ui_->Active()) window_.SetMenuBarHeight(menu_.empty() ? 0 : ui_->MenuBarHeight());
}

void Application::SetEventSource(EventSource* source) {
    events_ = source;
}

void Application::PostNotify(int code) {
    // Without SDL's event system there is no queue to post to, and the notification is dropped.
    // Otherwise it comes back through the loop and ends in OnNotify.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event event{};
    event.type = SdlEventSource::NotifyType();
    event.user.code = code;
    SDL_PushEvent(&event);
}

bool Application::NextPending(Event& event) {
    // Commands and menu changes queued by the overlay go ahead of new input.
    if (!pending_.empty()) {
        event = pending_.front();
        pending_.pop_front();
        return true;
    }
    EventSource* source = events_ ? events_ : systemEvents_.get();
    return (source ? source : &noEvents)->Poll(event);
}

void Application::WaitNext(Event& event) {
    if (NextPending(event)) return;
    EventSource* source = events_ ? events_ : systemEvents_.get();
    (source ? source : &noEvents)->Wait(event);
}

int Application::Run() {
    current = this;
    quitting_ = false;
    // A failed start skips the loop but still releases the contents and runs OnExit.
    if (OnStartUp()) {
        int idleCount = 0;
        Event event;
        while (!quitting_) {
            while (!quitting_ && NextPending(event)) {
                Dispatch(event);
                idleCount = 0;
            }
            if (quitting_) break;
            // The count tells OnIdle how many idle calls have passed since the last event: 0, 1, 2
            // and so on while it returns true. Once it returns false the loop sleeps until an
            // event arrives, and counting starts again at 0.
            if (OnIdle(idleCount++)) continue;
            WaitNext(event);
            Dispatch(event);
            idleCount = 0;
            // Nothing else draws while idle rests: keep the menu bar answering.
            if (!quitting_ && ui_ && ui_->Active()) presenter_.ShowAgain();
        }
    }
    // The window's contents go before the program's own exit work, as when a window closes.
    view_.reset();
    document_.reset();
    return OnExit();
}

void Application::Dispatch(const Event& event) {
    switch (event.kind) {
        case Event::Kind::Quit:
            quitting_ = true;
            break;
        case Event::Kind::KeyDown:
        case Event::Kind::KeyUp:
            OnKey(event);
            break;
        case Event::Kind::MouseDown:
            Taken(event);
            break;
        case Event::Kind::FocusGained:
            if (view_) view_->OnActivate(true);
            break;
        case Event::Kind::FocusLost:
            // Keys let go while another window has the focus send no event here, and would
            // otherwise seem held down.
            keyboard_.ReleaseAll();
            if (view_) view_->OnActivate(false);
            break;
        case Event::Kind::Resized:
            ClientResized(event.size);
            break;
        case Event::Kind::Minimised:
            // OnFrameSize comes first and can keep the new size from the view by returning false.
            if (OnFrameSize(window_.ClientSize(), true) && view_) {
                view_->OnSize(window_.ClientSize(), true);
            }
            break;
        case Event::Kind::Exposed:
            if (view_) view_->OnDraw();
            break;
        case Event::Kind::Command:
            RunCommand(event.command);
            break;
        case Event::Kind::Notify:
            OnNotify(event.code);
            break;
        case Event::Kind::MenuOpened:
            if (view_) view_->OnEnterMenuLoop();
            break;
        case Event::Kind::MenuClosed:
            if (view_) view_->OnExitMenuLoop();
            break;
        case Event::Kind::None:
            break;
    }
}

void Application::OnKey(const Event& event) {
    if (event.kind == Event::Kind::KeyUp) {
        const KeyMessage message = keyboard_.KeyUp(event.key);
        if (view_) view_->OnKeyUp(message);
        return;
    }
    // A key taken here is not recorded as pressed and starts no accelerator. A release is not
    // offered, so it still reaches the view.
    if (Taken(event)) return;
    const KeyMessage message = keyboard_.KeyDown(event.key, event.repeat);
    if (const CommandId command = accelerators_.Find(message.key, message.modifiers)) {
        RunCommand(command);  // a disabled command swallows its key
        return;
    }
    if (view_) view_->OnKeyDown(message);
}

bool Application::Taken(const Event& event) {
    // The SDL source can offer a press to PreTranslate itself. The offered mark keeps the same
    // press from being offered twice.
    return !event.offered && PreTranslate(event);
}

void Application::ClientResized(Size client) {
    if (OnFrameSize(client, false) && view_) view_->OnSize(client, false);
}

// The view is asked first, then the document, and the application only if neither answered.
// RunCommand uses the same order, so state and action normally come from the same object.
CommandState Application::QueryCommand(CommandId command) {
    CommandState state;
    state.id = command;
    if (view_ && view_->OnUpdateCommand(state)) return state;
    if (document_ && document_->OnUpdateCommand(state)) return state;
    OnUpdateCommand(state);
    return state;
}

bool Application::RunCommand(CommandId command) {
    // The state is asked again at this point because a queued command may have been disabled since
    // its menu was drawn. Zero means no command.
    if (command == 0 || !QueryCommand(command).enabled) return false;
    if (view_ && view_->OnCommand(command)) return true;
    if (document_ && document_->OnCommand(command)) return true;
    return OnCommand(command);
}

int Application::RunModal(Modal& modal) {
    modal.open_ = true;
    modal.result_ = 0;
    // The outer dialog is remembered so that dialogs can nest; it becomes the top one again when
    // this one ends.
    Modal* outer = topModal_;
    topModal_ = &modal;
    ++modalDepth_;
    // A new dialog needs two frames to measure itself before it shows.
    int frames = 2;
    while (modal.IsOpen()) {
        // After the first two frames, one frame follows each event. OnFrameShown may close the
        // dialog, hence the test inside the loop and again before the wait.
        for (; frames > 0 && modal.IsOpen(); --frames) {
            presenter_.ShowAgain();
            modal.OnFrameShown();
        }
        frames = 1;
        if (!modal.IsOpen()) break;
        Event event;
        WaitNext(event);
        DispatchModal(modal, event);
    }
    presenter_.ShowAgain();
    --modalDepth_;
    topModal_ = outer;
    return modal.Result();
}

void Application::DispatchModal(Modal& modal, const Event& event) {
    switch (event.kind) {
        case Event::Kind::Quit:
            // Closing the dialog only ends the nested loop; the flag makes Run stop as well once
            // control is back there.
            quitting_ = true;
            modal.Close(modal.CancelResult());
            return;
        case Event::Kind::KeyDown:
            if (Taken(event)) return;
            keyboard_.KeyDown(event.key, event.repeat);
            break;
        case Event::Kind::KeyUp:
            keyboard_.KeyUp(event.key);
            break;
        case Event::Kind::MouseDown:
            if (Taken(event)) return;
            break;
        case Event::Kind::FocusLost:
            keyboard_.ReleaseAll();
            break;
        case Event::Kind::Notify:
            OnNotify(event.code);
            break;
        case Event::Kind::Resized:
            ClientResized(event.size);
            break;
        // Commands and menu changes are passed to the dialog but not run, so the program behind it
        // stays still.
        default:
            break;
    }
    modal.OnModalEvent(event);
}

void Application::DrawOverlay() {
    if (!ui_ || !ui_->Active()) return;
    std::vector<CommandId> chosen;
    bool open = false;
    const bool showMenu = !window_.IsFullScreen();
    ui_->Draw(
        presenter_.TextLines(), showMenu ? window_.MenuBarHeight() : 0, menu_, showMenu,
        [this](CommandId id) { return QueryCommand(id); }, chosen, open, topModal_);
    // Commands are queued, not run, because this is called while a frame is being drawn and a
    // command may open a dialog that draws frames itself.
    for (CommandId command : chosen) {
        Event event;
        event.kind = Event::Kind::Command;
        event.command = command;
        pending_.push_back(event);
    }
    // Only a change is reported, so the view gets one call on opening and one on closing, not one
    // for each frame.
    if (open != menuOpen_) {
        menuOpen_ = open;
        Event event;
        event.kind = open ? Event::Kind::MenuOpened : Event::Kind::MenuClosed;
        pending_.push_back(event);
    }
}

}  // namespace platform
