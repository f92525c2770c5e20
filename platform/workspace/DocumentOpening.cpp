/*
 * Opens documents, web addresses and desktop entries by handing them to a program, and reports
 * failure through the return value and the log. A document or address is first checked, then
 * offered to the configured command, and goes to GIO's default handler only when no command is
 * set. Opening with a chosen application skips that command and picks between a desktop entry and
 * a bundle by the file extension. The command is watched for a limited time, while the GLib
 * launches return once the program is started.
 */
#include "platform/workspace/DocumentOpening.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"

extern char** environ;

namespace platform {
namespace {

// How long a handler program may run before we take it as having handed the
// document to an application that it now waits for.
constexpr auto kHandlerPatience = std::chrono::seconds(10);

// These deleters need no null check, because unique_ptr does not call its deleter on a null
// pointer.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

// A relative path is resolved against the current folder, since the handler and the URI both need
// a full path. If getcwd fails, the path comes back unchanged.
std::string absolute(const std::string& path) {
  if (path.starts_with("/")) return standardizePath(path);
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
  return standardizePath(appendPathComponent(buffer, path));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Runs argv without a shell and waits for it, within kHandlerPatience.
bool runHandler(const std::vector<std::string>& args) {
  // argv borrows the character buffers of args, so args must stay unchanged until the spawn has
  // returned. The const_cast only satisfies the C signature.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH and returns the error number instead of setting
  // errno, which is why rc goes to strerror.
  int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    logFormat(LogLevel::Error, "cannot run the document handler %s: %s", args[0], std::strerror(rc));
    return false;
  }
  // The steady clock keeps the deadline right when the system time is changed during the wait.
  auto deadline = std::chrono::steady_clock::now() + kHandlerPatience;
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the loop can compare the clock every
    // 10 ms instead of blocking past the deadline.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      // A death by signal is logged the way shells number it: signal 9 gives 128 + 9 = 137.
      logFormat(LogLevel::Notice, "document handler %s ended with status %d", args[0],
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      return false;
    }
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      logFormat(LogLevel::Notice, "document handler %s still runs; taking the document as opened", args[0]);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool openWithDefaultApplication(const std::string& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<char, GFree> uri(g_file_get_uri(file.get()));
  // GLib fills raw only on failure. The unique_ptr takes it over after the call, so the message
  // can be logged and is freed on return.
  GError* raw = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!ok)
    logFormat(LogLevel::Notice, "no application opens %s: %s", path, error ? error->message : "unknown");
  return ok;
}

// Starts the bundle's executable with the document as its single argument and does not wait. True
// means that the process was started, not that the application could read the document.
bool openWithBundle(const std::string& path, const std::string& application) {
  auto bundle = Bundle::open(application);
  if (!bundle) return false;
  std::string exe = bundle->executablePath();
  if (::access(exe.c_str(), X_OK) != 0) {
    logFormat(LogLevel::Notice, "application %s has no executable %s", application, exe);
    return false;
  }
  gchar* argv[] = {const_cast<gchar*>(exe.c_str()), const_cast<gchar*>(path.c_str()), nullptr};
  GError* raw = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the child, so nobody has
  // to wait for the application to end.
  bool ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!ok) logFormat(LogLevel::Notice, "cannot start %s: %s", exe, error ? error->message : "unknown");
  return ok;
}

bool openWithDesktopEntry(const std::string& path, const std::string& application) {
  std::unique_ptr<GDesktopAppInfo, GObjectUnref> info(
      g_desktop_app_info_new_from_filename(application.c_str()));
  if (!info) {
    logFormat(LogLevel::Notice, "%s is not a usable desktop entry", application);
    return false;
  }
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  // A one-element list on the stack is enough, as the launch only reads it. The GFile stays owned
  // by file.
  GList files{file.get(), nullptr, nullptr};
  GError* raw = nullptr;
  bool ok = g_app_info_launch(G_APP_INFO(info.get()), &files, nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!ok)
    logFormat(LogLevel::Notice, "cannot launch %s: %s", application, error ? error->message : "unknown");
  return ok;
}

// The setting's program with target as its last argument; nothing when the
// setting is unset.
std::optional<bool> openWithCommand(const std::string& target) {
  auto command = settings().string("OSTRAND_OPEN_COMMAND");
  if (!command || command->empty()) return std::nullopt;
  gchar** words = nullptr;
  GError* raw = nullptr;
  if (!g_shell_parse_argv(command->c_str(), nullptr, &words, &raw)) {
    std::unique_ptr<GError, GErrorFree> error(raw);
    logFormat(LogLevel::Error, "OSTRAND_OPEN_COMMAND \"%s\": %s", *command,
              error ? error->message : "unparsable");
    return false;
  }
  std::unique_ptr<gchar*, GStrvFree> owned(words);
  std::vector<std::string> args;
  // With the setting "viewer --new" and the target "/tmp/a b", args becomes "viewer", "--new",
  // "/tmp/a b". The target is added after the parsing, so its spaces and quotes are never
  // interpreted.
  for (gchar** w = words; *w != nullptr; ++w) args.emplace_back(*w);
  args.push_back(target);
  return runHandler(args);
}

// An address as a log line may show it: control characters as escapes, so
// that it can never make lines of its own.
std::string quotedForLog(const std::string& address) {
  std::string out = "\"";
  for (char ch : address) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would count
    // as control characters.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      // An escape takes four characters and the terminator, such as \x0A for a line feed, so eight
      // bytes suffice. Quotes and backslashes are escaped too, which keeps the end of the quoted
      // text unambiguous.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A space or a control character has no place in an address: a browser or
// the desktop's handler could take what follows for another argument, a new
// header line or terminal control.
bool hasSpaceOrControl(const std::string& address) {
  return std::any_of(address.begin(), address.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7F;
  });
}

bool isWebAddress(const std::string& address) {
  if (hasSpaceOrControl(address)) return false;
  GError* raw = nullptr;
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (uri == nullptr) return false;
  // Scheme and host belong to uri, so both are evaluated before the unref below.
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  bool hasHost = g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0';
  g_uri_unref(uri);
  return (scheme == "http" || scheme == "https") && hasHost;
}

}  // namespace

// A missing document is refused before any handler is started.
bool openFile(const std::string& path) {
  std::string document = absolute(path);
  if (!exists(document)) return false;
  if (auto opened = openWithCommand(document)) return *opened;
  return openWithDefaultApplication(document);
}

bool openURL(const std::string& address) {
  // The check comes before both ways of opening, so the configured command also receives nothing
  // but web addresses. The refused text is logged in escaped form because it may contain line
  // breaks.
  if (!isWebAddress(address)) {
    logFormat(LogLevel::Notice, "%s is no web address; not opened", quotedForLog(address));
    return false;
  }
  if (auto opened = openWithCommand(address)) return *opened;
  GError* raw = nullptr;
  bool ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!ok)
    logFormat(LogLevel::Notice, "no application opens %s: %s", address, error ? error->message : "unknown");
  return ok;
}

bool openFile(const std::string& path, const std::string& application) {
  std::string document = absolute(path);
  std::string app = standardizePath(absolute(application));
  if (!exists(document) || !exists(app)) return false;
  if (pathExtension(app) == "desktop") return openWithDesktopEntry(document, app);
  return openWithBundle(document, app);
}

std::optional<int> launchDesktopEntry(const std::string& path) {
  std::unique_ptr<GDesktopAppInfo, GObjectUnref> info(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info) {
    logFormat(LogLevel::Notice, "%s is not a usable desktop entry", path);
    return std::nullopt;
  }
  GPid pid = 0;
  // GIO calls this with the id of the process it spawned. When no process is spawned, pid keeps
  // its 0, which the caller can tell from the empty result of a failure.
  auto noteChild = [](GDesktopAppInfo*, GPid child, gpointer out) { *static_cast<GPid*>(out) = child; };
  GError* raw = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the program as our direct child, so that the caller can wait
  // for the returned id.
  bool ok = g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                                      nullptr, nullptr, noteChild, &pid, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!ok) {
    logFormat(LogLevel::Notice, "cannot launch %s: %s", path, error ? error->message : "unknown");
    return std::nullopt;
  }
  return static_cast<int>(pid);
}

}  // namespace platform
