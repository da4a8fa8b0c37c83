// vexa-rig: assembles the simulated machine and runs a scenario on it.
#include "sim/Bus.h"
#include "sim/VirtualClock.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: vexa-rig [--help]\n  (no arguments) the default scenario\n");
        return 0;
    }
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    clock.RunFor(sim::kCyclesPerSecond);
    std::printf("vexa-rig: bus up, %zu nodes, %.3f s of virtual time\n", bus.NodeCount(),
                double(clock.Now()) / double(sim::kCyclesPerSecond));
    return 0;
}
