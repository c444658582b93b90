// A program for the Wine runner's own tests: it ends in the way its arguments ask, and counts
// its runs in a file.
//   wine_run_probe MODE RUN_COUNT_FILE [ANNOUNCE_FIFO]
//   MODE: passed-then-crash  GoogleTest's "passed" summary, then status 139 on the first run only
//         passed-and-crash   the same on every run
//         failed-and-crash   a failure summary, then status 139
//         exit-3             status 3
//         wait               writes a line to ANNOUNCE_FIFO, then runs until killed
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The runs before this one, counted as bytes in the file.
long CountRun(const char* path) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return -1;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  DWORD written = 0;
  WriteFile(file, "r", 1, &written, nullptr);
  CloseHandle(file);
  return static_cast<long>(size.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4)
    return 2;
  const char* mode = argv[1];
  const long earlierRuns = CountRun(argv[2]);
  if (earlierRuns < 0)
    return 2;
  std::printf("probe run %ld\n", earlierRuns + 1);
  std::fprintf(stderr, "probe stderr %ld\n", earlierRuns + 1);
  std::fflush(nullptr);
  if (std::strcmp(mode, "wait") == 0) {
    if (argc != 4)
      return 2;
    HANDLE announce = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    if (announce == INVALID_HANDLE_VALUE || !WriteFile(announce, "running\n", 8, &written, nullptr))
      return 2;
    CloseHandle(announce);
    Sleep(INFINITE);
  } else if (std::strcmp(mode, "exit-3") == 0) {
    return 3;
  } else if (std::strcmp(mode, "failed-and-crash") == 0) {
    std::printf("[  FAILED  ] 1 test, listed below:\n");
    std::fflush(nullptr);
    ExitProcess(139);
  } else {
    std::printf("[  PASSED  ] 1 test.\n");
    std::fflush(nullptr);
    if (std::strcmp(mode, "passed-and-crash") == 0 || earlierRuns == 0)
      ExitProcess(139);  // what the shell sees when Wine dies of SIGSEGV
  }
  return 0;
}
