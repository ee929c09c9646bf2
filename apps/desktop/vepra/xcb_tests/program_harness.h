#pragma once

// What the tests of the built program share: a small window manager on the test's X server, a
// notification area on its private session bus, and copies of the program in folders of their
// own. This process is the window manager and, where a case asks for one, the StatusNotifierItem
// watcher a desktop's notification area runs.
#include "testing/fake_http_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace program_testing {

using testing_support::waitUntil;

inline constexpr std::chrono::seconds kStart(90);  // a whole application start on a loaded machine
inline constexpr std::chrono::seconds kReact(60);

inline constexpr uint32_t kNormalState = 1;
inline constexpr uint32_t kIconicState = 3;

// Just enough of a window manager for the program's requests: maps what asks to be mapped (and
// marks it NormalState), applies configure requests as asked (raising included), and iconifies
// on request the way a real one does (unmapped, IconicState).
class WindowManager {
public:
    WindowManager() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, mask));
        managing_ = !error;
        free(error);
        wmState_ = atom("WM_STATE");
        changeState_ = atom("WM_CHANGE_STATE");
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        pid_ = atom("_NET_WM_PID");
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { pump(); });
        timer_.start();
    }
    ~WindowManager() { xcb_disconnect(connection_); }

    bool managing() const { return managing_; }
    // Whether the window has asked to be mapped at least once.
    bool everMapped(xcb_window_t window) const { return mapped_.count(window) > 0; }

    void pump() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            switch (event->response_type & ~0x80) {
                case XCB_MAP_REQUEST: {
                    const auto* e = reinterpret_cast<xcb_map_request_event_t*>(event);
                    setState(e->window, kNormalState);
                    xcb_map_window(connection_, e->window);
                    mapped_.insert(e->window);
                    break;
                }
                case XCB_CONFIGURE_REQUEST: {
                    const auto* e = reinterpret_cast<xcb_configure_request_event_t*>(event);
                    std::vector<uint32_t> values;
                    uint16_t mask = 0;
                    const auto take = [&](uint16_t bit, uint32_t value) {
                        if (!(e->value_mask & bit)) return;
                        mask |= bit;
                        values.push_back(value);
                    };
                    take(XCB_CONFIG_WINDOW_X, static_cast<uint32_t>(e->x));
                    take(XCB_CONFIG_WINDOW_Y, static_cast<uint32_t>(e->y));
                    take(XCB_CONFIG_WINDOW_WIDTH, e->width);
                    take(XCB_CONFIG_WINDOW_HEIGHT, e->height);
                    take(XCB_CONFIG_WINDOW_BORDER_WIDTH, e->border_width);
                    take(XCB_CONFIG_WINDOW_SIBLING, e->sibling);
                    take(XCB_CONFIG_WINDOW_STACK_MODE, e->stack_mode);
                    xcb_configure_window(connection_, e->window, mask, values.data());
                    break;
                }
                case XCB_DESTROY_NOTIFY:
                    // Window ids are handed out again to later clients.
                    mapped_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
                    break;
                case XCB_CLIENT_MESSAGE: {
                    const auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (e->type == changeState_ && e->data.data32[0] == kIconicState) iconify(e->window);
                    break;
                }
                default: break;
            }
            free(event);
        }
        xcb_flush(connection_);
    }

    // What a user's minimise does.
    void iconify(xcb_window_t window) {
        setState(window, kIconicState);
        xcb_unmap_window(connection_, window);
        xcb_flush(connection_);
    }

    // Asks the window to close, as the title bar's close button does.
    void requestClose(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = deleteWindow_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // A window of another program, on top of everything.
    xcb_window_t cover() {
        if (!cover_) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            cover_ = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover_, root_, 0, 0, screen->width_in_pixels,
                              screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                              nullptr);
            xcb_map_window(connection_, cover_);
        }
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection_, cover_, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_flush(connection_);
        return cover_;
    }

    // The program's main window: a top-level window of that process at least 600 pixels wide
    // (Qt's other windows of a process are small or never mapped).
    std::optional<xcb_window_t> mainWindowOf(qint64 processId) {
        for (xcb_window_t w : topLevels()) {
            if (cardinal(w, pid_) != std::optional<uint32_t>(static_cast<uint32_t>(processId))) continue;
            xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr);
            const bool large = g && g->width >= 600;
            free(g);
            if (large) return w;
        }
        return std::nullopt;
    }

    // Any shown top-level window of that process (a message box as well as the main window).
    std::optional<xcb_window_t> shownWindowOf(qint64 processId) {
        for (xcb_window_t w : topLevels()) {
            if (cardinal(w, pid_) == std::optional<uint32_t>(static_cast<uint32_t>(processId)) && viewable(w)) return w;
        }
        return std::nullopt;
    }

    bool viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool out = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return out;
    }

    std::optional<uint32_t> state(xcb_window_t window) { return cardinal(window, wmState_); }

    // Shown the way a user sees it: mapped, in NormalState, above the other program's window.
    bool inFront(xcb_window_t window) {
        if (!viewable(window) || state(window) != std::optional<uint32_t>(kNormalState)) return false;
        if (!cover_) return true;
        const std::vector<xcb_window_t> order = topLevels();  // bottom to top
        const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w); };
        return at(window) != order.end() && at(cover_) != order.end() && at(window) > at(cover_);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t out = XCB_ATOM_NONE;
        if (reply) out = reply->atom;
        free(reply);
        return out;
    }

    void setState(xcb_window_t window, uint32_t state) {
        const uint32_t value[] = {state, XCB_WINDOW_NONE};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wmState_, wmState_, 32, 2, value);
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ANY, 0, 1), nullptr);
        std::optional<uint32_t> out;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            out = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        }
        free(reply);
        return out;
    }

    std::vector<xcb_window_t> topLevels() {
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        out.assign(children, children + xcb_query_tree_children_length(tree));
        free(tree);
        return out;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t cover_ = 0;
    bool managing_ = false;
    std::set<xcb_window_t> mapped_;
    xcb_atom_t wmState_ = 0, changeState_ = 0, protocols_ = 0, deleteWindow_ = 0, pid_ = 0;
    QTimer timer_;
};

// The StatusNotifierItem watcher of a desktop's notification area, with a host registered: Qt
// then puts its tray icon and menu on the bus. Gone again when this ends.
class NotificationArea : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    static inline const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");

    NotificationArea() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        up_ = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                     QDBusConnection::ExportAllSignals) &&
              bus.registerService(service);
    }
    ~NotificationArea() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    bool up() const { return up_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

    // The menu entry with this label, triggered as the area does when it is clicked; false when
    // no registered item has it.
    bool click(const QStringList& labels) {
        for (const QString& item : items_) {
            const QString owner = item.section(QLatin1Char('/'), 0, 0);
            QDBusMessage get = QDBusMessage::createMethodCall(owner, QStringLiteral("/StatusNotifierItem"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
            const QDBusMessage menuPath = QDBusConnection::sessionBus().call(get);
            if (menuPath.type() != QDBusMessage::ReplyMessage || menuPath.arguments().isEmpty()) continue;
            const QString path =
                qvariant_cast<QDBusVariant>(menuPath.arguments().first()).variant().value<QDBusObjectPath>().path();
            if (path.isEmpty()) continue;
            QDBusMessage layout = QDBusMessage::createMethodCall(owner, path, QStringLiteral("com.canonical.dbusmenu"),
                                                                 QStringLiteral("GetLayout"));
            layout << 0 << -1 << QStringList{QStringLiteral("label")};
            const QDBusMessage reply = QDBusConnection::sessionBus().call(layout);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) continue;
            std::optional<int> id;
            find(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), labels, id);
            if (!id) continue;
            QDBusMessage event = QDBusMessage::createMethodCall(owner, path, QStringLiteral("com.canonical.dbusmenu"),
                                                                QStringLiteral("Event"));
            event << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            return QDBusConnection::sessionBus().call(event).type() == QDBusMessage::ReplyMessage;
        }
        return false;
    }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // An item names its bus name, or only its path on the caller's connection.
        items_ << (serviceOrPath.startsWith(QLatin1Char('/')) ? message().service() + serviceOrPath : serviceOrPath);
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    // A layout node is (id, properties, children as variants of nodes).
    static void find(const QDBusArgument& node, const QStringList& labels, std::optional<int>& id) {
        int itemId = 0;
        QVariantMap properties;
        node.beginStructure();
        node >> itemId >> properties;
        node.beginArray();
        while (!node.atEnd()) {
            QDBusVariant child;
            node >> child;
            find(qvariant_cast<QDBusArgument>(child.variant()), labels, id);
        }
        node.endArray();
        node.endStructure();
        if (!id && labels.contains(properties.value(QStringLiteral("label")).toString())) id = itemId;
    }

    bool up_ = false;
    QStringList items_;
};

// Where the programs' web traffic goes: a local fake standing in as their proxy, so anything
// that would leave this computer is caught and recorded there instead.
inline quint16 outsidePort = 0;

// One copy of the program in folders of its own (runtime, configuration, data, home).
struct Program {
    QTemporaryDir home;
    QProcess process;
    QByteArray errors;

    explicit Program(const QTemporaryDir* runtime = nullptr) : sharedRuntime(runtime) {
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { errors += process.readAllStandardError(); });
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }

    QString runtimePath() const { return sharedRuntime ? sharedRuntime->path() : home.filePath(QStringLiteral("run")); }

    // Set before start(): more of the environment (PATH to fake tools, ...) and another program.
    QMap<QString, QString> environment;
    QString program = QStringLiteral(VEPRA_PROGRAM);

    // Its temporary folder, of its own.
    QString tempPath() const { return home.filePath(QStringLiteral("tmp")); }
    // Its application support folder.
    QString supportPath() const { return home.filePath(QStringLiteral("data/Vepra")); }

    void start(const QStringList& arguments = {}) {
        QDir().mkpath(runtimePath());
        QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(tempPath());
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath());
        e.insert(QStringLiteral("HOME"), home.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        e.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        e.insert(QStringLiteral("TMPDIR"), tempPath());
        // The phone tools are looked for on PATH (and under HOME, which is the test's): a folder
        // of no tools unless the test names its fakes, so the device watch never starts the
        // machine's adb, whose server would outlive the test.
        const QString noTools = home.filePath(QStringLiteral("no-tools"));
        QDir().mkpath(noTools);
        e.insert(QStringLiteral("PATH"), noTools);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        e.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(outsidePort);
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            e.insert(QString::fromLatin1(name), proxy);
        }
        e.remove(QStringLiteral("no_proxy"));
        e.remove(QStringLiteral("NO_PROXY"));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it) e.insert(it.key(), it.value());
        process.setProcessEnvironment(e);
        errors.clear();
        process.start(program, arguments);
    }

    bool started() { return process.waitForStarted(30000); }
    bool finished(std::chrono::milliseconds patience = kReact) {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, patience);
    }
    bool exitedWithZero() const { return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0; }
    bool printed(const char* text) const { return errors.contains(text); }
    std::string output() const { return errors.toStdString(); }

    const QTemporaryDir* sharedRuntime;
};

// An X server of its own, to be ended under a program while the test's display stays: the
// number Xvfb picks itself, and a look at whether the program's window is mapped there.
class PrivateDisplay {
public:
    ~PrivateDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(30000);
        }
    }
    // Starts the server; its name (":N") once it is up, or empty.
    QByteArray start() {
        server_.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
        if (!server_.waitForStarted(30000)) return {};
        QByteArray number;
        waitUntil(
            [&] {
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            kReact);
        name_ = number.trimmed().isEmpty() ? QByteArray() : ":" + number.trimmed();
        return name_;
    }
    // Waits until a window is mapped on it (there is no window manager there) or the program ended.
    bool shows(const Program& program) {
        xcb_connection_t* viewer = xcb_connect(name_.constData(), nullptr);
        if (xcb_connection_has_error(viewer)) {
            xcb_disconnect(viewer);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(viewer)).data->root;
        auto mapped = [&] {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(viewer, xcb_query_tree(viewer, root), nullptr), &std::free);
            if (!tree) return false;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                    xcb_get_window_attributes_reply(viewer, xcb_get_window_attributes(viewer, children[i]), nullptr),
                    &std::free);
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
            }
            return false;
        };
        const bool shown =
            waitUntil([&] { return mapped() || program.process.state() == QProcess::NotRunning; }, kReact);
        xcb_disconnect(viewer);
        return shown && program.process.state() == QProcess::Running;
    }
    // The server dies, as when a session ends under its programs.
    bool kill() {
        server_.kill();
        return server_.waitForFinished(30000);
    }

private:
    QProcess server_;
    QByteArray name_;
};

inline const QStringList quitLabels{QStringLiteral("Quit"), QStringLiteral("خروج")};

class ProgramTest : public ::testing::Test {
public:
    // One for the whole run: the display hands the manager's role to a new client only once the
    // old one's connection is gone.
    static inline std::unique_ptr<WindowManager> manager;

protected:
    void SetUp() override {
        ASSERT_TRUE(wm.managing()) << "another window manager runs on this display";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        outsidePort = outside.port();
    }
    void TearDown() override {
        QStringList asked;
        for (const auto& r : outside.requests()) asked << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        EXPECT_TRUE(asked.isEmpty()) << "nothing leaves for the network: " << asked.join(", ").toStdString();
    }

    // Waits for the program's main window to be shown and returns it.
    std::optional<xcb_window_t> windowOf(Program& program) {
        std::optional<xcb_window_t> window;
        waitUntil(
            [&] {
                window = wm.mainWindowOf(program.process.processId());
                return (window && wm.viewable(*window)) || program.process.state() == QProcess::NotRunning;
            },
            kStart);
        if (window && !wm.viewable(*window)) window.reset();
        return window;
    }

    // Waits for the program's main window to have been shown and hidden again.
    std::optional<xcb_window_t> hiddenWindowOf(Program& program) {
        std::optional<xcb_window_t> window;
        const auto hidden = [&] { return window && wm.everMapped(*window) && !wm.viewable(*window); };
        waitUntil(
            [&] {
                window = wm.mainWindowOf(program.process.processId());
                return hidden() || program.process.state() == QProcess::NotRunning;
            },
            kStart);
        if (!hidden()) window.reset();
        return window;
    }

    // A later start with arguments of its own: it hands over and exits 0 soon.
    void startAgain(const QTemporaryDir& runtime, const char* state) {
        Program second(&runtime);
        second.start({QStringLiteral("--hidden"), QStringLiteral("x")});
        ASSERT_TRUE(second.started()) << state;
        ASSERT_TRUE(second.finished(kStart)) << state;
        EXPECT_TRUE(second.exitedWithZero()) << state << ": " << second.output();
        EXPECT_FALSE(wm.mainWindowOf(second.process.processId())) << state << ": the later start opened no window";
    }

    WindowManager& wm = *manager;
    testing_support::FakeHttpServer outside;
};

// The tests' main: one window manager for the whole run, since the display hands the manager's
// role to a new client only once the old one's connection is gone.
inline int runProgramTests(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ProgramTest::manager = std::make_unique<WindowManager>();
    const int code = RUN_ALL_TESTS();
    ProgramTest::manager.reset();
    return code;
}

}  // namespace program_testing
