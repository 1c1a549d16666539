// The CPU side of `load` without the network: reads a workspace answer saved in ANSWER_FILE,
// then COUNT times checks it is JSON (as every service answer is), reads it into records and
// writes the state's lists from them, as a load does. Prints the median thread CPU time of
// each step in milliseconds. Unlike a round trip, CPU time hardly moves when the machine is
// busy.
//   load_cpu ANSWER_FILE COUNT
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "controller/records.h"
#include "controller/stored_connection.h"
#include "controller/workspace_state.h"

namespace {

double cpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: load_cpu ANSWER_FILE COUNT\n");
    return 2;
  }
  // The allocator as the program sets it up (src/app/main.cpp): freed memory up to 512 KiB is
  // kept for the next load.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024);
  std::ifstream file(argv[1], std::ios::binary);
  const std::string answer{std::istreambuf_iterator<char>(file), {}};
  const int count = std::stoi(argv[2]);
  const StoredConnection connection{.Token = "t", .AccountID = "a"};
  std::vector<double> check, decode, write;
  std::size_t written = 0;
  for (int i = 0; i < count; ++i) {
    const double began = cpuMillis();
    if (!isJson(answer)) {
      std::fprintf(stderr, "load_cpu: the answer is not JSON\n");
      return 1;
    }
    const double checked = cpuMillis();
    auto workspace = decodeRecordText<WorkspacePayload>(answer);
    const double decoded = cpuMillis();
    if (!workspace.has_value()) {
      std::fprintf(stderr, "load_cpu: the answer is not a workspace\n");
      return 1;
    }
    workspace->answerSize = answer.size();  // as the service client notes it
    written = readyState(connection, std::move(*workspace), {}, "").size();
    const double wrote = cpuMillis();
    check.push_back(checked - began);
    decode.push_back(decoded - checked);
    write.push_back(wrote - decoded);
  }
  std::printf("{\"check\":%.3f,\"decode\":%.3f,\"write\":%.3f,\"bytes\":%zu}\n", median(check),
              median(decode), median(write), written);
}
