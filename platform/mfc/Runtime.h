#pragma once
// Run-time classes: a class made by its name (dynamic creation).

#include <functional>
#include <memory>
#include <string>

namespace mfc {

class CObject {
public:
    virtual ~CObject() = default;
};

struct CRuntimeClass {
    const char* m_lpszClassName;
    std::function<CObject*()> m_pfnCreateObject;

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    // The class registered under this name; nullptr when none is.
    static const CRuntimeClass* FromName(const char* name);
};

// Registers a class that can be made by name, once per build.
struct DynamicCreation {
    DynamicCreation(const char* name, std::function<CObject*()> create);
};

} // namespace mfc

// In one source file of the class: makes `Class` creatable by its name.
#define VEXA_IMPLEMENT_DYNCREATE(Class) \
    static const ::mfc::DynamicCreation gDynamic##Class{#Class, [] { return static_cast<::mfc::CObject*>(new Class); }};
