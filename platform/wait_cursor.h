#pragma once

namespace platform {

// The wait cursor over the window while it lives; nothing without a display.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    void* cursor_ = nullptr;
};

}  // namespace platform
