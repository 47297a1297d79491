// Windows: the user's folders and the shell's open verb.
#include "vcl/Windows.h"

#include "vcl/QtBridge.h"
#include "vcl/TestHooks.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace vcl {

namespace {

// An absolute folder from the environment without its trailing slashes, or empty text.
WideString absoluteFolderFromEnvironment(const char* Variable) {
    const char* value = std::getenv(Variable);
    if (value == nullptr || value[0] != '/')
        return {};
    std::string folder = value;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return FileNameFromBytes(folder);
}

// Whether a folder is there or can be made: neither is so for a name that is something else, or
// that lies below something that is no folder.
bool canBeFolder(const WideString& Folder) {
    struct stat info {};
    if (::stat(FileNameToBytes(Folder).c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    return errno != ENOTDIR;
}

WideString applicationDataFolder() {
    // An XDG_CONFIG_HOME that cannot hold the settings counts as unset, as a relative one does, so
    // that reading and saving both use the folder below HOME.
    WideString folder = absoluteFolderFromEnvironment("XDG_CONFIG_HOME");
    if (!folder.empty() && canBeFolder(folder))
        return folder;
    folder = absoluteFolderFromEnvironment("HOME");
    if (folder.empty())
        return {};
    if (folder != u"/")
        folder += u'/';
    return folder + u".config";
}

std::mutex& shellHookMutex() {
    static std::mutex mutex;
    return mutex;
}

test::TShellExecuteHook& shellHook() {
    static test::TShellExecuteHook hook;
    return hook;
}

WideString textOf(const char16_t* Text) { return Text ? WideString(Text) : WideString(); }

HINSTANCE shellResult(int Code) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(Code)); }

int spawnFailure(int Error) {
    switch (Error) {
    case EACCES:
    case EPERM:
        return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
        return SE_ERR_OOM;
    default:
        // Above all ENOENT: no opener is installed.
        return SE_ERR_NOASSOC;
    }
}

// Starts the opener without a shell; 0 or the error.
int spawnOpener(const std::string& Target, const std::string& Directory) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions))
        return error;
    if (int error = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    int error = 0;
    if (!Directory.empty())
        error = posix_spawn_file_actions_addchdir_np(&actions, Directory.c_str());
    // The opener starts with no signal blocked and the default handling of all of them, whatever
    // the calling thread had.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    if (error == 0) {
        std::string program = "xdg-open";
        std::string argument = Target;
        char* argv[] = {program.data(), argument.data(), nullptr};
        error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    // The opener's end is nobody's business but it must not stay a zombie.
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the process is reaped at our own end.
    }
    return 0;
}

}  // namespace

WideString GetSpecialFolderPath(int csidl, BOOL fCreate) {
    constexpr int CSIDL_FLAG_CREATE = 0x8000;
    if ((csidl & ~CSIDL_FLAG_CREATE) != CSIDL_APPDATA)
        return {};
    const WideString folder = applicationDataFolder();
    if (folder.empty() || ((fCreate || (csidl & CSIDL_FLAG_CREATE)) && !ForceDirectories(folder)))
        return {};
    return folder;
}

HINSTANCE ShellExecuteW(HWND, const char16_t* lpOperation, const char16_t* lpFile, const char16_t* lpParameters,
                        const char16_t* lpDirectory, int nShowCmd) {
    const test::TShellExecuteCall call{textOf(lpOperation), textOf(lpFile), textOf(lpParameters), textOf(lpDirectory),
                                       nShowCmd};
    test::TShellExecuteHook hook;
    {
        std::lock_guard lock(shellHookMutex());
        hook = shellHook();
    }
    if (hook)
        return shellResult(hook(call));
    const bool open = call.Operation.empty() ||
                      detail::ToQString(call.Operation).compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0;
    if (!open)
        return shellResult(SE_ERR_NOASSOC);
    if (call.File.empty())
        return shellResult(SE_ERR_FNF);
    const int error = spawnOpener(detail::ToQString(call.File).toStdString(), FileNameToBytes(call.Directory));
    return shellResult(error == 0 ? 42 : spawnFailure(error));
}

void test::SetShellExecuteHook(TShellExecuteHook Hook) {
    std::lock_guard lock(shellHookMutex());
    shellHook() = std::move(Hook);
}

}  // namespace vcl
