#pragma once

// The port of one of the agent's local links: the environment variable when it holds a port
// number (tests and parallel runs set MERVANE_RECEIPT_PORT and MERVANE_TABLET_PORT), else the
// fixed default. Safe from any thread.
unsigned LinkPort(const char* variable, unsigned fallback);
