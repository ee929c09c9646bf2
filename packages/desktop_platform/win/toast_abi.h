#pragma once

// The few Windows Runtime and COM interfaces that toasts need, declared here because the
// mingw-w64 headers carry none of them. Each slot order and interface id is the system's own:
// a slot out of place calls another method, so every method before the last one used is listed,
// with interface pointers this program never looks into typed as IInspectable.

#include "desktop_platform/win/win32.h"

#include <inspectable.h>
#include <winstring.h>

#include <cstdint>

// COM objects are released through their interfaces, never deleted through them, so the
// interfaces have no virtual destructor.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace desktop_platform::toast_abi {

// An event subscription, as the runtime hands it back.
struct EventToken {
    std::int64_t value;
};

// One input field of an interactive toast (this program's toasts have none).
struct NotificationInput {
    LPCWSTR key;
    LPCWSTR value;
};

// Windows.Data.Xml.Dom.IXmlDocument: the default interface of XmlDocument, passed on to the
// toast factory; none of its methods is called here.
struct IXmlDocument : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentElement(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tagName, IInspectable** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable** fragment) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING data, IInspectable** node) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComment(HSTRING data, IInspectable** comment) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING target, HSTRING data,
                                                                  IInspectable** instruction) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING name, IInspectable** attribute) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING name, IInspectable** reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING tagName, IInspectable** elements) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING data, IInspectable** section) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable* namespaceUri, HSTRING qualifiedName,
                                                        IInspectable** attribute) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable* namespaceUri, HSTRING qualifiedName,
                                                      IInspectable** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementById(HSTRING elementId, IInspectable** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ImportNode(IInspectable* node, boolean deep, IInspectable** copy) = 0;

protected:
    ~IXmlDocument() = default;
};

// Windows.Data.Xml.Dom.IXmlDocumentIO: where the toast's XML text goes in.
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file, IInspectable** operation) = 0;

protected:
    ~IXmlDocumentIO() = default;
};

struct IToastNotification;

// Windows.Foundation.TypedEventHandler<ToastNotification*, IInspectable*>: a delegate, so it
// derives from IUnknown only.
struct IToastActivatedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;

protected:
    ~IToastActivatedHandler() = default;
};

// Windows.UI.Notifications.IToastNotification.
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventToken token) = 0;

protected:
    ~IToastNotification() = default;
};

// Windows.UI.Notifications.IToastNotification2: the tag and group that make a later toast
// replace an earlier one.
struct IToastNotification2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Group(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean* value) = 0;

protected:
    ~IToastNotification2() = default;
};

// Windows.UI.Notifications.IToastNotificationFactory: the activation factory of ToastNotification.
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** toast) = 0;

protected:
    ~IToastNotificationFactory() = default;
};

// Windows.UI.Notifications.IToastNotifier.
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(std::int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** list) = 0;

protected:
    ~IToastNotifier() = default;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics.
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(std::int32_t type, IXmlDocument** content) = 0;

protected:
    ~IToastNotificationManagerStatics() = default;
};

// Windows.UI.Notifications.IToastActivatedEventArgs: the activated element's argument.
struct IToastActivatedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;

protected:
    ~IToastActivatedEventArgs() = default;
};

// INotificationActivationCallback (classic COM): how the notification platform hands a click to
// the application's registered activator, in a running process or in one it starts for it.
struct INotificationActivationCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                               const NotificationInput* data, ULONG count) = 0;

protected:
    ~INotificationActivationCallback() = default;
};

inline constexpr GUID iidXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
inline constexpr GUID iidXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
inline constexpr GUID iidToastNotification = {
    0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
inline constexpr GUID iidToastNotification2 = {
    0x9dfb9fd1, 0x143a, 0x490e, {0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7}};
inline constexpr GUID iidToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
inline constexpr GUID iidToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
inline constexpr GUID iidToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
inline constexpr GUID iidToastActivatedEventArgs = {
    0xe3bf92f3, 0xc197, 0x436f, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4f, 0x8d, 0xac}};
// TypedEventHandler<ToastNotification*, IInspectable*>: the parameterised interface's id, derived
// from its signature "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.UI.
// Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80});cinterface(IInspectable))".
inline constexpr GUID iidToastActivatedHandler = {
    0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
inline constexpr GUID iidNotificationActivationCallback = {
    0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
// IAgileObject: the activated handler may be called on any thread.
inline constexpr GUID iidAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

inline constexpr wchar_t xmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";
inline constexpr wchar_t toastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t toastNotificationManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";

}  // namespace desktop_platform::toast_abi

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
