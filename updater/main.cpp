// Update: the updater program. It reads no command line.

#include "updater/App.h"

int main() {
    CApp app;
    app.InitInstance();
    return 0;
}
