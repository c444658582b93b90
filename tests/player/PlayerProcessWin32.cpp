/*
 * Runs the player as a child process inside a job and collects its standard output through a pipe.
 * A thread started by the constructor empties the pipe all the time, so the player does not stall
 * on a full one while a test is busy elsewhere. The mutex guards the collected text and the end
 * flag, and the condition variable wakes waiters when either changes. A null process handle means
 * that there is no process left to wait for or to end.
 */
#include "PlayerProcessWin32.h"

#include <chrono>

namespace player::testing {

namespace {

// The limit of a single wait: Wait can use it twice, for the exit and then for the end of the
// output.
constexpr auto kPatience = std::chrono::seconds(60);

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: one before a quote becomes 1 * 2 + 1 = 3,
    // while one before a letter stays one.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // These stand before the closing quote and are doubled, or the last would escape it.
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

std::string ProgramBesideThisOne(const std::string& name) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  const std::size_t slash = path.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

PlayerProcess::PlayerProcess(const std::vector<std::string>& args, Console console,
                             const std::string& programName) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE write = nullptr;
  if (!CreatePipe(&out_, &write, &inheritable, 0))
    return;
  // The child inherits every inheritable handle, so the reading end is taken out and stays with
  // this process alone.
  SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
  const std::string program = ProgramBesideThisOne(programName);
  // The program is repeated as the first word because the child takes its argv[0] from the command
  // line.
  std::string commandLine = Quoted(program);
  for (const std::string& arg : args)
    commandLine += " " + Quoted(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // Windows ends no child with its parent: the job does, when its last handle (this process's)
  // is closed, however this process ends. The player joins it before it runs.
  job_ = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  const bool jobReady =
      job_ != nullptr &&
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  const DWORD flags = CREATE_SUSPENDED | (console == Console::kOwn ? CREATE_NEW_CONSOLE : 0);
  if (jobReady && CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                 nullptr, nullptr, &startup, &info)) {
    if (AssignProcessToJobObject(job_, info.hProcess) && ResumeThread(info.hThread) != DWORD(-1)) {
      process_ = info.hProcess;
      processId_ = info.dwProcessId;
    } else {
      TerminateProcess(info.hProcess, 1);
      CloseHandle(info.hProcess);
    }
    CloseHandle(info.hThread);
  }
  // The child holds its own copy: the output ends when the child's does.
  CloseHandle(write);
  // Started even if no player was: with the writing end closed the read fails at once, and waiters
  // see the end instead of sitting out their limit.
  reader_ = std::thread([this] { Drain(); });
}

PlayerProcess::~PlayerProcess() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
  // Joined before the pipe is closed, since the thread reads from that handle.
  if (reader_.joinable())
    reader_.join();
  if (out_ != nullptr)
    CloseHandle(out_);
  if (job_ != nullptr)
    CloseHandle(job_);
}

void PlayerProcess::Drain() {
  char buffer[4096];
  DWORD n = 0;
  // Reads without the lock, so Output and the waiters are not held up while the player is silent.
  while (ReadFile(out_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    output_.append(buffer, n);
    changed_.notify_all();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool PlayerProcess::WaitForOutput(const std::string& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, kPatience,
                    [&] { return ended_ || output_.find(text) != std::string::npos; });
  // Looked up again because the wait also ends with the output or the time limit.
  return output_.find(text) != std::string::npos;
}

int PlayerProcess::Wait() {
  if (process_ == nullptr)
    return -1;
  // After a timeout the handle is kept, so the destructor still ends the player.
  if (WaitForSingleObject(process_,
                          static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())) !=
      WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  // An output still open once the player has gone is held by another process: the test would
  // read a report that may not be whole.
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, kPatience, [&] { return ended_; }))
    return -1;
  return static_cast<int>(code);
}

void PlayerProcess::Kill() {
  if (process_ == nullptr)
    return;
  TerminateProcess(process_, 1);
  // TerminateProcess only asks for the end; this waits until the process has gone.
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  process_ = nullptr;
}

std::string PlayerProcess::Output() {
  // The copy is made under the lock, as the thread may be appending.
  const std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

}  // namespace player::testing
