// Qt's thread pools hand work over with their own futex-based locks, which
// the thread sanitizer does not see in the uninstrumented Qt libraries; every
// handover would be reported as a race. Races with a frame inside Qt are
// therefore not reported in the window tests. The run's own protocol between
// its threads is checked without Qt (tests/dialogs, tests/progress).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n";
}
