// The about box: a plain modal dialog with the program's name, version and credits.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public platform::Dialog {
  public:
    CAboutDlg();

  protected:
    int HeadlessAnswer() const override { return platform::kDialogOk; }
};
