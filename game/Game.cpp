#include "game/Game.h"

Game* g_game = nullptr;
