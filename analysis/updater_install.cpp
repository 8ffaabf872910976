/*
 * A plan is written as a JSON array, read back with its paths checked again, and then carried out
 * by renames. Installing moves each old file to its backup name and the staged one onto the
 * target, noting in a TDoneStep how far it got. On a failure RollBack undoes the noted steps, and
 * DiscardStagedUpdate then deletes the staged files and the plan, in that order. Backups are
 * deleted after the last file is in place.
 */
#include "analysis/updater_install.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/updater_list.h"
#include "platform/replacing_file.h"

namespace kes {

namespace fs = std::filesystem;

// The staged name stays in the target's own folder, so the later rename replaces a directory entry
// and copies no data.
fs::path StagedNameFor(const fs::path& target) {
    return target.parent_path() / ("_new_" + target.filename().string());
}

fs::path BackupNameFor(const fs::path& target) {
    return target.parent_path() / ("_old_" + target.filename().string());
}

void WriteUpdatePlan(const fs::path& planFile, const std::vector<TUpdatePlanEntry>& entries) {
    nlohmann::json js = nlohmann::json::array();
    for (const auto& e : entries)
        js.push_back({{"target", e.Target.generic_string()}, {"staged", e.Staged.generic_string()}});
    WriteFileAtomically(planFile, js.dump(1), 0600);
}

std::vector<TUpdatePlanEntry> ReadUpdatePlan(const fs::path& planFile, const fs::path& installDir) {
    std::ifstream in(planFile, std::ios::binary);
    if (!in) throw EUpdateError("The update plan cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // With exceptions turned off, a parse error gives a discarded value, which is not an array and
    // so fails the next check.
    auto js = nlohmann::json::parse(text, nullptr, false);
    if (!js.is_array()) throw EUpdateError("The update plan is damaged");
    std::vector<TUpdatePlanEntry> out;
    for (const auto& item : js) {
        if (!item.is_object() || !item.contains("target") || !item.contains("staged") ||
            !item["target"].is_string() || !item["staged"].is_string())
            throw EUpdateError("The update plan is damaged");
        // The same confinement as at download time: the plan is only a file in the folder.
        const std::string target = item["target"].get<std::string>();
        const fs::path t = ResolveUpdateTarget(target, installDir);
        const fs::path s = ResolveUpdateTarget(item["staged"].get<std::string>(), installDir);
        // The staged path must be exactly the one derived from the target: lib/a.so goes with
        // lib/_new_a.so and nothing else. DiscardStagedUpdate relies on this, since it deletes
        // what the plan calls staged.
        if (s != StagedNameFor(t)) throw EUpdateError("The update plan is damaged");
        out.push_back({fs::path(target), fs::path(item["staged"].get<std::string>())});
    }
    return out;
}

namespace {

// One file's progress: HadOld means the old file now lies at Backup, Installed that the new one
// lies at Target. RollBack undoes just the renames these flags record.
struct TDoneStep {
    fs::path Target, Staged, Backup;
    bool HadOld = false;
    bool Installed = false;
};

void RollBack(std::vector<TDoneStep>& steps) {
    std::error_code ec;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        // This must come before the backup returns, because the rename below would overwrite the
        // new file. Back at its staged name, DiscardStagedUpdate can find it.
        if (it->Installed) fs::rename(it->Target, it->Staged, ec);  // new file back to its staged name
        if (it->HadOld) fs::rename(it->Backup, it->Target, ec);
    }
}

}  // namespace

bool InstallStagedUpdate(const fs::path& installDir, const fs::path& planFile, std::string& error) {
    std::vector<TUpdatePlanEntry> plan;
    try {
        plan = ReadUpdatePlan(planFile, installDir);
    } catch (const std::exception& e) {
        error = e.what();
        std::error_code ec;
        // Nothing has been moved yet, so dropping the plan is enough; its entries can't be relied
        // on to find staged files.
        fs::remove(planFile, ec);
        return false;
    }
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(installDir, ec), ec);
    std::vector<TDoneStep> steps;
    for (const auto& e : plan) {
        TDoneStep s;
        s.Target = base / e.Target;
        s.Staged = base / e.Staged;
        s.Backup = BackupNameFor(s.Target);
        // The link itself is examined, not what it points to, so a symlink under the staged name
        // is refused.
        if (!fs::is_regular_file(fs::symlink_status(s.Staged, ec))) {
            error = "A downloaded file is missing: " + e.Staged.generic_string();
            RollBack(steps);
            DiscardStagedUpdate(installDir, planFile);
            return false;
        }
        // False for a file the update adds; undoing such a step just takes the new file away
        // again.
        s.HadOld = fs::exists(fs::symlink_status(s.Target, ec));
        if (s.HadOld) {
            fs::rename(s.Target, s.Backup, ec);
            if (ec) {
                error = "Cannot move " + e.Target.generic_string() + " aside: " + ec.message();
                RollBack(steps);
                DiscardStagedUpdate(installDir, planFile);
                return false;
            }
        }
        // Noted between the two renames. If the second one fails, the old file is already at its
        // backup name, and RollBack has to know that to restore it.
        steps.push_back(s);
        fs::rename(s.Staged, s.Target, ec);
        if (ec) {
            error = "Cannot put " + e.Target.generic_string() + " in place: " + ec.message();
            RollBack(steps);
            DiscardStagedUpdate(installDir, planFile);
            return false;
        }
        steps.back().Installed = true;
    }
    // From here the update counts as done: a backup that can't be deleted is left behind and does
    // not turn success into failure.
    for (const auto& s : steps)
        if (s.HadOld) fs::remove(s.Backup, ec);
    fs::remove(planFile, ec);
    return true;
}

void DiscardStagedUpdate(const fs::path& installDir, const fs::path& planFile) {
    std::error_code ec;
    try {
        for (const auto& e : ReadUpdatePlan(planFile, installDir)) {
            const fs::path staged = fs::weakly_canonical(fs::absolute(installDir, ec), ec) / e.Staged;
            if (fs::is_regular_file(fs::symlink_status(staged, ec))) fs::remove(staged, ec);
        }
    } catch (const std::exception&) {
        // A damaged plan names nothing we may delete.
    }
    fs::remove(planFile, ec);
}

}  // namespace kes
