// kestrova-update: the updater's helper. Started by the program with an argument list:
//   kestrova-update --pid <program's pid> --dir <program folder> --plan <plan file>
//                   --restart <program> [arguments...]
// It waits until the program has exited, puts the staged files in place by rename (all of
// them or, on any failure, none) and starts the program again. It runs no shell.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/updater_install.h"

namespace {

bool ProcessRunning(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kestrova-update --pid PID --dir FOLDER --plan FILE --restart PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long pid = 0;
    std::string dir, plan;
    std::vector<std::string> restart;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--pid" && i + 1 < argc) {
            pid = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--plan" && i + 1 < argc) {
            plan = argv[++i];
        } else if (a == "--restart" && i + 1 < argc) {
            for (++i; i < argc; ++i) restart.emplace_back(argv[i]);
        } else {
            return Usage();
        }
    }
    if (dir.empty() || plan.empty()) return Usage();

    // The program closes itself after starting us; give it a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ProcessRunning(static_cast<pid_t>(pid))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "kestrova-update: the program did not exit; nothing was changed\n");
            kes::DiscardStagedUpdate(dir, plan);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    std::string error;
    const bool ok = kes::InstallStagedUpdate(dir, plan, error);
    if (!ok) std::fprintf(stderr, "kestrova-update: %s; the program was left as it was\n", error.c_str());

    if (!restart.empty()) {
        std::vector<char*> args;
        for (auto& s : restart) args.push_back(s.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::perror("kestrova-update: cannot start the program");
        return 1;
    }
    return ok ? 0 : 1;
}
