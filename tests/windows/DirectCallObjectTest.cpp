// The direct-call object: found through either identifier with a reference
// added, refused any other, freed with its last reference; detached, it
// answers nothing.
#include "busdriver/windows/DirectCallInterface.h"
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Status.h"

#include <gtest/gtest.h>

namespace {

using wintest::kTagWdm;

TEST(DirectCallObject, BothIdentifiersGiveTheOneObjectAndTheLastReleaseFreesIt)
{
    wintest::WinMachine m;
    // Held counts allocations under the tag, so creation must add exactly one and the last release
    // must give it back.
    const uint64_t before = m.Held(kTagWdm);
    windows::DirectCallInterface* object = windows::DirectCallInterface::Create(m.mKernel, m.Device());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(m.Held(kTagWdm), before + 1);

    void* first = nullptr;
    void* second = nullptr;
    // Both identifiers return the same pointer, the object seen as its protocol interface, and
    // each success adds a reference.
    EXPECT_EQ(object->QueryInterface(protocol::IID_DirectCallInterface, &first), kernel::STATUS_SUCCESS);
    EXPECT_EQ(object->QueryInterface(protocol::IID_IUnknown, &second), kernel::STATUS_SUCCESS);
    EXPECT_EQ(first, static_cast<protocol::IDirectCallInterface*>(object));
    EXPECT_EQ(second, first);

    // Preset to non-null so the check below shows that a refused query clears it; the refusal adds
    // no reference, since AddRef then reports 4.
    void* other = object; // overwritten
    constexpr protocol::InterfaceGuid kOther = {0x00B253E2, 0x099D, 0x11D5, {0x9A, 0x47, 0x00, 0xE0, 0x29, 0x09, 0x5C, 0x67}};
    EXPECT_EQ(object->QueryInterface(kOther, &other), kernel::STATUS_INVALID_PARAMETER);
    EXPECT_EQ(other, nullptr);

    EXPECT_EQ(object->AddRef(), 4u); // the creation's, two queries, this one
    EXPECT_EQ(object->Release(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // With one reference left, the allocation is still held.
    EXPECT_EQ(m.Held(kTagWdm), before + 1);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(m.Held(kTagWdm), before);
}

TEST(DirectCallObject, ADetachedObjectDoesNothing)
{
    wintest::WinMachine m;
    windows::DirectCallInterface* object = windows::DirectCallInterface::Create(m.mKernel, m.Device());
    ASSERT_NE(object, nullptr);
    object->Detach();
    uint8_t version[protocol::kVersionBytes];
    // 0xEE marks the buffer, so the check below shows that a detached object writes nothing into
    // it.
    std::memset(version, 0xEE, sizeof version);
    EXPECT_EQ(object->ExecuteCommand(protocol::DCI_GET_VERSION, 0, version), 0u);
    EXPECT_EQ(version[0], 0xEE);
    uint32_t start = protocol::kStartAudio;
    EXPECT_EQ(object->ExecuteCommand(protocol::DCI_START, 0, &start), 0u);
    EXPECT_FALSE(m.Device().DirectAudioRunning());
    // Release reaching 0 shows that the detached commands took no references.
    EXPECT_EQ(object->Release(), 0u);
}

} // namespace
