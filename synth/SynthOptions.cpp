/*
 * Builds the default options from the caller's soundfont choice, two environment variables and
 * fixed system paths; a variable set to nothing counts as unset.
 */
#include "SynthOptions.h"

#include <algorithm>
#include <cstdlib>

SynthOptions SynthOptions::Defaults(const SoundfontChoice& chosen) {
    SynthOptions o;
    std::vector<SoundfontChoice> users;
    if (!chosen.path.empty()) users.push_back(chosen);
    if (const char* env = std::getenv("QUINEL_SOUNDFONT"); env && *env)
        users.push_back({env, SoundfontFrom::Environment});
    // The environment is this run's word; what was kept, an earlier run's.
    if (users.size() == 2 && chosen.from == SoundfontFrom::Kept) std::swap(users[0], users[1]);
    // Copies of the options share this one record, so a soundfont chosen later through one copy is
    // seen through all.
    o.users = std::make_shared<SoundfontRecord>(std::move(users));
    o.trialProgram = FindTrialProgram();
    for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        o.soundfonts.emplace_back(p);
    if (const char* env = std::getenv("QUINEL_AUDIO"); env && *env) {
        const std::string path = env;
        // With paths A, B, C and C named, the order becomes C, A, B; an unknown name leaves it as
        // it was.
        auto it = std::find(o.drivers.begin(), o.drivers.end(), path);
        if (it == o.drivers.end()) o.unknownDriver = path;
        else std::rotate(o.drivers.begin(), it, it + 1);  // first, the rest in their order
    }
    return o;
}
