#include "display_loss.h"

#include <QGuiApplication>

#ifdef Q_OS_LINUX
#include <QAbstractEventDispatcher>
#include <QByteArray>

#include <dlfcn.h>

#include <cstring>
#include <utility>
#endif

namespace vepra {

#if defined(Q_OS_LINUX) && QT_CONFIG(xcb)
namespace {

// GLib's and libxcb's few calls, found in the process: Qt loaded both, and neither's headers
// are needed for so little. The layouts used are GLib's stable public ones.
using GSource = void;
using GMainContext = void;
struct GSourceFuncs {
    int (*prepare)(GSource*, int*);
    int (*check)(GSource*);
    int (*dispatch)(GSource*, void*, void*);
    void (*finalize)(GSource*);
    void* closureCallback;
    void* closureMarshal;
};
struct Glib {
    void (*destroy)(GSource*) = nullptr;
    GSource* (*findById)(GMainContext*, unsigned) = nullptr;
    GMainContext* (*defaultContext)() = nullptr;
};
// Ids GLib gave out are small and counted up: the plug-in's source is among the first.
constexpr unsigned kIdsSearched = 10000;

Glib glib;
int (*hasError)(xcb_connection_t*) = nullptr;
xcb_connection_t* connection = nullptr;
std::function<void()>* onLost = nullptr;
// The plug-in's own functions, and the same with the dispatch in front of its.
GSourceFuncs pluginFuncs{};
GSourceFuncs guardedFuncs{};

template <class F>
bool find(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(library, name));
    return into != nullptr;
}

// GSource begins with callback_data, callback_funcs, source_funcs.
GSourceFuncs*& funcsOf(GSource* source) { return static_cast<GSourceFuncs**>(source)[2]; }

// The plug-in's source: the one whose dispatch lies in Qt's xcb plug-in.
GSource* pluginSource() {
    GMainContext* context = glib.defaultContext();
    for (unsigned id = 1; id < kIdsSearched; ++id) {
        GSource* source = glib.findById(context, id);
        if (!source || !funcsOf(source) || !funcsOf(source)->dispatch) continue;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(funcsOf(source)->dispatch), &info) != 0 && info.dli_fname &&
            std::strstr(info.dli_fname, "XcbQpa") != nullptr) {
            return source;
        }
    }
    return nullptr;
}

void tellLost() {
    if (onLost && *onLost) std::exchange(*onLost, nullptr)();
}

// Xlib's own end, when one of the plug-in's Xlib calls meets the broken connection first: its
// default handlers call exit(1). These return instead, so the call fails and the program goes on.
int xlibBroken(void*) {
    tellLost();
    return 0;
}
void xlibExit(void*, void*) { tellLost(); }

// In front of the plug-in's dispatch, which would call exit() on a broken connection: the
// source goes instead, and the program is told.
int guardedDispatch(GSource* source, void* callback, void* data) {
    if (hasError(connection) == 0) return pluginFuncs.dispatch(source, callback, data);
    glib.destroy(source);
    tellLost();
    return 0;  // G_SOURCE_REMOVE
}

}  // namespace

bool watchDisplayLoss(std::function<void()> lost) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    // Only GLib's dispatcher runs the plug-in as a source; Qt's own calls it on every pass.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !QByteArray(dispatcher->metaObject()->className()).contains("Glib")) return false;
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!xcb || !find(xcb, "xcb_connection_has_error", hasError)) return false;
    const bool found = find(RTLD_DEFAULT, "g_source_destroy", glib.destroy) &&
                       find(RTLD_DEFAULT, "g_main_context_find_source_by_id", glib.findById) &&
                       find(RTLD_DEFAULT, "g_main_context_default", glib.defaultContext);
    if (!found) return false;
    GSource* source = pluginSource();
    if (!source) return false;
    connection = x11->connection();
    onLost = new std::function<void()>(std::move(lost));
    pluginFuncs = *funcsOf(source);
    guardedFuncs = pluginFuncs;
    guardedFuncs.dispatch = guardedDispatch;
    funcsOf(source) = &guardedFuncs;
    // Xlib's handlers, where the plug-in opened its connection through Xlib (libX11 1.7 and
    // later can be kept from exiting).
    if (void* display = x11->display()) {
        void* x11lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* (*setIoHandler)(int (*)(void*)) = nullptr;
        void (*setExitHandler)(void*, void (*)(void*, void*), void*) = nullptr;
        if (x11lib && find(x11lib, "XSetIOErrorHandler", setIoHandler) &&
            find(x11lib, "XSetIOErrorExitHandler", setExitHandler)) {
            setIoHandler(xlibBroken);
            setExitHandler(display, xlibExit, nullptr);
        }
    }
    return true;
}

#else

bool watchDisplayLoss(std::function<void()>) { return false; }

#endif

}  // namespace vepra
