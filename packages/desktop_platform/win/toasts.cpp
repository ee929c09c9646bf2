/*
 * Shows Windows toasts and brings their clicks back to the program. Setting up obtains the
 * runtime's factories, writes the registration under the current user, creates the notifier and
 * registers a COM activator; after that, each toast is built from XML and handed to the notifier.
 * A click comes in through the activator, or through the toast's own event where no activator is
 * registered, and both routes end in one shared sink that parses the argument. The sink passes the
 * click to the handler, or, in a process that a toast started, keeps the first one until the
 * launch details are asked for.
 */
#include "desktop_platform/win/toasts.h"

#include "desktop_platform/common/powershell_command.h"
#include "desktop_platform/win/toast_abi.h"
#include "desktop_platform/win/toast_classes.h"
#include "desktop_platform/win/win32.h"

#include <roapi.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

namespace desktop_platform {

namespace abi = toast_abi;

namespace {

// On Windows wchar_t is 16 bits wide, so copying unit by unit keeps surrogate pairs intact.
std::wstring wideOf(std::string_view utf8) {
    const std::u16string units = utf16FromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}

// Converts in two calls, the first measuring and the second filling: "é" is one unit and measures
// 2 bytes. With an explicit length no terminator is counted. Null, empty or failed input gives an
// empty string; length 0 must be caught first because the system call treats it as an error.
std::string utf8Of(const wchar_t* text, std::size_t length) {
    if (!text || length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// One reference to a COM object, released with it.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // Leaves the source null, so the reference is released once, by its new holder.
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: the held reference is released first, because the called function
    // overwrites the pointer without looking at it.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        // The pointer is cleared before Release runs, so code reached from Release finds this
        // holder already empty.
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    template <class U>
    HRESULT queryInto(REFIID iid, ComRef<U>& out) const {
        // The reference that QueryInterface adds belongs to `out`, which releases it; this holder
        // keeps its own.
        return p_ ? p_->QueryInterface(iid, out.putVoid()) : E_POINTER;
    }

private:
    T* p_ = nullptr;
};

// A runtime string, deleted with it. The empty text is the null string.
class HString {
public:
    // `h_` must stay declared before `result_`: members are initialised in declaration order, and
    // the call that yields `result_` also writes `h_`. The other way round, the nullptr default
    // would wipe the new handle.
    explicit HString(const std::wstring& text)
        : result_(WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &h_)) {}
    ~HString() {
        if (h_) WindowsDeleteString(h_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return h_; }
    HRESULT result() const { return result_; }

private:
    HSTRING h_ = nullptr;
    HRESULT result_;
};

ToastOutcome failed(const char* step, HRESULT code) { return ToastOutcome{false, step, static_cast<long>(code)}; }
ToastOutcome succeeded() { return ToastOutcome{true, {}, 0}; }

// Where clicks arrive, from the activator or from a toast's event, on whatever thread the system
// calls. Shared with those objects so that a click after the toasts are gone finds no handler.
struct ActivationSink {
    // Manual reset, so the signal stays on however late the wait for it starts.
    ActivationSink() : arrived(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~ActivationSink() {
        if (arrived) CloseHandle(arrived);
    }
    ActivationSink(const ActivationSink&) = delete;
    ActivationSink& operator=(const ActivationSink&) = delete;

    // Takes a click from any thread. Text that does not parse is dropped before the lock is taken.
    // The handler runs with the lock held, so clearing it waits for a running call to finish; for
    // the same reason the handler must not call launchDetails or destroy the toasts on this
    // thread, as both take this lock.
    void deliver(const wchar_t* arguments, std::size_t length) {
        if (!arguments) return;
        std::optional<ToastActivationArgument> parsed = parseActivationArgument(utf8Of(arguments, length));
        if (!parsed) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (holdForLaunch && !launch) {
            // The click this process was started for: kept for the launch details.
            launch = std::move(parsed);
            if (arrived) SetEvent(arrived);
            return;
        }
        if (!handler) return;
        // The callers are COM methods, and an exception must not pass through them into the
        // system's code.
        try {
            handler(*parsed);
        } catch (...) {
        }
    }

    // Guards the handler, the hold flag and the kept click; the event handle stays the same for
    // the sink's whole life.
    std::mutex mutex;
    WindowsToasts::ActivationHandler handler;
    bool holdForLaunch = false;
    std::optional<ToastActivationArgument> launch;
    HANDLE arrived;
};

// IUnknown for the COM objects of this file: the ids each answers to, and a count of its
// references. The interfaces carry no virtual destructor, so the last release deletes the object
// as its own type, and only Release may: the destructors are not public. IClassFactory's own
// (implicit, public) destructor is the system header's, hence the pragma.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
// `Object` is the deriving class itself, so its static `answers` is chosen at compile time.
// IUnknown is handled here, and `answers` need not list it.
template <class Object, class Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || Object::answers(iid)) {
            *out = static_cast<Interface*>(this);
            // The pointer handed out carries a reference of its own, which the caller must
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Uses the value the decrement returned: reading the counter again could see another
        // thread's change, and two releases might both find zero.
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Object*>(this);
        return left;
    }

protected:
    ComObject() = default;
    ~ComObject() = default;

private:
    // Starts at one, the creator's reference; whoever calls `new` must Release it after handing
    // the object on.
    std::atomic<ULONG> refs_{1};
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The activator the notification platform creates through COM for a click on one of this
// application's toasts.
class Activator final : public ComObject<Activator, abi::INotificationActivationCallback> {
public:
    explicit Activator(std::shared_ptr<ActivationSink> sink) : sink_(std::move(sink)) {}

    static bool answers(REFIID iid) { return IsEqualGUID(iid, abi::iidNotificationActivationCallback); }
    // Reports success even when the argument is null or unusable, in which case nothing is
    // delivered.
    HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR invokedArgs, const abi::NotificationInput*, ULONG) override {
        if (invokedArgs) sink_->deliver(invokedArgs, wcslen(invokedArgs));
        return S_OK;
    }

private:
    // Lets the base's Release reach the private destructor.
    friend class ComObject<Activator, abi::INotificationActivationCallback>;
    ~Activator() = default;
    std::shared_ptr<ActivationSink> sink_;
};

// Gives COM a new Activator per request, each sharing the one sink, so it does not matter which of
// them receives a click.
class ActivatorFactory final : public ComObject<ActivatorFactory, IClassFactory> {
public:
    explicit ActivatorFactory(std::shared_ptr<ActivationSink> sink) : sink_(std::move(sink)) {}

    static bool answers(REFIID iid) { return IsEqualGUID(iid, IID_IClassFactory); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Activator has no support for being part of an outer object, so aggregation is refused.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* activator = new (std::nothrow) Activator(sink_);
        if (!activator) return E_OUTOFMEMORY;
        // The count goes from 1 to 2 here and back to 1 with the Release, leaving the caller's
        // reference. If the interface is refused it goes from 1 to 0, and the activator is
        // deleted.
        const HRESULT hr = activator->QueryInterface(iid, out);
        activator->Release();
        return hr;
    }
    // Keeps no count: the factory stays registered until WindowsToasts is destroyed, whatever
    // locks clients take.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    friend class ComObject<ActivatorFactory, IClassFactory>;
    ~ActivatorFactory() = default;
    std::shared_ptr<ActivationSink> sink_;
};

// A toast's activated event, used only where the activator could not be registered. Agile: the
// system calls it on a worker thread.
class ActivatedHandler final : public ComObject<ActivatedHandler, abi::IToastActivatedHandler> {
public:
    explicit ActivatedHandler(std::shared_ptr<ActivationSink> sink) : sink_(std::move(sink)) {}

    static bool answers(REFIID iid) {
        // IAgileObject has no methods beyond IUnknown, so the same pointer can serve for it;
        // answering to it tells COM to call directly, without marshalling to another apartment.
        return IsEqualGUID(iid, abi::iidToastActivatedHandler) || IsEqualGUID(iid, abi::iidAgileObject);
    }
    HRESULT STDMETHODCALLTYPE Invoke(abi::IToastNotification*, IInspectable* args) override {
        if (!args) return S_OK;
        ComRef<abi::IToastActivatedEventArgs> activated;
        if (FAILED(args->QueryInterface(abi::iidToastActivatedEventArgs, activated.putVoid()))) return S_OK;
        HSTRING text = nullptr;
        if (FAILED(activated->get_Arguments(&text))) return S_OK;
        UINT32 length = 0;
        const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
        // The raw buffer belongs to the string, so the delivery must come before the delete.
        sink_->deliver(raw, length);
        if (text) WindowsDeleteString(text);
        return S_OK;
    }

private:
    friend class ComObject<ActivatedHandler, abi::IToastActivatedHandler>;
    ~ActivatedHandler() = default;
    std::shared_ptr<ActivationSink> sink_;
};

// The real runtime, used when the options supply no other classes. Names are passed as runtime
// strings, and a string that cannot be made returns its own error.
class SystemToastClasses final : public ToastClasses {
public:
    HRESULT factory(const wchar_t* runtimeClass, REFIID iid, void** out) override {
        HString name(runtimeClass);
        if (FAILED(name.result())) return name.result();
        return RoGetActivationFactory(name.get(), iid, out);
    }
    HRESULT instance(const wchar_t* runtimeClass, IInspectable** out) override {
        HString name(runtimeClass);
        if (FAILED(name.result())) return name.result();
        return RoActivateInstance(name.get(), out);
    }
};

// Looks for the argument that initialise writes into the LocalServer32 command. It may stand
// anywhere after the program's name, since COM adds an argument of its own when it starts a
// server.
bool commandLineSaysToast() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return false;
    const std::wstring wanted = wideOf(toastLaunchArgument);
    bool found = false;
    for (int i = 1; i < count && !found; ++i) found = wanted == arguments[i];
    LocalFree(arguments);
    return found;
}

// User model ids are at most 128 characters without blanks; this one also names a registry key.
bool validUserModelId(const std::wstring& id) {
    if (id.empty() || id.size() > 128) return false;
    for (wchar_t c : id) {
        // A backslash would split the id into two levels of the registry path built from it.
        if (c <= L' ' || c == 0x7f || c == L'\\') return false;
    }
    return true;
}

std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit returns the full buffer size, one that fits its length without
        // the null, so only a smaller result is complete. The buffer grows from 260 to 520, 1040
        // and so on.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Creates the key if it is missing; a null name sets the key's default value. The size is in bytes
// with the null included: "ab" takes (2 + 1) * 2 = 6.
LSTATUS setText(const std::wstring& key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::string ToastOutcome::text() const {
    if (ok) return "ok";
    // The longest text is "0x", eight digits and the null, 11 characters. Show failing with
    // E_INVALIDARG reads "Show failed (0x80070057)".
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08lx", static_cast<unsigned long>(code));
    return step + " failed (" + hex + ")";
}

// Belongs to the toasts object, while the sink inside is shared with the COM objects and may
// outlive it. The cookie has meaning only while `activator` is true.
struct WindowsToasts::State {
    std::shared_ptr<ToastClasses> classes;
    bool startedByToast = false;
    bool useActivator = true;
    std::shared_ptr<ActivationSink> sink = std::make_shared<ActivationSink>();
    ComRef<abi::IToastNotifier> notifier;
    ComRef<abi::IToastNotificationFactory> toastFactory;
    DWORD activatorCookie = 0;
    bool activator = false;
    bool ready = false;
};

WindowsToasts::WindowsToasts(WindowsToastOptions options) : state_(std::make_shared<State>()) {
    state_->classes = options.classes ? std::move(options.classes) : ToastClasses::system();
    // An explicit option wins over the command line, even when it says false.
    state_->startedByToast = options.startedByToast ? *options.startedByToast : commandLineSaysToast();
    state_->useActivator = options.activator;
}

WindowsToasts::~WindowsToasts() {
    // Revoking comes first, so COM gets no new activators from the factory; then the handler is
    // cleared under the lock. Activators the system still holds keep the sink alive.
    if (state_->activator) CoRevokeClassObject(state_->activatorCookie);
    std::lock_guard<std::mutex> lock(state_->sink->mutex);
    state_->sink->handler = nullptr;
}

bool WindowsToasts::ready() const { return state_->ready; }
bool WindowsToasts::activatorRegistered() const { return state_->activator; }

// Checks its input, then asks the runtime, then writes the registry, and sets `ready` last, so a
// failed call can be repeated. After a success, further calls return at once and ignore their
// arguments, the new handler included.
ToastOutcome WindowsToasts::initialise(const std::string& appName, const std::string& appUserModelId,
                                       const std::string& activationGuid, ActivationHandler onActivation) {
    State& s = *state_;
    if (s.ready) return succeeded();
    const std::wstring aumid = wideOf(appUserModelId);
    if (!validUserModelId(aumid)) return failed("application user model id", E_INVALIDARG);
    CLSID activatorClass{};
    const std::wstring braced = L"{" + wideOf(activationGuid) + L"}";
    // The GUID comes without braces: 32 digits and 4 hyphens make 36 characters. CLSIDFromString
    // needs the braces added above.
    if (activationGuid.size() != 36 || FAILED(CLSIDFromString(braced.c_str(), &activatorClass))) {
        return failed("activation GUID", E_INVALIDARG);
    }
    // Usually already done for this thread by the window's start; then this only counts up.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The runtime first: where it offers no toasts, nothing is registered.
    ComRef<abi::IToastNotificationManagerStatics> manager;
    HRESULT hr = s.classes->factory(abi::toastNotificationManagerClass, abi::iidToastNotificationManagerStatics,
                                    manager.putVoid());
    // A success code without an object is treated as a failure too, reported as E_NOINTERFACE.
    if (FAILED(hr) || !manager) return failed("ToastNotificationManager", FAILED(hr) ? hr : E_NOINTERFACE);
    hr = s.classes->factory(abi::toastNotificationClass, abi::iidToastNotificationFactory, s.toastFactory.putVoid());
    if (FAILED(hr) || !s.toastFactory) return failed("ToastNotification", FAILED(hr) ? hr : E_NOINTERFACE);

    // A GUID in braces is 38 characters, 39 with the null. Formatting the parsed value gives one
    // spelling, whatever letter case was passed in.
    wchar_t clsidText[40] = {};
    StringFromGUID2(activatorClass, clsidText, 40);
    const std::wstring program = programPath();
    if (program.empty()) return failed("program path", HRESULT_FROM_WIN32(GetLastError()));
    const std::wstring appKey = L"Software\\Classes\\AppUserModelId\\" + aumid;
    const std::wstring serverKey = std::wstring(L"Software\\Classes\\CLSID\\") + clsidText + L"\\LocalServer32";
    // All three writes are done while the list is built, before the first status is looked at; the
    // first failure is the one reported. The quotes around the program keep a path with blanks in
    // one piece.
    for (LSTATUS status : {setText(appKey, L"DisplayName", wideOf(appName), REG_EXPAND_SZ),
                           setText(appKey, L"CustomActivator", clsidText),
                           setText(serverKey, nullptr, L"\"" + program + L"\" " + wideOf(toastLaunchArgument))}) {
        if (status != ERROR_SUCCESS) return failed("registration", HRESULT_FROM_WIN32(status));
    }

    // The temporary string lives until the whole statement ends, so its handle is valid throughout
    // the call.
    hr = manager->CreateToastNotifierWithId(HString(aumid).get(), s.notifier.put());
    if (FAILED(hr) || !s.notifier) return failed("CreateToastNotifierWithId", FAILED(hr) ? hr : E_NOINTERFACE);

    {
        // The sink must be set up before the activator is registered, because a click can arrive
        // as soon as that is done.
        std::lock_guard<std::mutex> lock(s.sink->mutex);
        s.sink->handler = std::move(onActivation);
        s.sink->holdForLaunch = s.startedByToast;
    }
    // Without the activator clicks still arrive, through each toast's event, while this runs.
    if (s.useActivator) {
        auto* factory = new ActivatorFactory(s.sink);
        s.activator = SUCCEEDED(CoRegisterClassObject(activatorClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                                      &s.activatorCookie));
        // COM holds its own reference while the factory is registered; if registering failed, this
        // release deletes it.
        factory->Release();
    }
    // The launching click comes only through the activator. Were the hold left on without one, the
    // first click on a new toast would be kept instead of handled.
    if (!s.activator) {
        std::lock_guard<std::mutex> lock(s.sink->mutex);
        s.sink->holdForLaunch = false;
    }
    s.ready = true;
    return succeeded();
}

// Builds the XML document, makes a toast of it, names it and shows it. The first step that fails
// ends the call and gives its name to the outcome; the references taken so far release themselves.
ToastOutcome WindowsToasts::show(std::uint32_t id, const std::string& title, const std::string& body,
                                 const std::vector<ToastXmlButton>& buttons, const std::string& payload) {
    State& s = *state_;
    if (!s.ready) return failed("not initialised", E_UNEXPECTED);
    ComRef<IInspectable> created;
    HRESULT hr = s.classes->instance(abi::xmlDocumentClass, created.put());
    if (FAILED(hr) || !created) return failed("XmlDocument", FAILED(hr) ? hr : E_NOINTERFACE);
    ComRef<abi::IXmlDocumentIO> io;
    ComRef<abi::IXmlDocument> document;
    // One object seen through two interfaces: the text is loaded through the first, and the toast
    // factory takes the second.
    if (FAILED(hr = created.queryInto(abi::iidXmlDocumentIO, io)) ||
        FAILED(hr = created.queryInto(abi::iidXmlDocument, document))) {
        return failed("XmlDocument", hr);
    }
    const HString xml(wideOf(toastXml(title, body, buttons, payload)));
    if (FAILED(xml.result())) return failed("toast text", xml.result());
    if (FAILED(hr = io->LoadXml(xml.get()))) return failed("LoadXml", hr);

    ComRef<abi::IToastNotification> toast;
    hr = s.toastFactory->CreateToastNotification(document.get(), toast.put());
    if (FAILED(hr) || !toast) return failed("CreateToastNotification", FAILED(hr) ? hr : E_NOINTERFACE);
    // Tag and group name the toast: the same message shown again replaces its earlier toast.
    ComRef<abi::IToastNotification2> named;
    if (FAILED(hr = toast.queryInto(abi::iidToastNotification2, named))) return failed("IToastNotification2", hr);
    // Id 7 becomes tag "7" in group "messages", so showing id 7 again replaces that toast and
    // leaves id 8 alone.
    if (FAILED(hr = named->put_Tag(HString(std::to_wstring(id)).get()))) return failed("Tag", hr);
    if (FAILED(hr = named->put_Group(HString(L"messages").get()))) return failed("Group", hr);
    if (!s.activator) {
        auto* handler = new ActivatedHandler(s.sink);
        abi::EventToken token{};
        // Subscribed before Show, so that no click can come in between. The toast takes its own
        // reference to the handler, hence the release right after.
        hr = toast->add_Activated(handler, &token);
        handler->Release();
        if (FAILED(hr)) return failed("Activated", hr);
    }
    if (FAILED(hr = s.notifier->Show(toast.get()))) return failed("Show", hr);
    return succeeded();
}

// Returns at once when no toast started the process. Otherwise it waits at most the given time for
// the launching click; with 0 it takes just what has already come, and after a timeout
// `activation` is empty.
ToastLaunch WindowsToasts::launchDetails(unsigned waitMilliseconds) {
    State& s = *state_;
    ToastLaunch launch;
    launch.byToast = s.startedByToast;
    if (!launch.byToast) return launch;
    // Decided in a block of its own so that the lock is free during the wait: deliver needs it to
    // store the click.
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(s.sink->mutex);
        waiting = s.sink->holdForLaunch && !s.sink->launch;
    }
    if (waiting && waitMilliseconds > 0 && s.sink->arrived) {
        // The platform calls the activator once it is registered; in this thread's apartment
        // the call is served while the wait lasts.
        DWORD index = 0;
        HANDLE handles[] = {s.sink->arrived};
        // The wait's result is not needed: whether a click came is read from the sink below.
        CoWaitForMultipleHandles(0, waitMilliseconds, 1, handles, &index);
    }
    // Reading the click and ending the hold under one lock leaves no gap: a click either came
    // before and is returned, or comes after and goes to the handler. The click is copied, so a
    // repeated call returns it again.
    std::lock_guard<std::mutex> lock(s.sink->mutex);
    launch.activation = s.sink->launch;
    s.sink->holdForLaunch = false;
    return launch;
}

std::shared_ptr<ToastClasses> ToastClasses::system() { return std::make_shared<SystemToastClasses>(); }

}  // namespace desktop_platform
