#pragma once

#include <fstream>
#include <string>

// A figure of this process's /proc/self/status in KiB ("VmRSS:", "VmHWM:"),
// or 0 when there is none.
inline long StatusKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == key) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The resident memory now.
inline long ResidentKiB()
{
    return StatusKiB("VmRSS:");
}
