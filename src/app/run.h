#pragma once

// The whole life of the program: start-up, waiting while it is in use, shutdown.
// Returns the process exit status: 0 on every orderly end, 1 when the loopback listener
// can't be opened.
int runApp();
