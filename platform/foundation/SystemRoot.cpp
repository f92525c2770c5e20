/*
 * Translates between logical paths and real ones under a configurable root, and holds the purely
 * textual path helpers this rests on. realPath() cleans the path, lets the active layout rename it
 * and then prefixes the root; logicalPath() undoes these steps in reverse. Root and layout are
 * fetched anew at each call, and the path helpers never look at the disk.
 */
#include "platform/foundation/SystemRoot.h"

#include <vector>

#include "platform/foundation/Layout.h"
#include "platform/foundation/Settings.h"

namespace platform {

std::string systemRoot() {
  std::string root = settings().string("OSTRAND_ROOT", "/");
  if (root.empty()) return "/";
  root = standardizePath(root);
  return root;
}

std::string realPath(std::string_view logical) {
  // A relative name would be taken relative to the working folder, which
  // lies outside the machine the installer acts on.
  if (logical.empty() || logical.front() != '/') return {};
  std::string root = systemRoot();
  auto layout = activeLayout();
  // Nothing to translate or prefix here, so the name goes back exactly as given, without the
  // clean-up below.
  if (root == "/" && layout->isMirror()) return std::string(logical);
  // Lexically cleaned first, so that no ".." can climb out of the root; a
  // trailing separator (a folder meant as such) is kept.
  std::string mapped = standardizePath(logical);
  if (!layout->isMirror()) mapped = layout->toReal(mapped, root);
  // Root "/" is not prefixed, since "/" + "/etc" would double the separator.
  std::string real = root == "/" ? mapped : root + mapped;
  if (real.back() != '/' && logical.back() == '/') real.push_back('/');
  return real;
}

std::string logicalPath(std::string_view real) {
  std::string root = systemRoot();
  auto layout = activeLayout();
  std::string_view rest = real;
  if (root != "/") {
    if (real.substr(0, root.size()) != root) return std::string(real);
    rest = real.substr(root.size());
    if (rest.empty()) return "/";
    // The prefix must end at a separator: under root "/tmp/r" the path "/tmp/r2/x" leaves "2/x",
    // so it lies outside and is returned whole.
    if (rest.front() != '/') return std::string(real);
  }
  if (layout->isMirror()) return std::string(rest);
  return layout->toLogical(standardizePath(rest));
}

std::string homeFolder() {
  auto layout = activeLayout();
  // A home given by the layout takes precedence over the HOME setting.
  if (!layout->logicalHome().empty()) return layout->logicalHome();
  std::string home = settings().string("HOME", "/");
  return home.empty() ? "/" : home;
}

std::string standardizePath(std::string_view path) {
  if (path.empty()) return {};
  bool absolute = path.front() == '/';
  // The parts are views into path, so nothing is copied until they are joined.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (part.empty() || part == ".") {
      // doubled separator or current folder
    } else if (part == "..") {
      // ".." cancels the part before it. With nothing to cancel it is dropped in an absolute path
      // but kept in a relative one: "/../b" gives "/b", "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // A relative path that cancels out, such as "a/..", names the current folder.
  if (out.empty()) out.push_back('.');
  return out;
}

std::string appendPathComponent(std::string_view base, std::string_view component) {
  std::string out(base);
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  // With an empty base the result stays relative: "" and "/x" give "x".
  if (out.empty()) return std::string(component);
  if (out.back() != '/') out += '/';
  out += component;
  return out;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // The parent of "/a" is "/", and "/" is its own parent; a bare name has none and gives "".
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string pathExtension(std::string_view path) {
  std::string last = lastPathComponent(path);
  size_t dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" has none, "a.tar.gz" has "gz".
  if (dot == std::string::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
  std::string ext = pathExtension(path);
  std::string trimmed(path);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (ext.empty()) return trimmed;
  // Both functions ignore trailing separators, so the extension is exactly the end of trimmed; the
  // extra 1 is the dot. "/a/b.app/" gives "/a/b".
  return trimmed.substr(0, trimmed.size() - ext.size() - 1);
}

}  // namespace platform
