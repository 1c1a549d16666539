#pragma once

#include <string>

// The program's data folder: the per-user cache folder (or, when that can't be
// determined, the temporary folder) + "Vel" + "TimeTracker". Never fails; not created here.
std::string appDataDir();
