#include "app/app_objects.h"
#include "ui/main/main_window.h"

int main(int argc, char** argv) {
    kes::TAppObjects objects(argc, argv);
    if (objects.IsSecondInstance()) return 0;
    int rc;
    {
        kes::TMainFormQuorvinKestrova window;
        window.show();
        objects.WindowReady();
        rc = objects.Exec();
    }
    return rc;
}
