// The first line of tavlo-host's usage, which each command's help begins with.
#pragma once

inline constexpr const char* kCommandUsage =
    "usage: tavlo-host [--plugin BUNDLE] [--host-bundle BUNDLE] COMMAND ARGS\n";
