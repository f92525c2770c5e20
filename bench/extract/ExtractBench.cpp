// ZIP extraction by the ditto stand-in against bsdtar and unzip, and a whole
// install of a disc holding the large archive through HUB beside it.
//
//   extract_bench [--runs N] [--keep DIR] [--no-install] [--only many-files.zip|large-files.zip]
//
// Makes two archives (10,000 files of 179 MB, half text, half random bytes;
// 100 files of 10 MB, the same halves), then extracts each into fresh
// folders with `ditto -x -k --jobs 1`, `ditto -x -k` (every processor),
// `ditto -x -k --stream-inflate`, `ditto -x -k --sequential`, `bsdtar -xf`
// and `unzip -q`, in a different order each round, N rounds (5). Prints the
// median and range of each, its peak resident memory, the ratios to bsdtar
// and whether `diff -r` finds the trees identical, with the load average.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An xorshift generator: the same seed gives the same sequence on each run. The seed must not be
// zero, because zero shifts and xors to zero for ever.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Text of words from a fixed vocabulary: it deflates to about a third.
std::string text(size_t n, Rng& rng, const std::vector<std::string>& words) {
  std::string out;
  out.reserve(n + 16);
  while (out.size() < n) {
    out += words[rng.next() % words.size()];
    out += rng.next() % 12 == 0 ? '\n' : ' ';
  }
  out.resize(n);
  return out;
}

// Fills whole 8-byte steps only; a remainder stays zero, so n = 20 gives 16 random bytes and 4
// zero ones.
std::string randomBytes(size_t n, Rng& rng) {
  std::string out(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng.next();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

struct Spec {
  const char* name;
  size_t files;
  size_t minSize, maxSize;
};

// Writes spec.files entries, alternating text and random bytes, and returns false at the first
// libarchive error. The generator is seeded from the file count, so a given spec produces the same
// names, sizes and bytes.
bool makeArchive(const std::string& path, const Spec& spec) {
  Rng rng{0x9E3779B97F4A7C15ull ^ spec.files};
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    for (size_t k = 0, len = 2 + rng.next() % 9; k < len; ++k) w += static_cast<char>('a' + rng.next() % 26);
    words.push_back(w);
  }
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(a.get());
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
  for (size_t i = 0; i < spec.files; ++i) {
    // For 1000 to 34800 this is 1000 + next() % 33801, both ends included, a mean of about 17900
    // bytes. Equal limits skip the draw and give that exact size.
    size_t size =
        spec.minSize + (spec.maxSize > spec.minSize ? rng.next() % (spec.maxSize - spec.minSize + 1) : 0);
    std::string data = i % 2 ? randomBytes(size, rng) : text(size, rng, words);
    char name[128];
    // Spreads the files over 100 folders by number: file 9999 becomes d99/f09999.bin, the path
    // benchInstall looks for.
    std::snprintf(name, sizeof name, "Bench.app/Contents/Resources/d%02zu/f%05zu.%s", i % 100, i,
                  i % 2 ? "bin" : "txt");
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), name);
    archive_entry_set_mode(e.get(), AE_IFREG | 0644);
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return false;
    if (archive_write_data(a.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
      return false;
  }
  // Closing writes the ZIP's central directory, so the archive is complete only if this succeeds
  // too.
  return archive_write_close(a.get()) == ARCHIVE_OK;
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Forks, runs args[0] found through PATH and waits for it, so calls do not overlap. env is added
// to the inherited environment, and args must not be empty. The time covers process start as well
// as the work.
Run run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
        const std::string& log = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Run r;
  int status = 0;
  // wait4 reports the usage of this child; getrusage for all children would carry the highest peak
  // over to later tools.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKiB = usage.ru_maxrss;
  // A signal counts as 128 plus its number, as in a shell: SIGKILL gives 137. A program that
  // cannot be executed gives 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string loadAverage() {
  double l[3] = {0, 0, 0};
  ::getloadavg(l, 3);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", l[0], l[1], l[2]);
  return text;
}

// Takes a copy because it sorts. 3, 1, 2 gives 2; 1, 2, 3, 4 gives 2.5; no values give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// name keys the result maps and forms folder and log names, so it must be unique and fit for a
// file name; command builds the argument list for one extraction.
struct Tool {
  std::string name;
  std::function<std::vector<std::string>(const std::string& zip, const std::string& out)> command;
};

uint64_t treeBytes(const std::string& root) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// Times each tool over the rounds, then compares the trees of round 0 with bsdtar's. tools must
// therefore hold one named "bsdtar", which also supplies the base of the speed ratios, and runs
// must be at least 1.
void benchArchive(const std::string& zip, const std::string& work, int runs, const std::vector<Tool>& tools) {
  std::printf("\n%s: %.1f MB\n", fs::path(zip).filename().c_str(), fs::file_size(zip) / 1e6);
  std::printf("load average before: %s\n", loadAverage().c_str());
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, long> peak;
  std::map<std::string, bool> failed;
  for (int r = 0; r < runs; ++r) {
    for (size_t k = 0; k < tools.size(); ++k) {
      // Shifts the starting tool by one each round, so a place in the order does not keep
      // favouring the same tool: with six tools, round 0 runs 0 1 2 3 4 5 and round 1 runs 1 2 3 4
      // 5 0.
      const Tool& t = tools[(k + r) % tools.size()];
      std::string out = work + "/out-" + t.name + "-" + std::to_string(r);
      fs::remove_all(out);
      fs::create_directories(out);
      Run x = run(t.command(zip, out), {}, work + "/" + t.name + ".log");
      if (x.status != 0) failed[t.name] = true;
      times[t.name].push_back(x.seconds);
      peak[t.name] = std::max(peak[t.name], x.peakKiB);
      // Round 0 stays on disk for the diff below; later trees go at once, which limits the space
      // needed.
      if (r > 0) fs::remove_all(out);
    }
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  std::string reference = work + "/out-bsdtar-0";
  std::printf("unpacked: %.1f MB\n", treeBytes(reference) / 1e6);
  double bsdtar = median(times["bsdtar"]);
  std::printf(
      "| tool | median | range | x bsdtar | peak memory | diff -r against bsdtar "
      "|\n|---|---|---|---|---|---|\n");
  for (const Tool& t : tools) {
    const auto& v = times[t.name];
    std::string same = "-";
    if (t.name != "bsdtar") {
      // Only diff's exit status counts, as its output goes to /dev/null; trouble such as an absent
      // folder also shows as DIFFERENT.
      Run d = run({"diff", "-r", "-q", reference, work + "/out-" + t.name + "-0"});
      same = d.status == 0 ? "identical" : "DIFFERENT";
    }
    // The ratio is bsdtar's median over the tool's, so above 1 is faster than bsdtar: 2 s against
    // 1 s prints 2.00.
    std::printf("| %s%s | %.3f s | %.3f-%.3f | %.2f | %.1f MB | %s |\n", t.name.c_str(),
                failed[t.name] ? " (FAILED)" : "", median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()), bsdtar / median(v), peak[t.name] / 1024.0,
                same.c_str());
  }
  for (const Tool& t : tools) fs::remove_all(work + "/out-" + t.name + "-0");
}

// A disc with one item whose archive is the large one, installed through HUB
// into a fresh system root each run.
void benchInstall(const std::string& zip, const std::string& work, int runs) {
  std::printf("\nwhole install through HUB of a disc holding %s\n", fs::path(zip).filename().c_str());
  std::printf("load average before: %s\n", loadAverage().c_str());
  uint64_t expanded = 0;
  {
    // Adds up the unpacked sizes from the entry headers, without extracting, for the expandedSize
    // of the disc description.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    archive_read_open_filename(a.get(), zip.c_str(), 1 << 16);
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) expanded += archive_entry_size(e);
  }
  std::vector<double> install, alone;
  for (int r = 0; r < runs; ++r) {
    std::string m = work + "/machine";
    fs::remove_all(m);
    fs::create_directories(m + "/run");
    // The XDG rules require a runtime directory that only its owner can access.
    fs::permissions(m + "/run", fs::perms::owner_all);
    std::string root = m + "/root";
    // The unnamed stream closes at the end of this statement, so the description is written out
    // before DISCMAKER_PROGRAM is started on it.
    std::ofstream(m + "/disc.json")
        << R"({"disc": "/Volumes/Disc", "list": "/Volumes/Disc/list.plist", "discPlist": true,
  "items": [{"item": {"ItemName": "Bench", "numberWithMainAppInstall": "1",
      "SearchPath": "/Applications/Bench/Bench.app", "Copy Destination Folder": "/Applications/Bench",
      "Install Files Folder": "/Mac/Bench Files", "Path": "Mac/Items/Bench.plist"},
    "installFiles": {"ReadMe.txt": "bench"},
    "archive": {"entries": {"Bench.app/Contents/Info.plist": "<plist/>"}, "version": "1.0.0", "expandedSize": )"
        << expanded << "}}]}\n";
    std::map<std::string, std::string> env = {{"OSTRAND_ROOT", root},
                                              {"XDG_RUNTIME_DIR", m + "/run"},
                                              {"OSTRAND_UI", "headless"},
                                              {"OSTRAND_TRANSCRIPT", m + "/transcript.jsonl"},
                                              {"OSTRAND_AUTH", "grant"}};
    if (run({DISCMAKER_PROGRAM, m + "/disc.json"}, env, m + "/discmaker.log").status != 0) {
      std::printf("discmaker failed (%s/discmaker.log)\n", m.c_str());
      return;
    }
    // The description asks for an archive with a single Info.plist entry; the benchmark's archive
    // takes its place here.
    fs::copy_file(zip, root + "/Volumes/Disc/Mac/Items/Bench.dat", fs::copy_options::overwrite_existing);
    Run x = run({HUB_PROGRAM, "--installer", OSTRAND_APP, "--list", "/Volumes/Disc/list.plist", "--area",
                 "Europe", "--zep", "0", "--country", "3", "--wait"},
                env, m + "/hub.log");
    std::string installed = root + "/Applications/Bench/Bench.app";
    // This is the last entry makeArchive writes for 10,000 files, so finding it suggests that
    // extraction ran to the end. The check fits many-files.zip only.
    bool whole = fs::exists(installed + "/Contents/Resources/d99/f09999.bin");
    std::printf("run %d: %.3f s, status %d%s\n", r, x.seconds, x.status,
                whole ? "" : ", archive NOT installed");
    install.push_back(x.seconds);
    // Extracts the same archive by itself straight after the install, so both medians come from
    // alternating runs.
    std::string out = work + "/alone";
    fs::remove_all(out);
    alone.push_back(run({DITTO_PROGRAM, "-x", "-k", "--rsrc", zip, out}).seconds);
    fs::remove_all(out);
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  std::printf("whole install: median %.3f s; its extraction alone (ditto -x -k --rsrc): median %.3f s\n",
              median(install), median(alone));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string keep;
  bool install = true;
  std::string only;  // one archive by its name
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which becomes 1, so the medians and ranges have
      // at least one value.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--no-install") {
      install = false;
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: extract_bench [--runs N] [--keep DIR] [--no-install] [--only ARCHIVE]\n");
      return 2;
    }
  }
  // many-files.zip must stay first: the install uses zips[0] and looks for that archive's last
  // file.
  const Spec specs[] = {{"many-files.zip", 10000, 1000, 34800},
                        {"large-files.zip", 100, 10u << 20, 10u << 20}};
  // A misspelt archive name would otherwise measure nothing and still exit 0.
  if (!only.empty() &&
      std::none_of(std::begin(specs), std::end(specs), [&](const Spec& s) { return only == s.name; })) {
    std::fprintf(stderr, "extract_bench: no archive named '%s' (many-files.zip or large-files.zip)\n",
                 only.c_str());
    return 2;
  }
  // The process id keeps simultaneous runs apart. A folder given with --keep may already hold the
  // archives, which are then reused.
  std::string work = keep.empty()
                         ? (fs::temp_directory_path() / ("extract-bench-" + std::to_string(::getpid())))
                         : fs::path(keep);
  fs::create_directories(work);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("processors: %u\n", std::thread::hardware_concurrency());
  std::vector<std::string> zips;
  for (const Spec& s : specs) {
    std::string zip = work + "/" + s.name;
    if (!fs::exists(zip) && !makeArchive(zip, s)) {
      std::fprintf(stderr, "cannot write %s\n", zip.c_str());
      return 1;
    }
    zips.push_back(zip);
  }
  // Returns a command builder that owns a copy of the extra options, so they outlive this call.
  // {"--jobs", "1"} yields -x -k --jobs 1, then the archive and the folder.
  auto ditto = [](std::vector<std::string> extra) {
    return [extra](const std::string& zip, const std::string& out) {
      std::vector<std::string> c = {DITTO_PROGRAM, "-x", "-k"};
      c.insert(c.end(), extra.begin(), extra.end());
      c.push_back(zip);
      c.push_back(out);
      return c;
    };
  };
  std::vector<Tool> tools = {
      {"ditto-1-thread", ditto({"--jobs", "1"})},
      {"ditto-all", ditto({})},
      {"ditto-all-zlib", ditto({"--stream-inflate"})},
      {"ditto-sequential", ditto({"--sequential"})},
      {"bsdtar",
       [](const std::string& zip, const std::string& out) {
         return std::vector<std::string>{"bsdtar", "-xf", zip, "-C", out};
       }},
      {"unzip",
       [](const std::string& zip, const std::string& out) {
         return std::vector<std::string>{"unzip", "-q", zip, "-d", out};
       }},
  };
  for (const std::string& zip : zips)
    if (only.empty() || fs::path(zip).filename() == only) benchArchive(zip, work, runs, tools);
  // At most 3 installs, even with --runs 5, and none when --only narrows the measurement.
  if (install && only.empty()) benchInstall(zips[0], work, std::min(runs, 3));
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
