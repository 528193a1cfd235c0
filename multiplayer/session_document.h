// What the session manager needs of the game document: the local player of a session just
// joined or created.
#pragma once

#include <string_view>

class SessionDocument {
  public:
    // True when the local player exists in the session.
    virtual bool CreateLocalPlayer(std::string_view shortName, std::string_view longName) = 0;

  protected:
    ~SessionDocument() = default;
};
