/*
 * Builds dialogs from controls placed in dialog units, draws them with Dear ImGui and runs them
 * through the application's modal loop. In each frame DrawModal draws the controls and queues what
 * the user did; OnFrameShown then hands the queue to OnControl once drawing is over. DataExchange
 * copies values between the controls and the variables passed to it, in the direction UpdateData
 * is given. Without a window DoModal draws nothing: an installed player works the dialog through
 * the same controls and handlers, or HeadlessAnswer replies when there is no player.
 */
#include "platform/dialog.h"

// Has to come before gl.h, which reads it while being included.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "platform/text_compare.h"

namespace platform {
namespace {

// Pixels per dialog unit: a control of 200 by 40 units is drawn 300 by 65 pixels.
constexpr float kUnitX = 1.5f;
constexpr float kUnitY = 1.625f;

Dialog::HeadlessPlayer& TheHeadlessPlayer() {
    // Constructed on first use, so a player can be set even during static initialisation.
    static Dialog::HeadlessPlayer player;
    return player;
}

// Folds only A to Z; other bytes compare by their char value. "Apple" and "apple" are equivalent
// here, neither less than the other.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) < lower(y);
    });
}

}  // namespace

void DataExchange::Text(int id, std::string& value) {
    if (saving_) {
        value = dialog_.ControlText(id);
    } else {
        dialog_.SetControlText(id, value);
    }
}

void DataExchange::ListString(int id, std::string& value) {
    if (saving_) {
        // With nothing selected the index is -1, ItemText answers an empty string, and that is
        // what gets saved.
        value = dialog_.ItemText(id, dialog_.Selection(id));
    } else {
        // An empty value clears the selection rather than being searched for as a prefix.
        dialog_.SetSelection(id, value.empty() ? -1 : dialog_.FindPrefix(id, value));
    }
}

void DataExchange::ComboString(int id, std::string& value) {
    if (saving_) {
        // Saves the edit field, not the selected item, so typed text that is in no list entry is
        // kept.
        value = dialog_.ControlText(id);
    } else {
        dialog_.SetSelection(id, value.empty() ? -1 : dialog_.FindPrefix(id, value));
        // Must follow SetSelection, which copies the whole matching item into the field: the value
        // "ab" may select "Abbey", yet the field still shows "ab".
        dialog_.SetControlText(id, value);
    }
}

Dialog::Dialog(std::string caption, int width, int height)
    : caption_(std::move(caption)), width_(width), height_(height) {}

Dialog::~Dialog() {
    for (Control& c : controls_) {
        // Textures exist only for pictures that have been drawn, so a dialog that never reached
        // the screen makes no GL call here. Otherwise the GL context must still be current.
        if (c.texture) glDeleteTextures(1, &c.texture);
    }
}

int Dialog::DoModal() {
    Application* app = Application::Current();
    if (!app || app->window().IsHeadless()) {
        // Works on a copy, so the player may install another one while it runs.
        const HeadlessPlayer player = TheHeadlessPlayer();
        if (!player) return HeadlessAnswer();
        // Trigger ignores a closed dialog, so it has to be open before the player starts.
        OpenWithoutLoop();
        shown_ = true;
        OnInitDialog();
        const int answer = player(*this);
        // A handler that already closed the dialog has set the result, and it wins over the
        // player's answer.
        if (IsOpen()) Close(answer);
        shown_ = false;
        return Result();
    }
    shown_ = true;
    OnInitDialog();
    const int result = app->RunModal(*this);
    shown_ = false;
    return result;
}

void Dialog::SetHeadlessPlayer(HeadlessPlayer player) {
    TheHeadlessPlayer() = std::move(player);
}

// Calls the handler at once instead of queuing the event. Closed dialogs, unknown ids and disabled
// controls are ignored, as a user could not work them either.
void Dialog::Trigger(int id, ControlEvent event) {
    if (IsOpen() && IsControlEnabled(id)) OnControl(id, event);
}

void Dialog::EndDialog(int result) {
    Close(result);
}

Dialog::Control* Dialog::Find(int id) {
    for (Control& c : controls_) {
        // Labels all carry id 0 and are passed over, so they cannot be enabled, read or changed by
        // id. Of several controls sharing an id, the first added is found.
        if (c.id == id && c.kind != Kind::Label) return &c;
    }
    return nullptr;
}

const Dialog::Control* Dialog::Find(int id) const {
    return const_cast<Dialog*>(this)->Find(id);
}

Dialog::Control& Dialog::Add(Kind kind, int id, std::string text, DialogRect at) {
    Control& control = controls_.emplace_back();
    control.kind = kind;
    control.id = id;
    control.text = std::move(text);
    control.at = at;
    return control;
}

void Dialog::AddLabel(std::string text, DialogRect at) {
    Add(Kind::Label, 0, std::move(text), at);
}

void Dialog::AddButton(int id, std::string text, DialogRect at, bool isDefault) {
    Add(Kind::Button, id, std::move(text), at).isDefault = isDefault;
}

void Dialog::AddListBox(int id, DialogRect at, bool sorted) {
    Add(Kind::ListBox, id, {}, at).sorted = sorted;
}

void Dialog::AddComboBox(int id, DialogRect at, bool sorted) {
    Add(Kind::ComboBox, id, {}, at).sorted = sorted;
}

void Dialog::AddPicture(int id, DialogRect at, std::vector<uint8_t> pixels, int width, int height,
                        const std::array<Colour, 256>& palette) {
    Control& picture = Add(Kind::Picture, id, {}, at);
    // A bad size or too few pixels leaves the control in place with no image, and DrawControl then
    // shows nothing for it.
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return;
    picture.pictureWidth = width;
    picture.pictureHeight = height;
    picture.rgba.reserve(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        // Each pixel is a palette index; a byte cannot exceed the 256 entries. A 2 by 2 picture
        // turns 4 indices into 16 bytes of opaque RGBA.
        const Colour c = palette[pixels[i]];
        picture.rgba.insert(picture.rgba.end(), {c.red, c.green, c.blue, 255});
    }
}

void Dialog::AddEdit(int id, DialogRect at) {
    Add(Kind::Edit, id, {}, at);
}

void Dialog::EnableControl(int id, bool enabled) {
    if (Control* c = Find(id)) c->enabled = enabled;
}

bool Dialog::IsControlEnabled(int id) const {
    const Control* c = Find(id);
    return c && c->enabled;
}

std::string Dialog::ControlText(int id) const {
    const Control* c = Find(id);
    return c ? c->text : std::string();
}

void Dialog::SetControlText(int id, std::string text) {
    if (Control* c = Find(id)) c->text = std::move(text);
}

void Dialog::ResetContent(int id) {
    if (Control* c = Find(id)) {
        c->items.clear();
        c->selection = -1;
    }
}

int Dialog::AddString(int id, std::string text) {
    Control* c = Find(id);
    if (!c) return -1;
    auto at = c->items.end();
    // The upper bound puts a new string after its equals, so equivalent entries keep the order
    // they were added in.
    if (c->sorted) at = std::upper_bound(c->items.begin(), c->items.end(), text, LessIgnoringCase);
    const int index = int(at - c->items.begin());
    c->items.insert(at, std::move(text));
    // Keeps the same string selected. With "alpha" and "gamma" listed and "gamma" selected (1),
    // adding "beta" to a sorted list returns 1 and moves the selection to 2. No selection (-1)
    // stays below every index.
    if (c->selection >= index) ++c->selection;
    return index;
}

int Dialog::ItemCount(int id) const {
    const Control* c = Find(id);
    return c ? int(c->items.size()) : 0;
}

std::string Dialog::ItemText(int id, int index) const {
    const Control* c = Find(id);
    if (!c || index < 0 || index >= int(c->items.size())) return {};
    return c->items[size_t(index)];
}

int Dialog::FindItem(int id, std::string_view text, bool prefixOnly) const {
    const Control* c = Find(id);
    if (!c) return -1;
    for (size_t i = 0; i < c->items.size(); ++i) {
        const std::string_view item = c->items[i];
        // Cuts the item to the length of the text; an item shorter than the text stays whole and
        // so cannot match it.
        const std::string_view compared = prefixOnly ? item.substr(0, text.size()) : item;
        if (EqualsIgnoringCase(compared, text)) return int(i);
    }
    return -1;
}

int Dialog::FindPrefix(int id, std::string_view prefix) const {
    return FindItem(id, prefix, true);
}

int Dialog::FindExact(int id, std::string_view text) const {
    return FindItem(id, text, false);
}

int Dialog::Selection(int id) const {
    const Control* c = Find(id);
    return c ? c->selection : -1;
}

void Dialog::SetSelection(int id, int index) {
    Control* c = Find(id);
    if (!c) return;
    // An index out of range means no selection. A combo box then keeps the text it has, since only
    // a real item is copied into the field.
    c->selection = index >= 0 && index < int(c->items.size()) ? index : -1;
    if (c->kind == Kind::ComboBox && c->selection >= 0) c->text = c->items[size_t(c->selection)];
}

bool Dialog::UpdateData(bool save) {
    DataExchange exchange(*this, save);
    ExchangeData(exchange);
    return true;
}

// Handles only clicks on the two standard buttons; edit, selection and close-up events end here
// unused.
void Dialog::OnControl(int id, ControlEvent event) {
    if (event != ControlEvent::Clicked) return;
    if (id == kDialogOk) OnOk();
    if (id == kDialogCancel) OnCancel();
}

void Dialog::OnOk() {
    if (UpdateData(true)) EndDialog(kDialogOk);
}

// Draws one control and appends the user's actions to `events` without calling a handler, so the
// control list is not changed while DrawModal walks it.
void Dialog::DrawControl(Control& c, std::vector<std::pair<int, ControlEvent>>& events) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Controls are placed relative to the area below the title bar and inside the padding.
    const ImVec2 origin(style.WindowPadding.x, ImGui::GetFrameHeight() + style.WindowPadding.y);
    ImGui::SetCursorPos(ImVec2(origin.x + c.at.x * kUnitX, origin.y + c.at.y * kUnitY));
    const ImVec2 size(c.at.width * kUnitX, c.at.height * kUnitY);
    // The address sets apart controls with equal texts or ids. It has to stay the same between
    // frames, or ImGui would take the control for a new one and lose its focus.
    ImGui::PushID(&c);
    ImGui::BeginDisabled(!c.enabled);
    switch (c.kind) {
        case Kind::Label:
            ImGui::TextUnformatted(c.text.c_str());
            break;
        case Kind::Button:
            if (ImGui::Button(c.text.c_str(), size))
                events.emplace_back(c.id, ControlEvent::Clicked);
            break;
        case Kind::Edit:
            ImGui::SetNextItemWidth(size.x);
            if (ImGui::InputText("##edit", &c.text))
                events.emplace_back(c.id, ControlEvent::EditChanged);
            break;
        case Kind::ListBox:
            if (ImGui::BeginListBox("##list", size)) {
                for (size_t i = 0; i < c.items.size(); ++i) {
                    ImGui::PushID(int(i));
                    if (ImGui::Selectable(c.items[i].c_str(), c.selection == int(i)) &&
                        c.selection != int(i)) {
                        c.selection = int(i);
                        events.emplace_back(c.id, ControlEvent::SelectionChanged);
                    }
                    ImGui::PopID();
                }
                ImGui::EndListBox();
            }
            break;
        case Kind::Picture:
            if (c.rgba.empty()) break;
            // Uploaded at the first drawing, when a GL context is there, and reused in later
            // frames. The picture is shown at its own pixel size, not scaled by the dialog units.
            if (!c.texture) {
                glGenTextures(1, &c.texture);
                glBindTexture(GL_TEXTURE_2D, c.texture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.pictureWidth, c.pictureHeight, 0,
                             GL_RGBA, GL_UNSIGNED_BYTE, c.rgba.data());
            }
            ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(c.texture)),
                         ImVec2(float(c.pictureWidth), float(c.pictureHeight)));
            break;
        case Kind::ComboBox: {
            // An edit field with a drop-down list beside it.
            const float arrow = ImGui::GetFrameHeight();
            ImGui::SetNextItemWidth(size.x - arrow);
            if (ImGui::InputText("##text", &c.text))
                events.emplace_back(c.id, ControlEvent::EditChanged);
            ImGui::SameLine(0, 0);
            if (ImGui::ArrowButton("##open", ImGuiDir_Down)) ImGui::OpenPopup("##items");
            bool open = false;
            if (ImGui::BeginPopup("##items")) {
                open = true;
                for (size_t i = 0; i < c.items.size(); ++i) {
                    ImGui::PushID(int(i));
                    // Picking an item queues nothing by itself. The popup still counts as open in
                    // this frame; CloseUp follows in the next one, when the selection and text are
                    // already set.
                    if (ImGui::Selectable(c.items[i].c_str(), c.selection == int(i))) {
                        c.selection = int(i);
                        c.text = c.items[i];
                        ImGui::CloseCurrentPopup();
                    }
                    ImGui::PopID();
                }
                ImGui::EndPopup();
            }
            // Compares with the last frame, so CloseUp comes once per closing, also when the list
            // is dismissed without a choice.
            if (c.popupOpen && !open) events.emplace_back(c.id, ControlEvent::CloseUp);
            c.popupOpen = open;
            break;
        }
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

void Dialog::DrawModal() {
    const std::string id = caption_ + "##dialog";
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    // Adds the title bar and the padding on both sides, matching the origin in DrawControl, so the
    // given width and height remain for the controls.
    ImGui::SetNextWindowSize(
        ImVec2(width_ * kUnitX + style.WindowPadding.x * 2,
               height_ * kUnitY + ImGui::GetFrameHeight() + style.WindowPadding.y * 2));
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings)) {
        return;
    }
    // The last drawing after Close takes the popup down. EndPopup is still owed, because
    // BeginPopupModal returned true.
    if (!IsOpen()) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    for (Control& c : controls_)
        DrawControl(c, events_);
    // Read after the controls, so an edit made in the same frame is handled before the click that
    // Escape or Enter stands for. Escape needs no Cancel button and wins over Enter.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        events_.emplace_back(kDialogCancel, ControlEvent::Clicked);
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
        for (const Control& c : controls_) {
            if (c.isDefault && c.enabled) events_.emplace_back(c.id, ControlEvent::Clicked);
        }
    }
    ImGui::EndPopup();
}

void Dialog::OnFrameShown() {
    // Handlers run outside the frame, so that they may change the controls freely and show
    // message boxes or other dialogs.
    const std::vector<std::pair<int, ControlEvent>> events = std::move(events_);
    events_.clear();
    for (const auto& [control, event] : events) {
        // Once a handler closes the dialog the remaining events are dropped, so a second click
        // from the same frame cannot change the result.
        if (!IsOpen()) break;
        OnControl(control, event);
    }
}

}  // namespace platform
