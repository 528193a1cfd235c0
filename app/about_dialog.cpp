/*
 * Builds the whole box in the constructor from fixed text and positions. The OK button carries
 * kDialogOk, the same id HeadlessAnswer returns, so a click and a run without a display use one
 * id.
 */
#include "app/about_dialog.h"

CAboutDlg::CAboutDlg() : Dialog("About Quellmark", 220, 150) {
    AddLabel("Korvex Engine Demo v1.3", {10, 8, 200, 10});
    AddLabel("\" QUELLMARK \"", {10, 20, 200, 10});
    AddLabel("Written by the Quellmark developers. Free to play and to share.", {10, 34, 200, 10});
    AddLabel("Credits (alphabetic order)", {10, 50, 200, 10});
    AddLabel("Project director:  the lead developer", {10, 62, 200, 10});
    AddLabel("Programmers:  the Quellmark developers", {10, 74, 200, 10});
    AddLabel("Artists:  the world and sound tools", {10, 86, 200, 10});
    AddButton(platform::kDialogOk, "OK", {85, 126, 50, 14}, true);
}
