#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace platform {

// Dialog answers of the standard buttons (their control ids).
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// A control's place in dialog units (about 1.5 pixels across, 1.6 down).
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class ControlEvent { Clicked, SelectionChanged, EditChanged, CloseUp };

class Dialog;

// Moves values between a dialog's controls and its fields: saving reads the controls.
class DataExchange {
  public:
    DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
    bool Saving() const { return saving_; }
    // An edit field's text.
    void Text(int id, std::string& value);
    // A list box: saving takes the selected item's text (empty without a selection); loading
    // selects the first item that begins with the value, ignoring case.
    void ListString(int id, std::string& value);
    // An editable combo box: saving takes the edit text; loading selects the first item that
    // begins with the value, ignoring case, and puts the value into the edit text.
    void ComboString(int id, std::string& value);

  private:
    Dialog& dialog_;
    bool saving_;
};

// A modal dialog as a class: controls laid out in dialog units, data exchange with the
// fields of the derived class, and handlers for the controls' events. Drawn with the
// window's interface layer over the last frame.
class Dialog : public Modal {
  public:
    Dialog(std::string caption, int width, int height);
    ~Dialog() override;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the dialog and returns its answer. Without a display it is not shown and the
    // answer is HeadlessAnswer(), unless a headless player is set.
    int DoModal();
    // Stands in for the player where no display exists (tests): each dialog is initialised as
    // if on screen and handed to it; it works the controls through Trigger, and its answer
    // ends the dialog unless a handler ended it first. An empty function removes it.
    using HeadlessPlayer = std::function<int(Dialog&)>;
    static void SetHeadlessPlayer(HeadlessPlayer player);
    // What a click or an edit of the control does on screen: its handler runs, while the
    // dialog is open and the control enabled.
    void Trigger(int id, ControlEvent event);
    void EndDialog(int result);
    // True while the dialog is on screen.
    bool IsShown() const { return shown_; }

    void AddLabel(std::string text, DialogRect at);
    void AddButton(int id, std::string text, DialogRect at, bool isDefault = false);
    void AddListBox(int id, DialogRect at, bool sorted);
    void AddComboBox(int id, DialogRect at, bool sorted);
    void AddEdit(int id, DialogRect at);
    // An 8-bit picture shown through its own palette, drawn at its size in pixels from the
    // control's top-left corner. A picture whose pixels do not fill width x height is not shown.
    void AddPicture(int id, DialogRect at, std::vector<uint8_t> pixels, int width, int height,
                    const std::array<Colour, 256>& palette);

    void EnableControl(int id, bool enabled);
    bool IsControlEnabled(int id) const;
    std::string ControlText(int id) const;
    void SetControlText(int id, std::string text);

    // The item lists of list and combo boxes; a sorted box keeps its items in ASCII order
    // ignoring case. Indexes out of range are ignored or answer -1 / "".
    void ResetContent(int id);
    int AddString(int id, std::string text);
    int ItemCount(int id) const;
    std::string ItemText(int id, int index) const;
    int FindPrefix(int id, std::string_view prefix) const;  // ignoring case; -1 when none
    int FindExact(int id, std::string_view text) const;     // ignoring case; -1 when none
    int Selection(int id) const;
    void SetSelection(int id, int index);

    // Saving (true) or loading (false) through ExchangeData.
    bool UpdateData(bool save);

    // What the interface layer and the modal loop call; the game does not.
    void DrawModal() override;
    void OnFrameShown() override;
    int CancelResult() const override { return kDialogCancel; }

  protected:
    virtual void OnInitDialog() { UpdateData(false); }
    virtual void ExchangeData(DataExchange&) {}
    // By default button 1 runs OnOk and button 2 OnCancel.
    virtual void OnControl(int id, ControlEvent event);
    virtual void OnOk();
    virtual void OnCancel() { EndDialog(kDialogCancel); }
    virtual int HeadlessAnswer() const { return kDialogCancel; }

  private:
    friend class DataExchange;
    enum class Kind { Label, Button, ListBox, ComboBox, Edit, Picture };
    struct Control {
        Kind kind = Kind::Label;
        int id = 0;
        std::string text;
        DialogRect at;
        bool enabled = true;
        bool isDefault = false;
        bool sorted = false;
        std::vector<std::string> items;
        int selection = -1;
        bool popupOpen = false;
        std::vector<uint8_t> rgba;  // a picture's colours, made into a texture when first drawn
        int pictureWidth = 0;
        int pictureHeight = 0;
        unsigned texture = 0;
    };
    Control& Add(Kind kind, int id, std::string text, DialogRect at);
    int FindItem(int id, std::string_view text, bool prefixOnly) const;
    Control* Find(int id);
    const Control* Find(int id) const;
    void DrawControl(Control& control, std::vector<std::pair<int, ControlEvent>>& events);

    std::string caption_;
    int width_;
    int height_;
    std::vector<Control> controls_;
    std::vector<std::pair<int, ControlEvent>> events_;  // of the last frame, for the handlers
    bool shown_ = false;
};

}  // namespace platform
