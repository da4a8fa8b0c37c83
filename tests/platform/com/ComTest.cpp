// The COM stand-in: a server's class factory from its table, aggregation,
// and when a server may unload.
#include "platform/com/ClassFactory.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace com;

namespace {

// The two widget classes differ only in the last byte, and kOtherClass only in the first field.
// Lookup therefore has to match the whole GUID.
constexpr GUID kWidgetClass = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kFailingClass = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr GUID kOtherClass = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID IID_IWidget = {0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 8}};

// The protected destructor means nobody can delete through IWidget; lifetime goes through Release
// only.
class IWidget : public IUnknown {
public:
    virtual int Answer() = 0;

protected:
    ~IWidget() = default;
};

// Counts Widget destructions across all tests; each check compares against a snapshot taken before
// it.
std::atomic<int> gDestroyed{0};

// The IUnknown methods go through GetOwner(). In the aggregation test they reach the outer object,
// whose count moves from 1 to 2 and back.
class Widget : public IWidget, public CUnknown {
public:
    Widget(IUnknown* outer, HRESULT* result) : CUnknown("Widget", outer, result) {}
    ~Widget() override { ++gDestroyed; }
    HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // Answers IID_IWidget itself and leaves every other id, IID_IUnknown included, to CUnknown. A
    // null out pointer also goes to CUnknown.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == IID_IWidget) {
            return GetInterface(static_cast<IWidget*>(this), object);
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int Answer() override { return 42; }

    static INonDelegatingUnknown* Create(IUnknown* outer, HRESULT* result) { return new Widget(outer, result); }
    // The object is built and only then reports E_FAIL. The factory must cope with a failure that
    // comes with an object: the first test expects a null out pointer and one more destruction.
    static INonDelegatingUnknown* CreateFailing(IUnknown* outer, HRESULT* result)
    {
        auto* widget = new Widget(outer, result);
        *result = E_FAIL;
        return widget;
    }
};

const FactoryTemplate kTable[] = {
    {&kWidgetClass, "Widget", &Widget::Create},
    {&kFailingClass, "Failing", &Widget::CreateFailing},
};

// An outer object that keeps its inner one's unknown.
class Outer final : public IUnknown {
public:
    // Refuses every interface, so the widget can be reached only through the inner unknown.
    // mReferences starts at 1 for the test's own reference.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++mReferences; }
    ULONG Release() override { return --mReferences; }
    ULONG mReferences = 1;
};

IClassFactory* Factory(REFCLSID classId)
{
    IClassFactory* factory = nullptr;
    // A failing call is reported by EXPECT_EQ and leaves the returned factory null.
    EXPECT_EQ(ServerGetClassObject(kTable, 2, classId, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
}

TEST(ClassFactory, FindsTheClassByIdAndHandsOutItsInterfaces)
{
    struct Case {
        const GUID* mClass;
        const GUID* mInterface;
        HRESULT mAnswer;
    };
    const Case cases[] = {
        {&kWidgetClass, &IID_IWidget, S_OK},
        {&kWidgetClass, &IID_IUnknown, S_OK},
        {&kWidgetClass, &kOtherClass, E_NOINTERFACE},
        {&kFailingClass, &IID_IWidget, E_FAIL},
    };
    for (const Case& c : cases) {
        const int destroyed = gDestroyed.load();
        IClassFactory* factory = Factory(*c.mClass);
        ASSERT_NE(factory, nullptr);
        // The out pointer starts non-null, so a failing CreateInstance must visibly reset it to
        // null.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, *c.mInterface, &object), c.mAnswer);
        if (c.mAnswer == S_OK) {
            ASSERT_NE(object, nullptr);
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
        factory->Release();
        // Every object made is gone once its last reference is.
        EXPECT_EQ(gDestroyed.load(), destroyed + 1);
    }
    void* object = nullptr;
    // One call fails for an unknown class; the other asks a known class for an interface other
    // than IClassFactory. With every object and factory released, the server may unload.
    EXPECT_EQ(ServerGetClassObject(kTable, 2, kOtherClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(ServerGetClassObject(kTable, 2, kWidgetClass, IID_IWidget, &object), E_NOINTERFACE);
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
}

TEST(ClassFactory, AnOuterObjectMayAskOnlyForIUnknown)
{
    IClassFactory* factory = Factory(kWidgetClass);
    Outer outer;
    void* object = nullptr;
    // With an outer object, any interface other than IID_IUnknown is refused with
    // CLASS_E_NOAGGREGATION and a null out pointer.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IWidget, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
    auto* inner = static_cast<IUnknown*>(object);
    // The inner unknown is the object's own; its interfaces delegate to the outer.
    IWidget* widget = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(widget->Answer(), 42);
    // The AddRef inside QueryInterface lands on the outer object (1 to 2), and the widget's
    // Release takes it back to 1. Only the inner unknown's Release destroys the widget.
    EXPECT_EQ(outer.mReferences, 2u);
    widget->Release();
    EXPECT_EQ(outer.mReferences, 1u);
    const int destroyed = gDestroyed.load();
    inner->Release();
    EXPECT_EQ(gDestroyed.load(), destroyed + 1);
    factory->Release();
}

TEST(ClassFactory, TheServerUnloadsOnlyWithNoObjectAndNoLock)
{
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
    IClassFactory* factory = Factory(kWidgetClass);
    // A live factory on its own is enough to block unloading.
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    IWidget* widget = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
    // The lock is taken before the factory and the widget are released, so neither release lets
    // the server unload.
    factory->LockServer(1);
    factory->Release();
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    widget->Release();
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    // The lock alone keeps it: a factory is asked again to drop it.
    factory = Factory(kWidgetClass);
    factory->LockServer(0);
    factory->Release();
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
}

} // namespace
