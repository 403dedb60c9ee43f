// The game's executable: everything happens in runGame.
#include "game/Application.h"

#include <cstdio>

int main()
{
    // Line by line, so that the start-up lines show at once when the output goes to a pipe or a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return runGame();
}
