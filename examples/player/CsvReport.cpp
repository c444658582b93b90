/*
 * Turns frame samples and per-second host figures into one CSV text and writes it to a file. The
 * header and both row formats must agree on the same sixteen columns, so a change to one needs the
 * same change in the other two. Write replaces an existing file.
 */
#include "examples/player/CsvReport.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace player {

const char* CsvReport::Header() {
  return "record,repetition,frame,start_s,frame_work_ms,handlers_ms,render_frame_ms,"
         "hand_over_ms,budget_ms,late,host,second,new_images,repeats,latency_p50_ms,"
         "latency_p95_ms\n";
}

std::string CsvReport::Format(const std::vector<FrameSample>& frames, double budgetMs,
                              const std::vector<HostSecond>& seconds) {
  std::string text = Header();
  text.reserve(text.size() + frames.size() * 72 + seconds.size() * 64);
  char row[192];
  for (const FrameSample& f : frames) {
    std::snprintf(row, sizeof row, "frame,%d,%" PRIu64 ",%.6f,%.4f,%.4f,%.4f,%.4f,%.4f,%d,,,,,,\n",
                  f.repetition, f.index, f.startSeconds, f.workMs, f.handlersMs, f.renderFrameMs,
                  f.handOverMs, budgetMs, f.late ? 1 : 0);
    text += row;
  }
  for (const HostSecond& s : seconds) {
    // The nine commas after the repetition pass over the eight frame-only columns, which puts
    // s.host in the eleventh, "host".
    std::snprintf(row, sizeof row, "host,%d,,,,,,,,,%d,%d,%" PRIu64 ",%" PRIu64 ",%.3f,%.3f\n",
                  s.repetition, s.host, s.second, s.newImages, s.repeats, s.latencyMs.p50,
                  s.latencyMs.p95);
    text += row;
  }
  return text;
}

bool CsvReport::Write(const std::string& path, const std::vector<FrameSample>& frames,
                      double budgetMs, const std::vector<HostSecond>& seconds, std::string& error) {
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  file << Format(frames, budgetMs, seconds);
  // Closing flushes the buffered text, so the check below also catches an error that appears only
  // then, besides a failed open or write.
  file.close();
  if (!file) {
    error = "cannot write the CSV " + path;
    return false;
  }
  return true;
}

}  // namespace player
