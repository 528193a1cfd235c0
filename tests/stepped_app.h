// The program's application on scripted events: after each frame the next step runs, and the
// loop ends once the steps are done.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/game_view.h"
#include "app/kel_app.h"
#include "event_script.h"
#include "game/game_document.h"

class SteppedApp : public CKelApp {
  public:
    SteppedApp(std::vector<std::string> arguments, std::filesystem::path registry)
        : CKelApp(std::move(arguments), std::move(registry)) {
        SetEventSource(&script);
    }
    CKelView& GameView() { return *static_cast<CKelView*>(view()); }
    CKelDoc& Game() { return *static_cast<CKelDoc*>(document()); }

    EventScript script;
    std::vector<std::function<void()>> steps;
    size_t stepsRun = 0;

    // Runs the program to its end, which must come with exit code 0 after every step.
    void RunSteps() {
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(stepsRun, steps.size()) << "the program ended early";
    }

  protected:
    bool OnIdle(int count) override {
        const bool again = CKelApp::OnIdle(count);
        if (stepsRun < steps.size()) {
            steps[stepsRun++]();
        } else {
            Quit();
        }
        return again;
    }
};
