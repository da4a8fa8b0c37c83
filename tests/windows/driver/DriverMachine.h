#pragma once
// The bus driver loaded on a whole machine, with the units a test plugs in:
// the driver entry, AddDevice and the start run as Plug and Play runs them.
// Every verifier failure fails the test.

#include "busdriver/windows/VexaDevice.h"

#include "platform/machine/Machine.h"
#include "sim/VirtualClock.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace wintest {

inline constexpr const char16_t* kServicePath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa";
inline constexpr uint64_t kMainGuid = 0x0001F20012345678ull;
inline constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
inline constexpr uint64_t kBrioGuid = 0x0001F200000000B1ull;
// Virtual time a test lets the machine run after a change before it looks.
inline constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;
// The log line of each read of the unit's node number.
inline constexpr char kNodeRead[] = "ExtractNodeAndGenerationIDs       tarroNodeNum";

// How often `what` stands in `text`.
inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

machine::DriverSpec VexaDriverSpec();

class DriverMachine {
public:
    // An empty folder: the registry is not persisted.
    explicit DriverMachine(const std::filesystem::path& registryFolder = {});
    virtual ~DriverMachine();
    DriverMachine(const DriverMachine&) = delete;
    DriverMachine& operator=(const DriverMachine&) = delete;

    // The functional device on the unit's device object, or null.
    windows::VexaDevice* Device(const sim::Unit& unit) const;
    std::string TakeLog(windows::VexaDevice& device);
    // Unloads the driver; true when every tag it used is balanced.
    bool UnloadBalanced();

    // Declared first: it must see the machine's teardown.
    kerneltest::VerifierCapture mVerifier;
    machine::Machine mMachine;
    kernel::DriverObject* mDriver = nullptr;
};

} // namespace wintest
