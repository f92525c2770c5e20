// SIGTERM, SIGINT and SIGHUP stop the installer the way Cancel does, instead
// of ending it where it stands: a run puts back what it set aside and writes
// its records first. Ctrl-C in a terminal sends SIGINT to the whole process
// group, and a shutdown or a closed terminal sends the others.
//
// The handler only notes the signal; the run checks stopSignal() between its
// steps and in its waits, the main thread ends a process that is not
// installing. The process then exits with 128 and the signal's number.
//
// Threads: any; the handler is async-signal-safe.
#pragma once

namespace ostrand {

void installStopSignalHandlers();
// The first stop signal received, 0 before any.
int stopSignal();
// The exit status a stop signal gives (128 + its number); 0 before any.
int stopSignalExitStatus();

}  // namespace ostrand
