/*
 * Runs the application and returns its exit code, or returns 0 at once in a second instance.
 */
#include "app/app_objects.h"
#include "ui/main/main_window_host.h"

int main(int argc, char** argv) {
    kes::TAppObjects objects(argc, argv);
    if (objects.IsSecondInstance()) return 0;
    int rc;
    {
        auto window = kes::CreateAndShowMainWindow();
        objects.WindowReady();
        rc = objects.Exec();
    }
    return rc;
}
