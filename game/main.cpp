// The game's executable: everything happens in runGame.
#include "game/Application.h"

int main()
{
    return runGame();
}
