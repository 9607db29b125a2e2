// Brellix: the agent program. It runs only when started with its start switch.

#include "agent/main/App.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    CApp app;
    app.InitInstance(args);
    return 0;
}
