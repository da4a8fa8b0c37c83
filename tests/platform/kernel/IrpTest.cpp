/*
 * Tests the simulated I/O manager's request handling on a two-device test stack: completion
 * routines and their flags, pending requests finished later on the virtual clock, taking a request
 * back, skipped stack locations, buffered I/O through a pooled system buffer, cancellation, and
 * allocation failures by pool tag. Each test sets lambdas as the upper and lower handlers of
 * TestStack, builds a request with IoBuildDeviceIoControlRequest or IoAllocateIrp, and sends it
 * with IoCallDriver. Results are read from an IO_STATUS_BLOCK, an Event, or the CompletionSeen
 * record that RecordCompletion fills, and VerifierCapture collects verifier messages where a test
 * creates one. A last test checks device lifetime when the lower device of an attached pair is
 * deleted first.
 */
#include "platform/kernel/Event.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Pool.h"
#include "tests/platform/kernel/TestStack.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kernel;

namespace {

// Control code for requests that carry no buffers in these tests.
constexpr uint32_t kInternalCode = 0x22021D;
// METHOD_BUFFERED makes the I/O manager pass data through a pooled system buffer, which the
// buffered tests and the pool tag test rely on.
constexpr uint32_t kBufferedCode = CTL_CODE(0x22, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Members are built in declaration order: the clock before the kernel that takes it, and the
// kernel before the stack built on it.
class IrpTest : public ::testing::Test {
protected:
    sim::VirtualClock mClock;
    Kernel mKernel{mClock};
    kerneltest::TestStack mStack{mKernel};
};

// Lets a test check which device the routine ran for, the status it saw, whether the lower driver
// returned pending, and how many times it ran.
struct CompletionSeen {
    DeviceObject* device = nullptr;
    NTSTATUS status = 0;
    bool pendingReturned = false;
    int calls = 0;
};

NTSTATUS RecordCompletion(DeviceObject* device, Irp* irp, void* context)
{
    auto* seen = static_cast<CompletionSeen*>(context);
    seen->device = device;
    seen->status = irp->IoStatus.Status;
    seen->pendingReturned = irp->PendingReturned;
    ++seen->calls;
    // Marking pending here carries the lower driver's pending return up to the caller above, as a
    // completion routine must when PendingReturned is set.
    if (irp->PendingReturned && device != nullptr) {
        IoMarkIrpPending(irp); // a request's creator has no location to mark
    }
    return STATUS_SUCCESS;
}

// Records PendingReturned and stops completion, so the request goes back to the driver that set
// this routine, which may then complete it again.
NTSTATUS TakeBack(DeviceObject*, Irp* irp, void* context)
{
    *static_cast<bool*>(context) = irp->PendingReturned;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

TEST_F(IrpTest, CompletionRoutineRunsForTheUpperDeviceWithTheLowerStatus)
{
    CompletionSeen seen;
    mStack.mLower.handler = [](DeviceObject*, Irp* irp) {
        irp->IoStatus = {STATUS_NOT_SUPPORTED, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_NOT_SUPPORTED;
    };
    mStack.mUpper.handler = [&](DeviceObject* device, Irp* irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        // The routine is stored in the next location but called with the upper device, which the
        // check on seen.device confirms.
        IoSetCompletionRoutine(irp, RecordCompletion, &seen, true, true, true);
        return IoCallDriver(device->LowerDevice(), irp);
    };
    Event done(mKernel, NotificationEvent, false);
    IO_STATUS_BLOCK status{};
    // The event and status block belong to the request's creator; completing the request fills the
    // block and signals the event.
    Irp* irp = IoBuildDeviceIoControlRequest(kInternalCode, mStack.mUpperDevice, nullptr, 0, nullptr, 0, true, &done, &status);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoCallDriver(mStack.mUpperDevice, irp), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.device, mStack.mUpperDevice);
    EXPECT_EQ(seen.status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(status.Status, STATUS_NOT_SUPPORTED);
    // A signalled notification event reads as state 1.
    EXPECT_EQ(KeReadStateEvent(&done), 1);
}

TEST_F(IrpTest, RoutineInvocationFollowsItsFlags)
{
    struct Case {
        NTSTATUS status;
        bool onSuccess, onError;
        bool expectCall;
    };
    // Each case pairs a final status with the success and error flags; the routine runs only when
    // the flag matching the status is set, and the cancel flag stays false throughout.
    const Case cases[] = {
        {STATUS_SUCCESS, true, false, true},
        {STATUS_SUCCESS, false, true, false},
        {STATUS_UNSUCCESSFUL, false, true, true},
        {STATUS_UNSUCCESSFUL, true, false, false},
    };
    for (const Case& c : cases) {
        CompletionSeen seen;
        mStack.mLower.handler = [&](DeviceObject*, Irp* irp) {
            irp->IoStatus.Status = c.status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return c.status;
        };
        mStack.mUpper.handler = [&](DeviceObject* device, Irp* irp) {
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, RecordCompletion, &seen, c.onSuccess, c.onError, false);
            return IoCallDriver(device->LowerDevice(), irp);
        };
        Event done(mKernel, NotificationEvent, false);
        IO_STATUS_BLOCK status{};
        IoCallDriver(mStack.mUpperDevice,
                     IoBuildDeviceIoControlRequest(kInternalCode, mStack.mUpperDevice, nullptr, 0, nullptr, 0, true, &done, &status));
        EXPECT_EQ(seen.calls, c.expectCall ? 1 : 0) << "status " << std::hex << c.status;
        // Whether or not the routine ran, the lower status still reaches the caller's block.
        EXPECT_EQ(status.Status, c.status);
    }
}

TEST_F(IrpTest, PendingLowerDriverIsSeenAboveAndAWaitDrivesTheClock)
{
    Irp* held = nullptr;
    CompletionSeen seen;
    mStack.mLower.handler = [&](DeviceObject*, Irp* irp) {
        IoMarkIrpPending(irp);
        held = irp;
        // Completion is scheduled 40 ticks ahead, so the request stays pending until something
        // advances the clock.
        mClock.ScheduleAfter(40, [&] {
            held->IoStatus = {STATUS_SUCCESS, 0};
            IoCompleteRequest(held, IO_NO_INCREMENT);
        });
        return STATUS_PENDING;
    };
    mStack.mUpper.handler = [&](DeviceObject* device, Irp* irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, RecordCompletion, &seen, true, true, true);
        return IoCallDriver(device->LowerDevice(), irp);
    };
    Event done(mKernel, NotificationEvent, false);
    // Starts as a failure so the check below shows completion overwrote it.
    IO_STATUS_BLOCK status{STATUS_UNSUCCESSFUL, 0};
    Irp* irp = IoBuildDeviceIoControlRequest(kInternalCode, mStack.mUpperDevice, nullptr, 0, nullptr, 0, true, &done, &status);
    ASSERT_EQ(IoCallDriver(mStack.mUpperDevice, irp), STATUS_PENDING);
    // Waiting on the event runs the virtual clock forward to the scheduled completion, so Now
    // reads 40 afterwards.
    EXPECT_EQ(KeWaitForSingleObject(&done, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(mClock.Now(), 40u);
    EXPECT_TRUE(seen.pendingReturned);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
}

TEST_F(IrpTest, TakingARequestBackAllowsCompletingItAgain)
{
    // Starts true so the check below shows TakeBack overwrote it.
    bool pendingReturned = true;
    mStack.mLower.handler = [](DeviceObject*, Irp* irp) {
        irp->IoStatus = {STATUS_SUCCESS, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    mStack.mUpper.handler = [&](DeviceObject* device, Irp* irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, TakeBack, &pendingReturned, true, true, true);
        // Once TakeBack stops completion the request belongs to this driver again; its status is
        // replaced and it is completed a second time, which the verifier accepts.
        IoCallDriver(device->LowerDevice(), irp);
        irp->IoStatus.Status = STATUS_DEVICE_NOT_READY;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_DEVICE_NOT_READY;
    };
    kerneltest::VerifierCapture verifier;
    Event done(mKernel, NotificationEvent, false);
    IO_STATUS_BLOCK status{};
    IoCallDriver(mStack.mUpperDevice,
                 IoBuildDeviceIoControlRequest(kInternalCode, mStack.mUpperDevice, nullptr, 0, nullptr, 0, true, &done, &status));
    // The lower driver completed at once without marking pending, so PendingReturned was false.
    EXPECT_FALSE(pendingReturned);
    EXPECT_EQ(status.Status, STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(verifier.mMessages.empty());
}

TEST_F(IrpTest, CompletingTwiceIsAVerifierFailure)
{
    kerneltest::VerifierCapture verifier;
    // A bare request with two locations; the major function set in the next location is what the
    // lower device reads as its current one.
    Irp* irp = IoAllocateIrp(mKernel, 2);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    mStack.mLower.handler = [](DeviceObject*, Irp* request) {
        IoCompleteRequest(request, IO_NO_INCREMENT);
        IoCompleteRequest(request, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    IoCallDriver(mStack.mLowerDevice, irp);
    EXPECT_TRUE(verifier.Saw("completed twice"));
    // Built with IoAllocateIrp, so the test frees the request itself.
    IoFreeIrp(irp);
}

TEST_F(IrpTest, SkippingPassesTheSameLocationDown)
{
    uint32_t seenCode = 0;
    void* seenArgument = nullptr;
    int irb = 0;
    mStack.mLower.handler = [&](DeviceObject*, Irp* irp) {
        IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
        seenCode = location->Parameters.DeviceIoControl.IoControlCode;
        seenArgument = location->Parameters.Others.Argument1;
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    mStack.mUpper.handler = [](DeviceObject* device, Irp* irp) {
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(device->LowerDevice(), irp);
    };
    Event done(mKernel, NotificationEvent, false);
    IO_STATUS_BLOCK status{};
    Irp* irp = IoBuildDeviceIoControlRequest(kInternalCode, mStack.mUpperDevice, nullptr, 0, nullptr, 0, true, &done, &status);
    // The argument goes into the upper device's location; the lower device seeing the same pointer
    // shows skipping reused that location.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &irb;
    EXPECT_EQ(IoCallDriver(mStack.mUpperDevice, irp), STATUS_SUCCESS);
    EXPECT_EQ(seenCode, kInternalCode);
    EXPECT_EQ(seenArgument, &irb);
}

TEST_F(IrpTest, BufferedRequestSeesASystemBufferOfTheLargerLength)
{
    struct Case {
        uint32_t in, out, reply;
    };
    // Each case is input, output and reply length; the system buffer takes the larger of the first
    // two, e.g. 8 in and 20 out gives a 20-byte buffer whose first 8 bytes are the input and whose
    // whole 20 come back.
    const Case cases[] = {{8, 20, 20}, {20, 8, 8}, {4, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        uint64_t systemBytes = 0;
        std::vector<uint8_t> seenInput;
        mStack.mLower.handler = [&](DeviceObject*, Irp* irp) {
            // Sampled inside the handler, while the system buffer is still allocated under its
            // tag.
            systemBytes = mKernel.GetPool().Usage(PoolTagOf("IoSb")).outstandingBytes;
            const auto* bytes = static_cast<uint8_t*>(irp->SystemBuffer);
            // A null SystemBuffer is read as empty input rather than dereferenced.
            seenInput.assign(bytes, bytes + (irp->SystemBuffer ? c.in : 0));
            if (c.reply != 0) {
                std::memset(irp->SystemBuffer, 0x5A, c.reply);
            }
            irp->IoStatus = {STATUS_SUCCESS, c.reply};
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return STATUS_SUCCESS;
        };
        // The output vector has one byte past the stated length to catch any copy beyond it.
        std::vector<uint8_t> input(c.in, 0x11), output(c.out + 1, 0);
        Event done(mKernel, NotificationEvent, false);
        IO_STATUS_BLOCK status{};
        IoCallDriver(mStack.mLowerDevice, IoBuildDeviceIoControlRequest(kBufferedCode, mStack.mLowerDevice, input.data(), c.in,
                                                                         output.data(), c.out, false, &done, &status));
        EXPECT_EQ(systemBytes, std::max(c.in, c.out));
        EXPECT_EQ(seenInput, input);
        EXPECT_EQ(status.Information, c.reply);
        // Only the first reply bytes are copied back, e.g. case {20, 8, 8} fills all 8 output
        // bytes and case {4, 0, 0} fills none.
        for (uint32_t i = 0; i < c.out; ++i) {
            EXPECT_EQ(output[i], i < c.reply ? 0x5A : 0);
        }
        EXPECT_EQ(output[c.out], 0) << "nothing past the output buffer";
        // The system buffer is freed on completion, leaving no block outstanding under its tag.
        EXPECT_EQ(mKernel.GetPool().Usage(PoolTagOf("IoSb")).outstandingBlocks, 0u);
    }
}

TEST_F(IrpTest, ReplyLongerThanTheOutputIsAVerifierFailureAndNotCopiedPastIt)
{
    kerneltest::VerifierCapture verifier;
    mStack.mLower.handler = [](DeviceObject*, Irp* irp) {
        // A 12-byte reply against the 8-byte output given below; the 16-byte input makes the
        // system buffer large enough for 12, yet only 8 may go back.
        irp->IoStatus = {STATUS_SUCCESS, 12};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    std::vector<uint8_t> input(16, 0x77), output(9, 0);
    Event done(mKernel, NotificationEvent, false);
    IO_STATUS_BLOCK status{};
    IoCallDriver(mStack.mLowerDevice,
                 IoBuildDeviceIoControlRequest(kBufferedCode, mStack.mLowerDevice, input.data(), 16, output.data(), 8, false, &done, &status));
    EXPECT_TRUE(verifier.Saw("reply of 12 bytes is longer than the 8-byte output buffer"));
    EXPECT_EQ(output[8], 0);
}

namespace {

// Set by the lower handler and cleared by CancelHeld, so the test can tell the cancel routine ran.
Irp* gHeld;

void CancelHeld(DeviceObject*, Irp* irp)
{
    gHeld = nullptr;
    irp->IoStatus = {STATUS_CANCELLED, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

} // namespace

TEST_F(IrpTest, CancellingAPendingRequestCompletesItOnceWithCancelled)
{
    kerneltest::VerifierCapture verifier;
    CompletionSeen seen;
    mStack.mLower.handler = [](DeviceObject*, Irp* irp) {
        IoMarkIrpPending(irp);
        gHeld = irp;
        // With the cancel routine set on the pending request, IoCancelIrp calls it and it
        // completes the request with STATUS_CANCELLED.
        IoSetCancelRoutine(irp, CancelHeld);
        return STATUS_PENDING;
    };
    Irp* irp = IoAllocateIrp(mKernel, 2);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    // Set before the first call, so it runs for the request's creator when the lower device
    // completes the request.
    IoSetCompletionRoutine(irp, RecordCompletion, &seen, true, true, true);
    ASSERT_EQ(IoCallDriver(mStack.mLowerDevice, irp), STATUS_PENDING);
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(gHeld, nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, STATUS_CANCELLED);
    EXPECT_FALSE(IoCancelIrp(irp)) << "no cancel routine is left to run";
    EXPECT_TRUE(verifier.mMessages.empty());
    IoFreeIrp(irp);
}

TEST_F(IrpTest, KernelMemoryForRequestsCanBeMadeToFail)
{
    struct Case {
        PoolTag tag;
        uint32_t code;
        uint32_t length;
    };
    // Each case makes one pool tag fail: the request itself, the buffered system buffer, or the
    // MDL an out-direct buffer needs.
    const Case cases[] = {
        {PoolTagOf("Irp "), kInternalCode, 0},
        {PoolTagOf("IoSb"), kBufferedCode, 8},
        {PoolTagOf("Mdl "), CTL_CODE(0x22, 0x802, METHOD_OUT_DIRECT, FILE_ANY_ACCESS), 8},
    };
    const uint64_t before = mKernel.GetPool().OutstandingBlocks();
    for (const Case& c : cases) {
        uint8_t buffer[8] = {};
        mKernel.GetPool().FailTag(c.tag);
        Event done(mKernel, NotificationEvent, false);
        IO_STATUS_BLOCK status{};
        EXPECT_EQ(IoBuildDeviceIoControlRequest(c.code, mStack.mLowerDevice, buffer, c.length, buffer, c.length, false, &done, &status), nullptr)
            << PoolTagName(c.tag);
        mKernel.GetPool().ClearFailures();
        // A failed build must release whatever it had already allocated, so the pool count returns
        // to its starting value.
        EXPECT_EQ(mKernel.GetPool().OutstandingBlocks(), before) << "nothing half-built is left";
    }
}

TEST(DeviceStack, ALowerDeviceDeletedFirstStaysUntilTheDeviceAboveDetaches)
{
    sim::VirtualClock clock;
    Kernel kernel{clock};
    DriverObject* driver =
        kernel.GetIo().LoadDriver(u"stack", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\stack",
                                  kerneltest::TestDriverEntry);
    DeviceObject* lower = nullptr;
    DeviceObject* upper = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 0, u"", FILE_DEVICE_UNKNOWN, 0, false, &lower), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(driver, 0, u"", FILE_DEVICE_UNKNOWN, 0, false, &upper), STATUS_SUCCESS);
    // Attaching returns the device it attached on, here lower itself since nothing sits on it yet.
    ASSERT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
    // The bus driver deletes its device while the function driver is still on it.
    IoDeleteDevice(lower);
    // Deleting a device that still has one attached only marks it deleted; it stays until the
    // device above detaches.
    EXPECT_TRUE(lower->IsDeleted());
    IoDetachDevice(lower);
    // After detaching, upper is again the top of its own stack.
    EXPECT_EQ(IoGetAttachedDevice(upper), upper);
    IoDeleteDevice(upper);
    kernel.GetIo().UnloadDriver(driver);
}
