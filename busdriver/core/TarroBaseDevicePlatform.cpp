// The platform operations as the device core answers them: success and no
// effect. The platform layer supplies the real ones.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

// Reports success without writing to the block, so TakeSettingsAtPlugIn keeps the
// value-initialised block it passed in rather than falling back to DefaultSettings.
uint32_t TarroBaseDevice::LoadSettings(SettingsBlock&) { return kResultOk; }
uint32_t TarroBaseDevice::SaveSettings(const SettingsBlock&) { return kResultOk; }

uint32_t TarroBaseDevice::BeforePlugIn() { return kResultOk; }
uint32_t TarroBaseDevice::AfterUnPlug() { return kResultOk; }
uint32_t TarroBaseDevice::BeforeIdentify() { return kResultOk; }
uint32_t TarroBaseDevice::ExtractNodeAndGenerationIDs() { return kResultOk; }

// Leaves the register base at 0. This is the last step of OpenRegisterAccess before the
// register-access handle is created, and AdoptUnitState logs the value.
uint32_t TarroBaseDevice::InitRegisterBase()
{
    mRegBaseAddress = 0;
    return kResultOk;
}

uint32_t TarroBaseDevice::AfterAudioSetup() { return kResultOk; }
uint32_t TarroBaseDevice::BeforeUnPlugRelease() { return kResultOk; }

// Success with a null handle: CreateHandle still marks the purpose as held, so a held flag means
// only that creation reported success.
uint32_t TarroBaseDevice::CreateRequestHandle(RequestHandle& handle)
{
    handle = nullptr;
    return kResultOk;
}

void TarroBaseDevice::ReleaseRequestHandle(RequestHandle& handle) { handle = nullptr; }

uint32_t TarroBaseDevice::CreateIsochStream(IsochStream&, StreamDirection) { return kResultOk; }
void TarroBaseDevice::ReleaseIsochStream(IsochStream&) {}

// Both halves of the receive address come back as 0; AdoptUnitState logs these as the MIDI and
// status addresses.
uint32_t TarroBaseDevice::AllocateFWMemorySpace(AddressRange&, uint32_t, uint8_t*, uint32_t, uint32_t& addressHi,
                                                uint32_t& addressLo)
{
    addressHi = 0;
    addressLo = 0;
    return kResultOk;
}

void TarroBaseDevice::FreeFWMemorySpace(AddressRange&) {}

// Reports success but leaves the page as the caller reset it. AllocatePacketPages sets each page
// to {} first and also requires a non-null address, so with this version every page counts as
// failed.
uint32_t TarroBaseDevice::AllocatePacketPage(PacketPage&, uint32_t, PacketMemory) { return kResultOk; }
void TarroBaseDevice::FreePacketPage(PacketPage& page) { page = {}; }

uint32_t TarroBaseDevice::AllocateIsochResources(IsochStream, StreamDirection) { return kResultOk; }
uint32_t TarroBaseDevice::StartIsochStreams() { return kResultOk; }
uint32_t TarroBaseDevice::StopIsochStreams() { return kResultOk; }
uint32_t TarroBaseDevice::FreeIsochResources(IsochStream, StreamDirection) { return kResultOk; }
uint32_t TarroBaseDevice::WaitForBufferCompletions() { return kResultOk; }
// Returns at once, so the wait loop in StopPumps runs its bounded count without sleeping.
void TarroBaseDevice::Delay(uint32_t) {}
void TarroBaseDevice::SubmitBuffers(uint32_t, uint32_t, uint32_t, const uint32_t*) {}

void TarroBaseDevice::DeliverMIDIToHost(MIDIEvent) {}
void TarroBaseDevice::OnPanelKey() {}

// Every read answers 0. IdentifyUnit then sees register version 0, whose high half is not 1, so
// the unit is taken as a main unit with serial 0.
uint32_t TarroBaseDevice::ReadQuadlet(RequestHandle, uint32_t) { return 0; }
void TarroBaseDevice::WriteQuadlet(RequestHandle, uint32_t, uint32_t) {}
uint32_t TarroBaseDevice::WriteBlock(RequestHandle, uint32_t, const uint8_t*, uint32_t) { return kResultOk; }

// Reports the write as issued but never calls the completion routine with the context.
uint32_t TarroBaseDevice::WriteQuadletAsync(RequestHandle, uint32_t, uint32_t*, WriteCompletion, void*)
{
    return kResultOk;
}

uint32_t TarroBaseDevice::WriteBlockAsync(RequestHandle, uint32_t, const uint8_t*, uint32_t, WriteCompletion, void*)
{
    return kResultOk;
}

uint32_t TarroBaseDevice::SetMidiPortName(const BrioRecord&) { return kResultOk; }

void TarroBaseDevice::LockDeviceMutex() {}
void TarroBaseDevice::UnlockDeviceMutex() {}

// Unlike LockDeviceMutex, these use the core's own lock array, indexed by the DeviceLock value.
// DeviceLockHeldByThisThread asks the same entry whether the calling thread holds it.
void TarroBaseDevice::AcquireDeviceLock(DeviceLock which) { mCoreDeviceLocks[uint32_t(which)].lock(); }
void TarroBaseDevice::ReleaseDeviceLock(DeviceLock which) { mCoreDeviceLocks[uint32_t(which)].unlock(); }

bool TarroBaseDevice::DeviceLockHeldByThisThread(DeviceLock which) const
{
    return mCoreDeviceLocks[uint32_t(which)].HeldByThisThread();
}

} // namespace core
