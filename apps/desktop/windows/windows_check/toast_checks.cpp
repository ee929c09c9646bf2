#include "toast_checks.h"

#include "desktop_platform/common/toast_xml.h"
#include "desktop_platform/win/toast_abi.h"
#include "desktop_platform/win/toast_classes.h"
#include "desktop_platform/win/toasts.h"
#include "desktop_platform/win/win32.h"

#include <bcrypt.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

// The stand-ins are COM objects: released through their interfaces, never deleted through them.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace windows_check {
namespace {

namespace dp = desktop_platform;
namespace abi = desktop_platform::toast_abi;

// The id of IInspectable, which the generic QueryInterface below answers just as it does IUnknown.
constexpr GUID iidInspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};

// The first call measures, the second fills. The empty case leaves early because the API fails on
// a length of 0. Lengths are passed explicitly, so no terminator is counted: the two bytes of "é"
// give n = 1. With flags of 0, malformed UTF-8 becomes replacement characters instead of an error.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The reverse of wide, with the same two passes and the same early way out. The last two arguments
// have to be null for CP_UTF8, or the call fails.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The handle is only borrowed and stays the caller's to delete. A null HSTRING is how the runtime
// spells the empty string, and taking the length from the handle keeps embedded nulls.
std::wstring textOf(HSTRING h) {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(h, &length);
    return raw ? std::wstring(raw, length) : std::wstring();
}

// The text is 38 characters, upper-case and in braces; with the terminator that is 39, so 40 is
// enough. Registration relies on exactly this form, both for registry paths and for cutting the
// braces off.
std::string guidText(const GUID& g) {
    wchar_t text[40] = {};
    StringFromGUID2(g, text, 40);
    return narrow(text);
}

// The id of a parameterised Windows Runtime interface: a name-based (version 5) UUID over the
// type signature, in the runtime's own namespace {11f47ad5-7b73-42c0-abae-878b1e16adee}.
std::optional<GUID> parameterizedIid(const std::string& signature) {
    // The bytes stand in the order the id is written, not as a GUID lies in memory, which on
    // Windows would begin d5 7a f4 11. The hash runs over the written order, so copying a GUID
    // struct here would change every id.
    static constexpr unsigned char space[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
    std::string input(reinterpret_cast<const char*>(space), sizeof(space));
    input += signature;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[20] = {};
    // Each step runs only if the one before succeeded. Null for the object buffer leaves that
    // memory to CNG, and the size given to BCryptFinishHash has to be the hash's own, 20 bytes for
    // SHA-1.
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
              BCryptHashData(hash, reinterpret_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), 0) == 0 &&
              BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0;
    // The hash goes before the provider it was made from, and both are let go before ok is looked
    // at, so a failed step leaks nothing.
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return std::nullopt;
    GUID g{};
    // Only the first 16 of the 20 bytes are used, most significant first: 01 02 03 04 becomes
    // Data1 = 0x01020304. The cast comes before the shift by 24 because a byte of 0x80 or more
    // would otherwise reach the sign bit of an int.
    g.Data1 = (static_cast<unsigned long>(digest[0]) << 24) | (digest[1] << 16) | (digest[2] << 8) | digest[3];
    g.Data2 = static_cast<unsigned short>((digest[4] << 8) | digest[5]);
    // The top four bits give way to the version number 5: 0xabcd becomes 0x0bcd and then 0x5bcd.
    g.Data3 = static_cast<unsigned short>((((digest[6] << 8) | digest[7]) & 0x0fff) | 0x5000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = digest[8 + i];
    // The top two bits are set to binary 10, the UUID variant, so the byte ends up between 0x80
    // and 0xbf: 0xff becomes 0xbf and 0x00 becomes 0x80.
    g.Data4[0] = static_cast<unsigned char>((g.Data4[0] & 0x3f) | 0x80);
    return g;
}

// --- Stand-in runtime classes ---------------------------------------------------------------

template <class T>
const GUID& iidOf();
// The general template is declared without a body, so a Fake over an interface that has no
// specialisation here does not build, rather than answering to a wrong id.
template <>
const GUID& iidOf<abi::IXmlDocument>() {
    return abi::iidXmlDocument;
}
template <>
const GUID& iidOf<abi::IXmlDocumentIO>() {
    return abi::iidXmlDocumentIO;
}
template <>
const GUID& iidOf<abi::IToastNotification>() {
    return abi::iidToastNotification;
}
template <>
const GUID& iidOf<abi::IToastNotification2>() {
    return abi::iidToastNotification2;
}
template <>
const GUID& iidOf<abi::IToastNotificationFactory>() {
    return abi::iidToastNotificationFactory;
}
template <>
const GUID& iidOf<abi::IToastNotifier>() {
    return abi::iidToastNotifier;
}
template <>
const GUID& iidOf<abi::IToastNotificationManagerStatics>() {
    return abi::iidToastNotificationManagerStatics;
}
template <>
const GUID& iidOf<abi::IToastActivatedEventArgs>() {
    return abi::iidToastActivatedEventArgs;
}

// IUnknown and IInspectable for a stand-in of one or more runtime interfaces.
template <class... Interfaces>
class Fake : public Interfaces... {
public:
    // The fold tries the interfaces in turn and stops at the first match. The cast inside it
    // matters: each base has its own address within the object, so a FakeXmlDocument asked for
    // iidXmlDocumentIO has to hand out its second base, not the first.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
        // COM compares objects by their IUnknown pointer, so that has to be the same one at every
        // call. With several bases there are several IUnknown parts; the first interface's is the
        // one chosen.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, iidInspectable)) {
            *out = static_cast<First*>(this);
        } else {
            (void)((IsEqualGUID(iid, iidOf<Interfaces>()) ? (*out = static_cast<Interfaces*>(this), true) : false) ||
                   ...);
        }
        // An unknown id leaves *out null and the count as it was; only a pointer really handed out
        // adds a reference.
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because refs_ is gone once the object has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Calls the checks have no use for answer E_NOTIMPL here and in the classes below, so toast
    // code that starts to use one gets a failure and not a silent success.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

protected:
    // Virtual so that the delete in Release reaches the derived class, where FakeToast lets go of
    // its document; protected so that outside code has to go through Release.
    virtual ~Fake() = default;

private:
    // A new object already counts its creator's reference. That is why a plain new can be handed
    // to a caller without AddRef, and why code that queries the new object first has to release it
    // afterwards.
    std::atomic<ULONG> refs_{1};
};

// A copy taken at the moment of Show, so it holds whatever becomes of the toast object later.
struct ShownToast {
    std::wstring tag;
    std::wstring group;
    std::string xml;
};

// What the stand-ins were given.
struct World {
    bool offersToasts = true;
    // A failing code here makes every following LoadXml return it and record nothing.
    HRESULT loadResult = S_OK;
    std::vector<std::wstring> notifierIds;
    std::vector<std::string> loaded;
    std::vector<ShownToast> shown;
    std::vector<abi::IToastActivatedHandler*> handlers;  // one reference each
    // The handlers live as long as the World, not as long as the toast they were added to, which
    // lets eventChecks call one after the toasts are gone. A World is passed on by shared_ptr; a
    // copy of it would release each handler a second time.
    ~World() {
        for (auto* h : handlers) h->Release();
    }
};

class FakeXmlDocument final : public Fake<abi::IXmlDocument, abi::IXmlDocumentIO> {
public:
    explicit FakeXmlDocument(std::shared_ptr<World> world) : world_(std::move(world)) {}
    std::string xml;

    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING text) override {
        // The refusal comes before anything is stored, so the World lists only documents that were
        // accepted.
        if (FAILED(world_->loadResult)) return world_->loadResult;
        // Kept as UTF-8 so that a check can compare it directly with the string toastXml builds.
        xml = narrow(textOf(text));
        world_->loaded.push_back(xml);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentElement(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateElement(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateComment(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING, HSTRING, IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable*, HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable*, HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetElementById(HSTRING, IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ImportNode(IInspectable*, boolean, IInspectable**) override { return E_NOTIMPL; }

private:
    std::shared_ptr<World> world_;
};

class FakeToast final : public Fake<abi::IToastNotification, abi::IToastNotification2> {
public:
    // The toast takes a reference of its own, since the caller may release the document as soon as
    // the toast is made. The destructor gives it back.
    FakeToast(std::shared_ptr<World> world, FakeXmlDocument* content) : world_(std::move(world)), content_(content) {
        content_->AddRef();
    }
    std::wstring tag;
    std::wstring group;
    std::string xml() const { return content_->xml; }

    HRESULT STDMETHODCALLTYPE get_Content(abi::IXmlDocument** value) override {
        // Going through QueryInterface also adds the reference the caller is owed.
        return content_->QueryInterface(abi::iidXmlDocument, reinterpret_cast<void**>(value));
    }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown*, abi::EventToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(abi::EventToken) override { return E_NOTIMPL; }
    // The handler is put in the World with one reference, which the World's destructor drops. The
    // token is the new length of the list, so the first is 1, the second 2, and 0 is never given
    // out.
    HRESULT STDMETHODCALLTYPE add_Activated(abi::IToastActivatedHandler* handler, abi::EventToken* token) override {
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        world_->handlers.push_back(handler);
        token->value = static_cast<std::int64_t>(world_->handlers.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(abi::EventToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Failed(IUnknown*, abi::EventToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Failed(abi::EventToken) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override {
        // The text is copied because the HSTRING belongs to the caller, who may delete it after
        // the call. Show reads the copy, so tag and group have to be set before it.
        tag = textOf(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tag(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override {
        group = textOf(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Group(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean*) override { return E_NOTIMPL; }

private:
    ~FakeToast() override { content_->Release(); }
    std::shared_ptr<World> world_;
    FakeXmlDocument* content_;
};

class FakeToastFactory final : public Fake<abi::IToastNotificationFactory> {
public:
    explicit FakeToastFactory(std::shared_ptr<World> world) : world_(std::move(world)) {}
    HRESULT STDMETHODCALLTYPE CreateToastNotification(abi::IXmlDocument* content,
                                                      abi::IToastNotification** toast) override {
        // Gets from the interface back to the whole object, whose xml the toast will read. A null
        // document gives null here and is refused like a wrong one. The new toast's first
        // reference passes to the caller.
        auto* document = dynamic_cast<FakeXmlDocument*>(content);
        if (!document || !toast) return E_INVALIDARG;
        *toast = new FakeToast(world_, document);
        return S_OK;
    }

private:
    std::shared_ptr<World> world_;
};

class FakeNotifier final : public Fake<abi::IToastNotifier> {
public:
    explicit FakeNotifier(std::shared_ptr<World> world) : world_(std::move(world)) {}
    // Tag, group and XML are read here and not when the toast is made, so the record shows the
    // toast as it stood when it was shown. The notifier keeps no reference to it.
    HRESULT STDMETHODCALLTYPE Show(abi::IToastNotification* toast) override {
        auto* fake = dynamic_cast<FakeToast*>(toast);
        if (!fake) return E_INVALIDARG;
        world_->shown.push_back({fake->tag, fake->group, fake->xml()});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(abi::IToastNotification*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Setting(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override { return E_NOTIMPL; }

private:
    std::shared_ptr<World> world_;
};

class FakeManager final : public Fake<abi::IToastNotificationManagerStatics> {
public:
    explicit FakeManager(std::shared_ptr<World> world) : world_(std::move(world)) {}
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(abi::IToastNotifier**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, abi::IToastNotifier** notifier) override {
        if (!notifier) return E_POINTER;
        // Each request is recorded, so a check can tell a wrong id and also a second notifier
        // where one is expected.
        world_->notifierIds.push_back(textOf(id));
        *notifier = new FakeNotifier(world_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(std::int32_t, abi::IXmlDocument**) override { return E_NOTIMPL; }

private:
    std::shared_ptr<World> world_;
};

class FakeActivatedArgs final : public Fake<abi::IToastActivatedEventArgs> {
public:
    explicit FakeActivatedArgs(std::wstring arguments) : arguments_(std::move(arguments)) {}
    // Each call makes a new string, which the caller has to delete with WindowsDeleteString.
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) override {
        return WindowsCreateString(arguments_.c_str(), static_cast<UINT32>(arguments_.size()), value);
    }

private:
    std::wstring arguments_;
};

// Handed over in WindowsToastOptions::classes, this takes the place of the system's class lookup.
// Class names it does not know get REGDB_E_CLASSNOTREG, the answer COM gives for a class that is
// not registered.
class FakeClasses final : public dp::ToastClasses {
public:
    explicit FakeClasses(std::shared_ptr<World> world) : world_(std::move(world)) {}
    HRESULT factory(const wchar_t* runtimeClass, REFIID iid, void** out) override {
        if (!world_->offersToasts) return REGDB_E_CLASSNOTREG;
        IInspectable* object = nullptr;
        // A wstring makes the comparisons below go by text and not by pointer.
        const std::wstring name = runtimeClass;
        if (name == abi::toastNotificationManagerClass) {
            object = static_cast<abi::IToastNotificationManagerStatics*>(new FakeManager(world_));
        } else if (name == abi::toastNotificationClass) {
            object = static_cast<abi::IToastNotificationFactory*>(new FakeToastFactory(world_));
        } else {
            return REGDB_E_CLASSNOTREG;
        }
        // The object starts with one reference, QueryInterface adds the caller's and Release drops
        // the first: 1, 2, 1. If the interface is refused the count goes from 1 to 0 and the
        // object deletes itself, with *out left null.
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT instance(const wchar_t* runtimeClass, IInspectable** out) override {
        // The document has two IInspectable bases, one for each of its interfaces, so the cast
        // below has to name the one to convert through; without it the conversion is ambiguous.
        if (std::wstring(runtimeClass) != abi::xmlDocumentClass) return REGDB_E_CLASSNOTREG;
        *out = static_cast<abi::IXmlDocument*>(new FakeXmlDocument(world_));
        return S_OK;
    }

private:
    std::shared_ptr<World> world_;
};

// --- Helpers -------------------------------------------------------------------------------

struct Registration {
    std::string aumid;
    GUID clsid{};
    // As the push client derives it: 36 lower-case characters, no braces.
    std::string guid() const {
        // guidText puts braces at positions 0 and 37; the 36 characters from position 1 are the id
        // between them. For example, "{0A1B" at the start becomes "0a1b".
        std::string text = guidText(clsid).substr(1, 36);
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }
    // The two key paths are relative to HKEY_CURRENT_USER. The class key keeps the braces, as COM
    // expects, unlike guid().
    std::wstring appKey() const { return L"Software\\Classes\\AppUserModelId\\" + wide(aumid); }
    std::wstring classKey() const { return L"Software\\Classes\\CLSID\\" + wide(guidText(clsid)); }
    // The tree call comes first because RegDeleteKeyW does not delete a key that still has
    // subkeys, such as LocalServer32 under the class. Results are not looked at, so this can also
    // be called when nothing was registered.
    void remove() const {
        RegDeleteTreeW(HKEY_CURRENT_USER, appKey().c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, appKey().c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, classKey().c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, classKey().c_str());
    }
};

// The process id and the tick count keep runs apart, as in
// "com.vepra.toastcheck.4312.981250.desktop", so keys left by one run do not answer for the next.
// Two calls with the same base within one clock tick share the aumid, but not the class id.
Registration freshRegistration(const char* base) {
    Registration r;
    CoCreateGuid(&r.clsid);
    r.aumid = std::string(base) + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount64()) +
              ".desktop";
    return r;
}

// Null name reads the key's default value. The flags limit the accepted type, so a value of
// another type gives nullopt just as a missing one does, and a check of the text is a check of its
// type as well.
std::optional<std::wstring> userText(const std::wstring& key, const wchar_t* name, DWORD flags) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The sizes are in bytes and include the terminator: "abc" reports 8, which makes a buffer of
    // 4 + 1 characters. The second call needs size set to the whole buffer, and the resize then
    // cuts the text at its first null, back to 3.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, flags, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

bool keyExists(const std::wstring& key) {
    HKEY opened = nullptr;
    // A key that is there but cannot be opened for reading counts as absent.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// A click as the notification platform hands it over: COM creates the registered activator and
// calls it.
HRESULT activate(const GUID& clsid, const std::string& aumid, const wchar_t* arguments) {
    // Only a local server will do, so the class has to be found through its registration with COM,
    // even when this very process registered it. No input fields are passed, hence the null and 0
    // in the call. A failure to create and a failure of Activate come back the same way.
    abi::INotificationActivationCallback* callback = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, abi::iidNotificationActivationCallback,
                                  reinterpret_cast<void**>(&callback));
    if (FAILED(hr)) return hr;
    hr = callback->Activate(wide(aumid).c_str(), arguments, nullptr, 0);
    callback->Release();
    return hr;
}

std::string describe(const std::vector<dp::ToastActivationArgument>& got) {
    std::string out = "[";
    for (const auto& a : got) {
        // A length above 1 means something already follows the opening bracket, so a comma is due.
        // A body click and a button click read "[body / p, button later / p]", and an empty list
        // "[]".
        out += std::string(out.size() > 1 ? ", " : "") + (a.button ? "button " + a.actionId : std::string("body")) +
               " / " + a.payload;
    }
    return out + "]";
}

std::string hex(HRESULT hr) {
    char text[16];
    // The cast makes a failing, negative HRESULT print as eight digits: E_FAIL gives 0x80004005.
    // That is 10 characters and a terminator, within the 16.
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// The payload carries an ampersand, angle brackets, quotes and backslashes on purpose: it travels
// inside XML and activation arguments and has to come back byte for byte.
const std::string payload =
    R"({"messageId":"m&1","title":"<Ride> \"far\"","actions":[{"id":"later","title":"Later"}]})";
// Written as UTF-8 byte escapes, so the text does not depend on the character set the source is
// compiled with. The "&" and "<" in it need escaping in XML.
const std::string persianTitle = "\xd9\x85\xd8\xb3\xdb\x8c\xd8\xb1 & <\xd9\x85\xd9\x86>";
const std::vector<dp::ToastXmlButton> buttons = {{"Open & go", "open"}, {"Later 'now'", "later"}};

// --- Checks --------------------------------------------------------------------------------

void idChecks(const Report& report) {
    // The rule checked first on an id the mingw-w64 headers do carry: IAsyncOperation<boolean>
    // as windows.foundation.h declares it (that header does not compile as C++ here).
    constexpr GUID headerAsyncBool = {0xcdb5efb3, 0x5788, 0x509d, {0x9b, 0xe1, 0x71, 0xcc, 0xb8, 0xa3, 0x36, 0x2a}};
    // The signature names the generic interface by its id and its argument by a type code, b1 for
    // boolean. If this check fails, the fault lies in parameterizedIid and the next check says
    // nothing about the toast id.
    const auto asyncBool = parameterizedIid("pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};b1)");
    report.check(asyncBool && IsEqualGUID(*asyncBool, headerAsyncBool),
                 "the parameterised id rule gives the header's IAsyncOperation<boolean>",
                 asyncBool ? guidText(*asyncBool) : "no SHA-1");
    // A runtime class is written as rc(name;id of its default interface), and a plain object as
    // cinterface(IInspectable). The hash covers the exact bytes, so one added blank or a changed
    // letter case gives another id.
    const auto handler = parameterizedIid(
        "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.UI.Notifications.ToastNotification;"
        "{997e2675-059e-4e60-8b06-1760917c8b80});cinterface(IInspectable))");
    report.check(handler && IsEqualGUID(*handler, abi::iidToastActivatedHandler),
                 "TypedEventHandler<ToastNotification, IInspectable> has the id its signature gives",
                 handler ? guidText(*handler) : "no SHA-1");
}

// Two results pass here, since not every system offers toasts: initialise works and a real toast
// is shown, or it fails with a named step and leaves no trace. The lines starting with "#" only
// tell which system this was.
void systemRuntimeChecks(const Report& report) {
    const Registration r = freshRegistration("com.vepra.toastcheck.system");
    // Declared before the toasts because the click callback holds it by reference and must not
    // outlive it.
    std::vector<dp::ToastActivationArgument> got;
    dp::WindowsToastOptions options;
    options.startedByToast = false;
    dp::ToastOutcome outcome;
    {
        dp::WindowsToasts toasts(options);
        outcome = toasts.initialise("Vepra", r.aumid, r.guid(),
                                    [&](const dp::ToastActivationArgument& a) { got.push_back(a); });
        std::printf("# this system's toasts: initialise %s\n", outcome.text().c_str());
        IInspectable* document = nullptr;
        // Asked for separately from the toasts, so the output tells a system without the XML class
        // from one that lacks only notifications.
        const HRESULT made = dp::ToastClasses::system()->instance(abi::xmlDocumentClass, &document);
        std::printf("# this system's XmlDocument: %s\n", hex(made).c_str());
        if (document) document->Release();
        if (outcome.ok) {
            report.check(toasts.show(1, "windows_check", "A toast from the Windows checks.", buttons, payload).ok,
                         "this system shows a toast");
        } else {
            report.check(!outcome.step.empty() && outcome.code != 0, "initialise fails cleanly here", outcome.text());
            // Both keys are looked up while the toasts still exist, so a registration that only
            // their destructor would clear is found too.
            report.check(!keyExists(r.appKey()) && !keyExists(r.classKey()),
                         "nothing is registered where the runtime offers no toasts");
            const dp::ToastOutcome shown = toasts.show(1, "t", "b", buttons, payload);
            report.check(!shown.ok && shown.step == "not initialised", "show without toasts does nothing",
                         shown.text());
            report.check(!toasts.ready() && !toasts.launchDetails(0).byToast, "nor is a launch by toast claimed");
        }
    }
    // Done whichever branch ran, and after the toasts have gone.
    r.remove();
}

void standInChecks(const Report& report) {
    auto world = std::make_shared<World>();
    const Registration r = freshRegistration("com.vepra.toastcheck");
    std::vector<dp::ToastActivationArgument> got;
    dp::WindowsToastOptions options;
    options.classes = std::make_shared<FakeClasses>(world);
    options.startedByToast = false;
    {
        dp::WindowsToasts toasts(options);
        const dp::ToastOutcome init =
            toasts.initialise("Vepra \xd9\x88\xd9\xbe\xd8\xb1\xd8\xa7", r.aumid, r.guid(),
                              [&](const dp::ToastActivationArgument& a) { got.push_back(a); });
        report.check(init.ok && toasts.ready(), "initialise with a runtime that offers toasts", init.text());
        // Comparing with a list of one checks the id and also that only one notifier was made.
        report.check(world->notifierIds == std::vector<std::wstring>{wide(r.aumid)},
                     "the notifier is made for the application user model id");
        report.check(toasts.activatorRegistered(), "the activator is registered with COM");
        // RegGetValueW takes RRF_RT_REG_EXPAND_SZ only together with RRF_NOEXPAND, which also
        // gives the text as stored. A missing value is nullopt and compares unequal.
        report.check(userText(r.appKey(), L"DisplayName", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND) ==
                         wide("Vepra \xd9\x88\xd9\xbe\xd8\xb1\xd8\xa7"),
                     "the display name is registered under the user model id");
        report.check(userText(r.appKey(), L"CustomActivator", RRF_RT_REG_SZ) == wide(guidText(r.clsid)),
                     "the activator's class is registered under the user model id");
        // The command is the default value of LocalServer32, hence the null name. The quotes keep
        // a path with blanks in one piece.
        const auto server = userText(r.classKey() + L"\\LocalServer32", nullptr, RRF_RT_REG_SZ);
        report.check(server == L"\"" + selfPath() + L"\" -ToastActivated",
                     "a click after the program ended starts it with -ToastActivated",
                     server ? narrow(*server) : "missing");

        const dp::ToastOutcome shown = toasts.show(7, persianTitle, "Body & \"more\"", buttons, payload);
        report.check(shown.ok, "show through the runtime", shown.text());
        // The expected text comes from the same builder, so this checks that the XML survives the
        // way through HSTRING, Persian letters included, and not that the XML itself is right.
        report.check(world->loaded.size() == 1 &&
                         world->loaded[0] == dp::toastXml(persianTitle, "Body & \"more\"", buttons, payload),
                     "LoadXml is given exactly the builder's XML", world->loaded.empty() ? "" : world->loaded[0]);
        // Were the event subscribed too, one click could be reported twice.
        report.check(world->handlers.empty(), "with the activator, no toast event is subscribed as well");

        // Their outcomes are read from the World: shown[0] and shown[1] are id 7, shown[2] is id
        // 8. Each check tests the size first, so a missing toast fails the check instead of
        // reading past the end.
        toasts.show(7, "Again", "The same message", {}, payload);
        toasts.show(8, "Other", "Another message", {}, payload);
        report.check(world->shown.size() == 3 && world->shown[0].tag == L"7" && world->shown[0].group == L"messages",
                     "a toast is tagged with its id", world->shown.empty() ? "" : narrow(world->shown[0].tag));
        report.check(world->shown.size() == 3 && world->shown[1].tag == world->shown[0].tag &&
                         world->shown[1].group == world->shown[0].group,
                     "a second toast with the same id carries the first's tag and group, so it replaces it");
        report.check(world->shown.size() == 3 && world->shown[2].tag == L"8", "another id is another toast");

        // Clicks, handed over the way the notification platform does.
        const std::wstring body = wide(dp::bodyActivationArgument(payload));
        const std::wstring later = wide(dp::buttonActivationArgument("later", payload));
        // A button whose id is itself the argument text of a body click. It must still come back
        // as a button with that odd id, not as a click on the body.
        const std::wstring posing = wide(dp::buttonActivationArgument(dp::bodyActivationArgument(payload), payload));
        HRESULT hr = activate(r.clsid, r.aumid, body.c_str());
        report.check(SUCCEEDED(hr), "COM reaches the registered activator", hex(hr));
        activate(r.clsid, r.aumid, later.c_str());
        activate(r.clsid, r.aumid, posing.c_str());
        activate(r.clsid, r.aumid, L"kind=body");
        activate(r.clsid, r.aumid, nullptr);
        // Five clicks went in and three are expected, in order: the bare "kind=body" and the null
        // argument are not arguments this program wrote, so they must not reach the callback.
        const std::vector<dp::ToastActivationArgument> expected = {
            {false, {}, payload}, {true, "later", payload}, {true, dp::bodyActivationArgument(payload), payload}};
        report.check(got == expected,
                     "clicks come back as body or button with the payload; foreign arguments are dropped",
                     describe(got));

        // From here on every LoadXml fails, so this case has to stay last. The count of shown
        // toasts stays at the 3 from before.
        world->loadResult = E_FAIL;
        const dp::ToastOutcome refused = toasts.show(9, "t", "b", {}, payload);
        report.check(!refused.ok && refused.step == "LoadXml" && world->shown.size() == 3,
                     "a document the runtime refuses shows nothing and says where it failed", refused.text());
    }
    // The registration stays for clicks after the program ends; the keys are the checks' own.
    r.remove();
    // Asked only once the keys are gone. With LocalServer32 still in place COM could start the
    // program again from it, and the failure expected here would not come.
    const HRESULT gone = activate(r.clsid, r.aumid, L"x");
    report.check(FAILED(gone), "the activator is revoked with the toasts", hex(gone));
}

// The user model id names a registry key and the GUID the activator's class: neither is
// written when it is not what the platform accepts.
void refusedSetupChecks(const Report& report) {
    const Registration r = freshRegistration("com.vepra.toastcheck.refused");
    // The same valid id in braces, so that the braces alone are the reason for refusal.
    std::string braced = r.guid();
    braced.insert(braced.begin(), '{');
    braced.push_back('}');
    const struct {
        const char* what;
        std::string aumid;
        std::string guid;
        const char* step;
    } cases[] = {
        {"an id with a blank", "bad id.desktop", r.guid(), "application user model id"},
        {"an id with a backslash", "..\\Classes\\x", r.guid(), "application user model id"},
        {"an id of 129 characters", std::string(129, 'a'), r.guid(), "application user model id"},
        {"an empty id", "", r.guid(), "application user model id"},
        {"a GUID in braces", r.aumid, braced, "activation GUID"},
        {"no GUID", r.aumid, "not-a-guid-not-a-guid-not-a-guid-xyz", "activation GUID"},
    };
    // Each case has a World of its own, so an empty notifierIds speaks for that case alone. The
    // step name shows that the intended rule refused the setup and not some later call. The last
    // GUID text has 36 characters like a real one, so its length does not give it away.
    for (const auto& c : cases) {
        auto world = std::make_shared<World>();
        dp::WindowsToastOptions options;
        options.classes = std::make_shared<FakeClasses>(world);
        options.startedByToast = false;
        dp::WindowsToasts toasts(options);
        const dp::ToastOutcome outcome = toasts.initialise("Vepra", c.aumid, c.guid, {});
        report.check(!outcome.ok && outcome.step == c.step && world->notifierIds.empty() && !keyExists(r.classKey()),
                     std::string("refused before anything is written: ") + c.what, outcome.text());
    }
    // One look at the end is enough, since only the two GUID cases use this user model id.
    report.check(!keyExists(r.appKey()), "no user model id was registered for refused setups");
}

void eventChecks(const Report& report) {
    auto world = std::make_shared<World>();
    const Registration r = freshRegistration("com.vepra.toastcheck.events");
    std::vector<dp::ToastActivationArgument> got;
    dp::WindowsToastOptions options;
    options.classes = std::make_shared<FakeClasses>(world);
    options.startedByToast = false;
    // Without an activator the clicks have to come through each toast's own Activated event, the
    // way that standInChecks expects to be unused.
    options.activator = false;
    {
        dp::WindowsToasts toasts(options);
        toasts.initialise("Vepra", r.aumid, r.guid(), [&](const dp::ToastActivationArgument& a) { got.push_back(a); });
        report.check(!toasts.activatorRegistered(), "without the activator");
        toasts.show(3, "t", "b", buttons, payload);
        report.check(world->handlers.size() == 1, "each toast's activated event is subscribed");
        if (world->handlers.size() != 1) return;
        abi::IToastActivatedHandler* handler = world->handlers[0];
        void* asked = nullptr;
        // The handler in the World is only borrowed, but each successful query adds a reference,
        // so each is released at once. Clearing asked in between keeps a failed second query from
        // releasing the first pointer again.
        const bool typed = SUCCEEDED(handler->QueryInterface(abi::iidToastActivatedHandler, &asked));
        if (asked) static_cast<IUnknown*>(asked)->Release();
        asked = nullptr;
        // An agile object may be called from any apartment without marshalling, which matters
        // because the platform may raise the event on a thread other than the UI thread.
        const bool agile = SUCCEEDED(handler->QueryInterface(abi::iidAgileObject, &asked));
        if (asked) static_cast<IUnknown*>(asked)->Release();
        report.check(typed && agile, "the handler answers as the typed event handler and as agile");

        auto* args = new FakeActivatedArgs(wide(dp::buttonActivationArgument("open", payload)));
        // The handler gets no sender, and the arguments are released here after the call, as the
        // creator's reference is ours. The second call passes null arguments, which must neither
        // crash nor add a click: got still holds exactly one.
        handler->Invoke(nullptr, static_cast<abi::IToastActivatedEventArgs*>(args));
        args->Release();
        handler->Invoke(nullptr, nullptr);
        report.check(got == std::vector<dp::ToastActivationArgument>{{true, "open", payload}},
                     "a click through the event comes back as the button with the payload", describe(got));
    }
    // The toast can outlive the program's toasts; a late click then reaches nobody.
    auto* late = new FakeActivatedArgs(wide(dp::bodyActivationArgument(payload)));
    // The World still holds the handler although its WindowsToasts is destroyed. got is still
    // alive too, so a click that wrongly got through would raise its size to 2.
    world->handlers[0]->Invoke(nullptr, static_cast<abi::IToastActivatedEventArgs*>(late));
    late->Release();
    report.check(got.size() == 1, "a click after the toasts are gone reaches no handler");
    r.remove();
}

void launchChecks(const Report& report) {
    // startedByToast is left unset here, so the answer comes from this program's own command line.
    dp::WindowsToastOptions options;
    options.classes = std::make_shared<FakeClasses>(std::make_shared<World>());
    {
        dp::WindowsToasts toasts(options);
        report.check(!toasts.launchDetails(0).byToast, "an ordinary start is not a start by toast");
    }
    for (const wchar_t* mode : {L"--toast-launch", L"--toast-launch-quiet"}) {
        const Registration r = freshRegistration("com.vepra.toastcheck.launch");
        // toastChild reads the mode, GUID and user model id by position, so they come first and in
        // this order. The last two arguments are those of a start by COM: -ToastActivated from the
        // registered command, and -Embedding, which COM adds itself.
        const int code = run(selfPath(), {mode, wide(r.guid()), wide(r.aumid), L"-ToastActivated", L"-Embedding"});
        report.check(code == 0,
                     mode == std::wstring(L"--toast-launch")
                         ? "a start for a clicked toast gives that click as the launch, not as a tap"
                         : "a start for a toast whose click does not come gives no launch payload, later clicks go on",
                     "child exit " + std::to_string(code));
        // The child removes its keys too; this covers one that ended before it got that far.
        r.remove();
    }
}

// A program started by COM for a clicked toast: the click arrives at the activator once this
// registers it, and is kept for the launch details.
int launchChild(const std::wstring& mode, const std::string& guid, const std::string& aumid) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Registration r;
    r.aumid = aumid;
    // CLSIDFromString wants the braces that the command line leaves out. The class id is needed to
    // send clicks and to find the key to remove.
    CLSIDFromString(wide("{" + guid + "}").c_str(), &r.clsid);
    std::vector<dp::ToastActivationArgument> got;
    // The exit code names the first step that failed: 10 and 11 for the setup, 12 to 15 for a
    // start with its click, 16 and 17 for a start whose click does not come.
    int code = 0;
    {
        dp::WindowsToastOptions options;
        options.classes = std::make_shared<FakeClasses>(std::make_shared<World>());
        dp::WindowsToasts toasts(options);  // the start is read from this command line
        if (!toasts.initialise("Vepra", aumid, guid, [&](const dp::ToastActivationArgument& a) { got.push_back(a); })
                 .ok) {
            code = 10;
        } else if (!toasts.activatorRegistered()) {
            code = 11;
        } else if (mode == L"--toast-launch") {
            // The click is sent before anyone asks for the launch. It must wait there and not go
            // to the callback, or the program would handle the same click twice: as its launch and
            // as a tap.
            activate(r.clsid, aumid, wide(dp::buttonActivationArgument("later", payload)).c_str());
            const dp::ToastLaunch launch = toasts.launchDetails(0);
            if (!got.empty()) {
                code = 12;
            } else if (!launch.byToast) {
                code = 13;
            } else if (launch.activation != dp::ToastActivationArgument{true, "later", payload}) {
                code = 14;
            } else {
                // Once the launch has been read, clicks go to the callback again. The expected
                // list holds only this body click, which also proves that the first one was not
                // delivered late.
                activate(r.clsid, aumid, wide(dp::bodyActivationArgument(payload)).c_str());
                if (got != std::vector<dp::ToastActivationArgument>{{false, {}, payload}}) code = 15;
            }
        } else {
            // No click has been sent at this point, so the launch has to be marked as by toast yet
            // carry no activation.
            const dp::ToastLaunch launch = toasts.launchDetails(50);
            if (!launch.byToast || launch.activation) {
                code = 16;
            } else {
                // Having waited in vain must not hold back later clicks: this one belongs to the
                // callback.
                activate(r.clsid, aumid, wide(dp::bodyActivationArgument(payload)).c_str());
                if (got.size() != 1) code = 17;
            }
        }
    }
    // The inner block has ended, so the activator is revoked before its keys go and before COM is
    // closed.
    r.remove();
    CoUninitialize();
    return code;
}

}  // namespace

// One apartment-threaded COM initialisation covers all the checks and is balanced after the last,
// when their COM objects have been let go. The id rule is checked first, as it needs neither the
// registry nor a runtime.
void toastChecks(const Report& report) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    idChecks(report);
    systemRuntimeChecks(report);
    standInChecks(report);
    refusedSetupChecks(report);
    eventChecks(report);
    launchChecks(report);
    CoUninitialize();
}

// An empty result means the command line is not one for a toast child, and the caller goes on as
// usual; otherwise the value is the exit code. The count is tested first because argv[3] is read,
// and arguments after that are left to the toast code, which reads the command line itself.
std::optional<int> toastChild(int argc, wchar_t** argv) {
    if (argc < 4) return std::nullopt;
    const std::wstring mode = argv[1];
    if (mode != L"--toast-launch" && mode != L"--toast-launch-quiet") return std::nullopt;
    return launchChild(mode, narrow(argv[2]), narrow(argv[3]));
}

}  // namespace windows_check
