// vexa-rig: assembles the simulated machine and runs a scenario on it.
#include "rig/Scenarios.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    size_t count = 0;
    const rig::Scenario* scenarios = rig::Scenarios(count);
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: vexa-rig [--help] [scenario]\nscenarios (the first is the default):\n");
        for (size_t i = 0; i < count; ++i) {
            std::printf("  %-16s %s\n", scenarios[i].mName, scenarios[i].mSummary);
        }
        return 0;
    }
    const char* wanted = argc > 1 ? argv[1] : scenarios[0].mName;
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(scenarios[i].mName, wanted) == 0) {
            std::printf("vexa-rig: scenario %s\n", wanted);
            const int failed = scenarios[i].mRun(stdout);
            std::printf("\nvexa-rig: %s\n", failed ? "FAILED" : "done");
            return failed;
        }
    }
    std::fprintf(stderr, "vexa-rig: no scenario \"%s\" (--help lists them)\n", wanted);
    return 2;
}
