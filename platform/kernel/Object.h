#pragma once
// Reference-counted kernel objects (events, devices, file objects). An object
// made by its creator holds one reference; it is destroyed when the last one
// is dropped. Objects embedded in a driver's own memory are never counted.

#include <atomic>
#include <cstdint>

namespace kernel {

enum class ObjectType : uint8_t {
    Event,
    Device,
    File,
};

class Object {
public:
    explicit Object(ObjectType type) : mObjectType(type) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectType Type() const { return mObjectType; }
    int32_t ReferenceCount() const { return mReferences.load(); }

private:
    friend void ObReferenceObject(Object* object);
    friend void ObDereferenceObject(Object* object);

    const ObjectType mObjectType;
    std::atomic<int32_t> mReferences{1};
};

void ObReferenceObject(Object* object);
// Dropping a reference that was never taken is a verifier failure.
void ObDereferenceObject(Object* object);

} // namespace kernel
