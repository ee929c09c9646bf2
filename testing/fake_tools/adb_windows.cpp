// A stand-in for adb.exe on Windows that starts its server as the real client does: a call that
// finds no server running starts "adb fork-server server --reply-fd <handle>" as a detached child
// that inherits one end of a pipe, waits for its "OK\n" on the other, and ends, while the
// server goes on serving later calls. No Qt: it is what the application runs, not a test.
//
// The port is in "adb.port" beside the program. "adb.log" there gets a line per call as it
// starts, "<call> <process id>", one per server that got the port, "server <process id>", and
// one per call whose server answered "OK", "launched <its process id>". Calls: "devices",
// "start-server"; while "adb.hold" exists there, "start-server" waits before it looks for a
// server, so that another call starts it.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::wstring besideMe(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

// Opened for appending only, so each line lands whole at the end, whoever else writes.
void record(const char* what) {
    HANDLE log = CreateFileW(besideMe(L"adb.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    char line[64];
    const int length = std::snprintf(line, sizeof(line), "%s %lu\n", what, GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(log, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(log);
}

unsigned short port() {
    FILE* file = _wfopen(besideMe(L"adb.port").c_str(), L"r");
    if (!file) return 0;
    unsigned value = 0;
    if (std::fscanf(file, "%u", &value) != 1) value = 0;
    std::fclose(file);
    return static_cast<unsigned short>(value);
}

sockaddr_in loopback(unsigned short number) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(number);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// adb's wire format: four hex digits of length, then the text.
bool sendRequest(SOCKET s, const std::string& request) {
    char head[5];
    std::snprintf(head, sizeof(head), "%04x", static_cast<unsigned>(request.size()));
    const std::string message = head + request;
    return send(s, message.data(), static_cast<int>(message.size()), 0) == static_cast<int>(message.size());
}

SOCKET connectToServer() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    const sockaddr_in address = loopback(port());
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// As adb's launch_server: the server gets nul for its standard handles and only the pipe's
// write end besides, so a caller reading this call's output sees it end when the call does.
bool launchServer() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nulRead = CreateFileW(L"nul", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE nulWrite = CreateFileW(L"nul", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE replyRead = nullptr;
    HANDLE replyWrite = nullptr;
    if (!CreatePipe(&replyRead, &replyWrite, &inherited, 0)) return false;
    SetHandleInformation(replyRead, HANDLE_FLAG_INHERIT, 0);
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        if (handle && handle != INVALID_HANDLE_VALUE) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nulRead;
    startup.hStdOutput = nulWrite;
    startup.hStdError = nulWrite;
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    wchar_t line[96];
    std::swprintf(line, 96, L"adb fork-server server --reply-fd %llu",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(replyWrite)));
    PROCESS_INFORMATION server{};
    const BOOL started =
        CreateProcessW(program, line, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup, &server);
    CloseHandle(nulRead);
    CloseHandle(nulWrite);
    CloseHandle(replyWrite);
    if (!started) {
        CloseHandle(replyRead);
        return false;
    }
    CloseHandle(server.hThread);
    CloseHandle(server.hProcess);
    char reply[3] = {};
    DWORD count = 0;
    const BOOL read = ReadFile(replyRead, reply, 3, &count, nullptr);
    CloseHandle(replyRead);
    return read && count == 3 && std::memcmp(reply, "OK\n", 3) == 0;
}

// Connected to a running server, starting one when none answers. A server another call started
// at the same moment holds the port and this one's ends without its "OK": that other one serves.
SOCKET serverConnection(bool& started) {
    started = false;
    SOCKET s = connectToServer();
    if (s != INVALID_SOCKET) return s;
    std::fprintf(stderr, "* daemon not running; starting now at tcp:%u\n", port());
    started = launchServer();
    if (started) record("launched");
    for (int attempt = 0; attempt < 100 && s == INVALID_SOCKET; ++attempt) {
        s = connectToServer();
        if (s == INVALID_SOCKET) Sleep(50);
    }
    if (s != INVALID_SOCKET && started) std::fputs("* daemon started successfully\n", stderr);
    return s;
}

int serve(HANDLE reply) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return 1;
    BOOL exclusive = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    const sockaddr_in address = loopback(port());
    // Another server has the port: this one ends without its "OK".
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 1;
    // Said before any call can reach it.
    record("server");
    if (listen(listener, SOMAXCONN) != 0) return 1;
    DWORD written = 0;
    WriteFile(reply, "OK\n", 3, &written, nullptr);
    CloseHandle(reply);
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        char request[17] = {};
        recv(client, request, 16, MSG_WAITALL);
        // No phones attached: an empty list.
        const char* answer = std::strcmp(request, "000chost:devices") == 0 ? "OKAY0000" : "FAIL0007unknown";
        send(client, answer, static_cast<int>(std::strlen(answer)), 0);
        closesocket(client);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
    if (argc == 5 && std::wcscmp(argv[1], L"fork-server") == 0 && std::wcscmp(argv[3], L"--reply-fd") == 0) {
        return serve(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[4], nullptr, 10))));
    }
    if (argc != 2) return 1;
    const bool startServer = std::wcscmp(argv[1], L"start-server") == 0;
    if (!startServer && std::wcscmp(argv[1], L"devices") != 0) return 1;
    record(startServer ? "start-server" : "devices");
    while (startServer && GetFileAttributesW(besideMe(L"adb.hold").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(20);
    bool started = false;
    const SOCKET s = serverConnection(started);
    if (s == INVALID_SOCKET) {
        std::fputs("adb: cannot connect to daemon\n", stderr);
        return 1;
    }
    if (startServer) return 0;
    char answer[9] = {};
    if (!sendRequest(s, "host:devices") || recv(s, answer, 8, MSG_WAITALL) != 8 ||
        std::memcmp(answer, "OKAY", 4) != 0) {
        return 1;
    }
    std::fputs("List of devices attached\n\n", stdout);
    return 0;
}
