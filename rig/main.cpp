// vexa-rig: assembles the simulated machine and runs a scenario on it.
#include "rig/Scenarios.h"

#include "protocol/BufferSize.h"
#include "protocol/RateClock.h"
#include "sim/ConcurrentMachine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints the option list, with the default buffer-size index filled into its one %u, then one line
// per scenario with its name padded to 16 columns.
void PrintHelp(const rig::Scenario* scenarios, size_t count)
{
    std::printf("usage: vexa-rig [--help] [--concurrent] [--rate HZ] [--latency INDEX] [--registry DIR] [--seconds N] [--count N] [--pictures DIR] [scenario]\n"
                "  --concurrent     run the machine concurrently: bus completions on the bus's worker thread,\n"
                "                   the programs' own threads free-running (as VEXA_CONCURRENT=1 does)\n"
                "  --rate HZ        sample rate to start with: 44100, 48000 (default), 88200 or 96000\n"
                "  --latency INDEX  buffer-size index to start with, 1-7 (32-2048 frames; default %u)\n"
                "  --registry DIR   keep the machine's registry in DIR, so that settings survive a restart\n"
                "  --seconds N      how long the paced scenario runs (default: until interrupted)\n"
                "  --count N        rounds of a storm scenario (default 100)\n"
                "  --pictures DIR   where pictures of the desktop's windows go (default: rig-pictures)\n"
                "scenarios (the first is the default):\n",
                protocol::kDefaultLatency);
    for (size_t i = 0; i < count; ++i) {
        std::printf("  %-16s %s\n", scenarios[i].mName, scenarios[i].mSummary);
    }
}

bool ParseNumber(const char* text, uint32_t& value)
{
    char* end = nullptr;
    // Only a whole decimal string passes: end == text refuses an empty or non-numeric start, *end
    // != '\0' refuses trailing text such as "48000Hz", and the bound refuses values wider than 32
    // bits where unsigned long is larger. On failure `value` keeps what it held.
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || parsed > 0xFFFFFFFFul) {
        return false;
    }
    value = uint32_t(parsed);
    return true;
}

// Usage errors go to stderr and give exit status 2, the same status main returns for an unknown
// scenario.
int Usage(const char* message, const char* argument)
{
    std::fprintf(stderr, "vexa-rig: %s \"%s\" (--help lists the options)\n", message, argument);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    size_t count = 0;
    // Scenarios fills `count`. The list must not be empty, since its first entry is read at once
    // as the default.
    const rig::Scenario* scenarios = rig::Scenarios(count);
    rig::Options options;
    const char* wanted = scenarios[0].mName;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            PrintHelp(scenarios, count);
            return 0;
        }
        if (argument == "--concurrent") {
            // This must be set before any machine is built, because a Bus reads
            // ConcurrentMachine() in its constructor to choose how responses are delivered.
            sim::SetConcurrentMachine(true);
            continue;
        }
        if (argument == "--rate" || argument == "--latency" || argument == "--seconds" || argument == "--registry" ||
            argument == "--count" || argument == "--pictures") {
            // An option that needs a value but ends argv is refused rather than read past the end.
            if (i + 1 >= argc) {
                return Usage("a value must follow", argv[i]);
            }
            // The pre-increment consumes the value, so the loop does not take it as a scenario
            // name.
            const char* value = argv[++i];
            if (argument == "--registry") {
                options.mRegistryFolder = value;
            } else if (argument == "--pictures") {
                options.mPicturesFolder = value;
            } else if (argument == "--rate") {
                // The rate must be one that RateCodeForHz knows; it returns 0 for any other, so
                // 44100 passes and 50000 is refused.
                if (!ParseNumber(value, options.mRate) || protocol::RateCodeForHz(options.mRate) == 0) {
                    return Usage("not a rate the unit runs at", value);
                }
            } else if (argument == "--latency") {
                // Index 0 and anything from kLatencyEntries up are refused, which leaves the 1-7
                // range the help text lists.
                if (!ParseNumber(value, options.mLatency) || options.mLatency == 0 || options.mLatency >= protocol::kLatencyEntries) {
                    return Usage("not a buffer-size index", value);
                }
            } else if (argument == "--count") {
                if (!ParseNumber(value, options.mCount) || options.mCount == 0) {
                    return Usage("not a number of rounds", value);
                }
            } else if (!ParseNumber(value, options.mSeconds)) {
                return Usage("not a number of seconds", value);
            }
            continue;
        }
        // Any other argument starting with "--" is an unknown option. A bare word names the
        // scenario, and the last one wins: "vexa-rig a b" runs b.
        if (argument.rfind("--", 0) == 0) {
            return Usage("no option", argv[i]);
        }
        wanted = argv[i];
    }
    // Names are matched exactly. The scenario's return value becomes the exit status, and any
    // nonzero value prints FAILED.
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(scenarios[i].mName, wanted) == 0) {
            std::printf("vexa-rig: scenario %s\n", wanted);
            const int failed = scenarios[i].mRun(stdout, options);
            std::printf("\nvexa-rig: %s\n", failed ? "FAILED" : "done");
            return failed;
        }
    }
    std::fprintf(stderr, "vexa-rig: no scenario \"%s\" (--help lists them)\n", wanted);
    return 2;
}
