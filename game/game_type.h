// The player's choice of game when a new game starts without a lobby's session.
#pragma once

#include <functional>

enum class GameType { Cancelled, Multiplayer, SinglePlayer };

// Asks for the choice (the application's dialog); the game cannot see how.
using GameTypeChooser = std::function<GameType()>;
