/*
 * Holds a reference on the top device and on the physical device for the file object's whole life,
 * and drops them in reverse order.
 */
#include "platform/kernel/FileObject.h"

#include "platform/kernel/DeviceObject.h"

namespace kernel {

FileObject::FileObject(class DeviceObject* top, class DeviceObject* physical, Process* owner)
    : Object(ObjectType::File), DeviceObject(top), mPhysical(physical), mOwner(owner)
{
    ObReferenceObject(DeviceObject);
    ObReferenceObject(mPhysical);
}

FileObject::~FileObject()
{
    ObDereferenceObject(mPhysical);
    ObDereferenceObject(DeviceObject);
}

} // namespace kernel
