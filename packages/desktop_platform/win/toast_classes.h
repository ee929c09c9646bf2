#pragma once

#include "desktop_platform/win/win32.h"

#include <inspectable.h>

#include <memory>

namespace desktop_platform {

// Where the toasts' Windows Runtime classes come from: the system's runtime, or stand-ins that
// record what they are given.
class ToastClasses {
public:
    virtual ~ToastClasses() = default;
    // The activation factory, or the statics, of a runtime class as the interface `iid`.
    virtual HRESULT factory(const wchar_t* runtimeClass, REFIID iid, void** out) = 0;
    // A new instance of a runtime class that has a default constructor.
    virtual HRESULT instance(const wchar_t* runtimeClass, IInspectable** out) = 0;

    // RoGetActivationFactory and RoActivateInstance.
    static std::shared_ptr<ToastClasses> system();
};

}  // namespace desktop_platform
