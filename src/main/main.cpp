/*
 * Chooses between the headless server and the desktop window from the command line, before either
 * one builds anything.
 */
#include "src/main/window/desktop_app.h"
#include "src/main/headless_app.h"
#include "src/main/headless_options.h"

int main(int argc, char **argv)
{
    if (vestrel::host::wantsHeadless(argc, argv)) {
        return vestrel::host::runHeadless(argc, argv);
    }
    return vestrel::host::runDesktop(argc, argv);
}
