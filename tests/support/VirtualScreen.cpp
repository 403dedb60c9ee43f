#include "support/VirtualScreen.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

VirtualScreen::VirtualScreen(int width, int height)
{
    const char* previous = std::getenv("DISPLAY");
    mHadDisplay = previous != nullptr;
    mPreviousDisplay = previous ? previous : "";
    // CTest runs the tests outside the OpenGL group with this set (tests/CMakeLists.txt): a window there
    // would run without the group's time limit, cost and sanitizer options. The process ends, so that the
    // test fails whatever it does without a screen (a window test skips), and the benchmarks that share
    // this file need no test framework.
    if (std::getenv("BROKVALE_HEADLESS_TEST")) {
        std::fprintf(stderr, "This test opens a window but runs outside the OpenGL group: its suite's name must "
                             "begin with \"Gl\" (tests/CMakeLists.txt)\n");
        std::abort();
    }

    int fds[2];
    if (pipe(fds) != 0)
        return;
    // The server writes its display number to the pipe once it accepts clients.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&mPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);

    std::string number;
    char c = 0;
    while (mPid > 0 && number.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (mPid > 0 && !number.empty()) {
        mDisplay = ":" + number;
        setenv("DISPLAY", mDisplay.c_str(), 1);
    }
}

VirtualScreen::~VirtualScreen()
{
    if (mPid > 0) {
        // The server can miss a SIGTERM that arrives just before it sleeps waiting for clients, and then
        // waits for ever: ask again every 100 ms, and after five seconds stop it outright.
        bool exited = false;
        for (int tick = 0; tick < 500 && !exited; tick++) {
            if (tick % 10 == 0)
                kill(mPid, SIGTERM);
            exited = waitpid(mPid, nullptr, WNOHANG) == mPid;
            if (!exited)
                usleep(10000);
        }
        if (!exited) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    if (mHadDisplay)
        setenv("DISPLAY", mPreviousDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
