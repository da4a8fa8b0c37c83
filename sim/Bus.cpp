/*
 * Keeps the nodes in attach order, with a parallel vector of their node numbers, both guarded by
 * mLock. Every attach, detach or renumbering ends in Reset(numbers), which validates the numbers,
 * raises the generation and then tells each node its new number outside the lock. Reads and writes
 * find the node by number and call it directly. Submitted transactions run at once and only their
 * status goes through the response delivery. Scripted number reads let a test force a renumbering
 * at the moment a number is read.
 */
#include "sim/Bus.h"

#include "sim/CycleTime.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace sim {

void Bus::Attach(BusNode* node)
{
    {
        std::lock_guard guard(mLock);
        mNodes.push_back(node);
        // The placeholder 0 keeps mNumbers aligned index for index with mNodes; the Reset that
        // follows replaces it.
        mNumbers.push_back(0);
    }
    // Reset takes mLock itself, so it runs after the guard's scope has ended.
    Reset();
}

void Bus::Detach(BusNode* node)
{
    {
        std::lock_guard guard(mLock);
        auto found = std::find(mNodes.begin(), mNodes.end(), node);
        if (found != mNodes.end()) {
            // The number is erased first because its index comes from `found`, which erasing the
            // node invalidates.
            mNumbers.erase(mNumbers.begin() + (found - mNodes.begin()));
            mNodes.erase(found);
        }
        // Any script for the node is dropped, even when the node was never attached.
        mNumberScripts.erase(node);
    }
    Reset();
}

void Bus::Reset()
{
    std::vector<uint16_t> numbers;
    {
        std::lock_guard guard(mLock);
        for (size_t i = 0; i < mNodes.size(); ++i) {
            // The nodes are numbered in attach order: three nodes get 0, 1 and 2.
            numbers.push_back(uint16_t(i));
        }
    }
    Reset(numbers);
}

void Bus::Reset(const std::vector<uint16_t>& numbers)
{
    std::vector<BusNode*> nodes;
    uint32_t generation;
    {
        std::lock_guard guard(mLock);
        const std::set<uint16_t> distinct(numbers.begin(), numbers.end());
        // The numbers are refused when there is not one per node, when any repeat ({0, 0}) or when
        // any exceeds 62 ({5, 63}). Throwing here leaves the numbers and the generation unchanged.
        if (numbers.size() != mNodes.size() || distinct.size() != numbers.size() ||
            (!distinct.empty() && *distinct.rbegin() > kMaxNodeNumber)) {
            throw std::invalid_argument("bus reset: node numbers must be distinct, 0..62, one per node");
        }
        mNumbers = numbers;
        generation = ++mGeneration;
        // The generation and a copy of the nodes are taken so the OnBusReset calls run outside
        // mLock, and a node can call back into the bus without deadlocking on the non-recursive
        // mutex.
        nodes = mNodes;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->OnBusReset(generation, numbers[i]);
    }
}

void Bus::ScriptNodeNumberReads(const BusNode* node, std::vector<uint16_t> numbers)
{
    std::lock_guard guard(mLock);
    mNumberScripts[node] = std::deque<uint16_t>(numbers.begin(), numbers.end());
}

std::optional<uint16_t> Bus::ReadNodeNumber(const BusNode* node)
{
    std::vector<uint16_t> renumbered;
    {
        std::lock_guard guard(mLock);
        auto found = std::find(mNodes.begin(), mNodes.end(), node);
        if (found == mNodes.end()) {
            return std::nullopt;
        }
        const size_t index = size_t(found - mNodes.begin());
        auto script = mNumberScripts.find(node);
        // With no script, or once the script is used up, the current number is returned and no
        // reset happens.
        if (script == mNumberScripts.end() || script->second.empty()) {
            return mNumbers[index];
        }
        const uint16_t wanted = script->second.front();
        script->second.pop_front();
        // A scripted number equal to the current one is consumed without a reset.
        if (wanted == mNumbers[index]) {
            return wanted;
        }
        // The node swaps numbers with the holder of the wanted number: with {0, 1, 2}, index 0
        // scripted to 2 gives {2, 1, 0}. An unused number is simply taken: {0, 1, 2} with 5 gives
        // {5, 1, 2}. A number above 62 makes Reset throw.
        renumbered = mNumbers;
        auto holder = std::find(renumbered.begin(), renumbered.end(), wanted);
        if (holder != renumbered.end()) {
            *holder = mNumbers[index];
        }
        renumbered[index] = wanted;
    }
    Reset(renumbered);
    // The number is read back after the reset, so the caller gets what the node holds now.
    return NodeNumberOf(node);
}

uint32_t Bus::Generation() const
{
    std::lock_guard guard(mLock);
    return mGeneration;
}

size_t Bus::NodeCount() const
{
    std::lock_guard guard(mLock);
    return mNodes.size();
}

std::optional<uint16_t> Bus::NodeNumberOf(const BusNode* node) const
{
    std::lock_guard guard(mLock);
    auto found = std::find(mNodes.begin(), mNodes.end(), node);
    if (found == mNodes.end()) {
        return std::nullopt;
    }
    return mNumbers[size_t(found - mNodes.begin())];
}

// The caller must hold mLock; the first node with that number is returned.
BusNode* Bus::NodeAtLocked(uint16_t nodeNumber) const
{
    auto found = std::find(mNumbers.begin(), mNumbers.end(), nodeNumber);
    return found == mNumbers.end() ? nullptr : mNodes[size_t(found - mNumbers.begin())];
}

BusNode* Bus::NodeAt(uint16_t nodeNumber) const
{
    std::lock_guard guard(mLock);
    return NodeAtLocked(nodeNumber);
}

std::optional<uint16_t> Bus::HostNodeNumber() const
{
    std::lock_guard guard(mLock);
    for (size_t i = 0; i < mNodes.size(); ++i) {
        // The first node that reports IsHost is the host.
        if (mNodes[i]->IsHost()) {
            return mNumbers[i];
        }
    }
    return std::nullopt;
}

uint32_t Bus::CycleTime() const
{
    return CycleTimeAt(mClock.Now());
}

BusStatus Bus::Read(uint16_t nodeNumber, uint64_t offset, uint8_t* data, size_t length)
{
    BusNode* node = NodeAt(nodeNumber);
    return node ? node->Read(offset, data, length) : BusStatus::NoNode;
}

BusStatus Bus::Write(uint16_t nodeNumber, uint64_t offset, const uint8_t* data, size_t length)
{
    BusNode* node = NodeAt(nodeNumber);
    return node ? node->Write(offset, data, length) : BusStatus::NoNode;
}

BusStatus Bus::WriteToHost(uint64_t offset, const uint8_t* data, size_t length)
{
    const std::optional<uint16_t> host = HostNodeNumber();
    return host ? Write(*host, offset, data, length) : BusStatus::NoNode;
}

void Bus::SubmitRead(uint16_t nodeNumber, uint64_t offset, uint8_t* data, size_t length, Response done)
{
    // The transaction itself happens now, so a read's buffer is filled before Deliver; only the
    // status, captured by value, reaches `done` later.
    const BusStatus status = Read(nodeNumber, offset, data, length);
    mResponses.Deliver([done = std::move(done), status] { done(status); });
}

void Bus::SubmitWrite(uint16_t nodeNumber, uint64_t offset, const uint8_t* data, size_t length, Response done)
{
    const BusStatus status = Write(nodeNumber, offset, data, length);
    mResponses.Deliver([done = std::move(done), status] { done(status); });
}

} // namespace sim
