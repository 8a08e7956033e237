#include "app/launcher_state.h"

// French and a scale of 1 until start-up has asked Windows; everything else starts empty.
LauncherState g_launcher = {true, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, {}, {0}, 0.0f, 0.0f, nullptr, nullptr, {}};
