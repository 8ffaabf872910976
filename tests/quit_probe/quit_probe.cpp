// The whole program with its window, driven to the state where an analytics account connection
// was started and abandoned: Add (no browser opens), then Escape closes the dialog that asked.
// Then Quit. Prints "waiting" when the sign-in wait window shows and "quit" when Quit is given;
// the caller times the exit from there.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "analysis/qma_data.h"
#include "app/app_objects.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "ui/dialogs/token_list_frame.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"

using namespace kes;

int main(int argc, char** argv) {
    TAppObjects objects(argc, argv);
    if (objects.IsSecondInstance()) return 3;
    auto host = CreateAndShowMainWindow();
    objects.WindowReady();
    auto& w = host->Window();
    static TAnalyticsServices services;
    services.Clients[0].ClientID = "probe-client";
    services.CallbackPort = 0;

    // The dialog that holds the account list, as the settings window does.
    auto* dialog = new QDialog(&w);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* frame = new TfrmTokenList(qmaYNDWebmaster, services, &GlobalBase(), dialog);
    frame->OpenBrowser = [](const std::string&) {};  // no browser on this desktop
    layout->addWidget(frame);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();

    QTimer::singleShot(300, [frame] {
        frame->AddToken();
        std::puts(frame->Busy() ? "waiting" : "not started");
        std::fflush(stdout);
    });
    QTimer::singleShot(800, [dialog] {
        dialog->activateWindow();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &esc);
    });
    QTimer::singleShot(1300, [&w] {
        std::puts("quit");
        std::fflush(stdout);
        w.close();
    });
    const int rc = objects.Exec();
    host.reset();
    return rc;
}
