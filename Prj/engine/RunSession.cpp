/*
 * Starts the install and pre-install threads of a session and carries interruptions from the
 * install thread to the main thread. An interruption stores its phase last; the install thread
 * then polls until an answer arrives or the main thread is gone. The destructor joins both
 * threads, because the install thread works on the session by reference.
 */
#include "Prj/engine/RunSession.h"

#include "Prj/engine/InstallRun.h"

namespace ostrand {

platform::AuthorizationRef _authRef = nullptr;

void RunChannel::interrupt(Reason reason, InterruptionTexts texts) {
  texts_ = std::move(texts);
  // Cleared before the phase is published, or the wait could take an earlier question's answer for
  // this one.
  answer_.store(Answer::Pending, std::memory_order_relaxed);
  reason_.store(reason);
  phase_.store(RunPhase::Interrupted, std::memory_order_release);
}

Answer RunChannel::interruptAndWait(Reason reason, const std::function<bool()>& mainGone,
                                    InterruptionTexts texts, std::chrono::milliseconds poll) {
  interrupt(reason, std::move(texts));
  Answer answer = Answer::Pending;
  while ((answer = answer_.load(std::memory_order_acquire)) == Answer::Pending) {
    if (mainGone && mainGone()) return Answer::Second;
    std::this_thread::sleep_for(poll);
  }
  return answer;
}

RunSession::~RunSession() { join(); }

bool RunSession::startInstall(RunWindows& windows, SystemServices& services, ItemOperations& operations) {
  // A thread that has ended stays joinable until join(), so a finished run also refuses a second
  // start.
  if (installThread_.joinable()) return false;
  installThread_ = std::thread([this, &windows, &services, &operations, path = params._xmlPath] {
    InstallRun run(*this, windows, services, operations);
    run.run(path);
  });
  return true;
}

bool RunSession::startPreInstall(std::function<void()> body) {
  if (preInstallThread_.joinable()) return false;
  preInstallThread_ = std::thread(std::move(body));
  return true;
}

// A code of None leaves an earlier error or reason standing.
bool RunSession::noted(bool done, const OperationCodes& codes) {
  if (codes.error != RunError::None) channel_.noteError(codes.error);
  if (codes.reason != Reason::None) channel_.noteReason(codes.reason);
  if (codes.restart) flags_.askRestart();
  return done;
}

void RunSession::join() {
  if (preInstallThread_.joinable()) preInstallThread_.join();
  if (installThread_.joinable()) installThread_.join();
}

}  // namespace ostrand
