/*
 * Keeps the name-to-class table that DynamicCreation objects fill and FromName reads.
 */
#include "platform/mfc/Runtime.h"

#include <map>

namespace mfc {

namespace {
std::map<std::string, CRuntimeClass>& Classes()
{
    // A function-local static is built on first use, so registrations made from other files'
    // static initialisers find it ready.
    static std::map<std::string, CRuntimeClass> classes;
    return classes;
}
} // namespace

DynamicCreation::DynamicCreation(const char* name, std::function<CObject*()> create)
{
    // A second registration under the same name replaces the first.
    Classes()[name] = CRuntimeClass{name, std::move(create)};
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name)
{
    auto found = Classes().find(name == nullptr ? "" : name);
    return found == Classes().end() ? nullptr : &found->second;
}

} // namespace mfc
