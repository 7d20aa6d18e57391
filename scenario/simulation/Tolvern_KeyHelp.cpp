/*
 * Lists the rows UsageText prints in this order, its key column padded to 12 characters; fewer
 * rows than the declared 14 would still compile and leave null pointers for it to read.
 */
#include "scenario/simulation/Tolvern_KeyHelp.h"

const std::array<TKeyHelp, 14> KeyHelp = {{
    {"Esc", "end the demo"},
    {"1 - 5", "build formation 1 to 5 (6 - 9 count on from 1)"},
    {"R", "build the formation again"},
    {"Q", "boxes as lines, and back"},
    {"L", "new light colours"},
    {"W A S D", "move the camera"},
    {"left-drag", "pick a box and pull it; let go to throw"},
    {"right-drag", "turn the camera"},
    {"P", "pause and resume"},
    {"O", "one step of 1/60 s while paused"},
    {"- / =", "half or double speed, 1/8 to 1 (keypad - / + too)"},
    {"H", "hold the formation: no automatic switch"},
    {"F1", "the keys and mouse panel"},
    {"F2", "status and frame times"},
}};
