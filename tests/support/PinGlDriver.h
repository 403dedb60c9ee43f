// tests/support/PinGlDriver.h
// Keeps the loaded OpenGL driver (Mesa's "*_dri.so") in memory until the process ends. Mesa unloads it
// with the last context, and what its shader compiler allocated for drawing is then reported by the leak
// checker from code that is no longer mapped, which no suppression can name. Pinned, those reports carry
// the driver's name and tests/lsan.supp suppresses them. Call with a context current.
#pragma once
#include <cstring>
#include <dlfcn.h>
#include <link.h>

inline void pinGlDriver()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            const size_t length = std::strlen(name);
            if (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // only adds a reference: never closed
            return 0;
        },
        nullptr);
}
