// The DLL's entry points for COM: its classes' factories, and when it may be unloaded.
#include "wic/module.hpp"

#include <new>

#include "wic/guids.hpp"

// Null until DllMain stores it on process attach.
HMODULE elg_wic_module = nullptr;
std::atomic<long> elg_wic_objects{0};
std::atomic<long> elg_wic_locks{0};

namespace {

using Maker = IUnknown* (*)();

// One factory type serves both classes of the DLL: the function it holds decides what
// CreateInstance builds. Its ComCount counts it among elg_wic_objects, so a factory that a client
// still holds keeps the DLL loaded.
struct ClassFactory final : IClassFactory {
    Maker make;
    ComCount<ClassFactory> count;
    explicit ClassFactory(Maker m) : make(m) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.release(this); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = make();
        if (!object) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        // The new object starts with one reference, and a granted interface adds the caller's.
        // Dropping the first leaves the caller as sole owner, or deletes the object when the
        // interface was refused.
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            // A lock keeps the DLL loaded even while a client holds no object.
            ++elg_wic_locks;
        } else {
            --elg_wic_locks;
        }
        return S_OK;
    }
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        elg_wic_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Maker make = nullptr;
    if (clsid == clsid_elg_decoder) make = new_elg_decoder;
    if (clsid == clsid_elg_thumbnail_provider) make = new_elg_thumbnail_provider;
    if (!make) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* factory = new (std::nothrow) ClassFactory(make);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    // As in CreateInstance, this leaves only the caller's reference, or deletes the factory when
    // iid is not one it has.
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return elg_wic_objects == 0 && elg_wic_locks == 0 ? S_OK : S_FALSE;
}
