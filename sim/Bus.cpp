#include "sim/Bus.h"

#include <algorithm>

namespace sim {

void Bus::Attach(BusNode* node)
{
    {
        std::lock_guard guard(mLock);
        mNodes.push_back(node);
    }
    Reset();
}

void Bus::Detach(BusNode* node)
{
    {
        std::lock_guard guard(mLock);
        mNodes.erase(std::remove(mNodes.begin(), mNodes.end(), node), mNodes.end());
    }
    Reset();
}

void Bus::Reset()
{
    std::vector<BusNode*> nodes;
    uint32_t generation;
    {
        std::lock_guard guard(mLock);
        generation = ++mGeneration;
        nodes = mNodes;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->OnBusReset(generation, uint16_t(i));
    }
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
    return uint16_t(found - mNodes.begin());
}

BusNode* Bus::NodeAt(uint16_t nodeNumber) const
{
    std::lock_guard guard(mLock);
    return nodeNumber < mNodes.size() ? mNodes[nodeNumber] : nullptr;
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

} // namespace sim
