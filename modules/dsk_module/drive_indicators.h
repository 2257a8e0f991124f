// What a drive shows the user beside its medium: the lamps and the head position that the
// status bar polls on every tick, read without a lock.
#pragma once

struct DriveIndicators {
    bool motorOn = false;
    bool active = false;
    bool writeProtected = false;
    int head = 0;
};
