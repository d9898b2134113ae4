#pragma once

#include <windows.h>

#include <atomic>

// The DLL's own handle, for its path in the registry.
extern HMODULE elg_wic_module;
// Objects alive and locks held: the DLL may be unloaded when both are 0.
extern std::atomic<long> elg_wic_objects;
extern std::atomic<long> elg_wic_locks;

// IUnknown for a class of one interface family: AddRef, Release and the count of objects.
// `Self` gives QueryInterface.
template <class Self>
struct ComCount {
    std::atomic<ULONG> references{1};
    ComCount() { ++elg_wic_objects; }
    ComCount(const ComCount&) = delete;
    ComCount& operator=(const ComCount&) = delete;
    ~ComCount() { --elg_wic_objects; }
    ULONG add_ref() { return ++references; }
    ULONG release(Self* self) {
        const ULONG left = --references;
        if (left == 0) delete self;
        return left;
    }
};

// New objects, each with one reference, or null when memory runs out.
IUnknown* new_elg_decoder();
IUnknown* new_elg_thumbnail_provider();
