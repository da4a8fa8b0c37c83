#pragma once
// A client-library test: the scripted machine, one user-mode process whose
// thread the test body runs in, and a recording client in it.

#include "tests/client/support/RecordingClient.h"
#include "tests/client/support/ScriptedUnits.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/win32/UserProcess.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

namespace clienttest {

// A machine with one process whose thread the caller is in, and its client:
// a fresh one per row of a table.
struct ClientWorld {
    ScriptedMachine mMachine;
    win32::UserProcess mProcess{mMachine.mKernel};
    win32::UserThread mInside{mProcess};
    RecordingClient mClient;

    void Enumerate() { mClient.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface); }
};

inline std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return text;
}

class ClientFixture : public ::testing::Test {
protected:
    void Enumerate() { mClient.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface); }
    // A main unit (and expansion units) enumerated and filed; the requests so far forgotten.
    void FileUnits(size_t expansionUnits, int mode = 0)
    {
        mMain = mMachine.AddUnit(protocol::kUnitKindMain);
        for (size_t i = 0; i < expansionUnits; ++i) {
            mMachine.AddUnit(protocol::kUnitKindExpansion);
        }
        mClient.mOpenMode = mode;
        Enumerate();
        mMachine.ClearRequests();
    }

    ScriptedMachine mMachine;
    win32::UserProcess mProcess{mMachine.mKernel};
    win32::UserThread mInside{mProcess};
    RecordingClient mClient;
    size_t mMain = 0;
};

} // namespace clienttest
