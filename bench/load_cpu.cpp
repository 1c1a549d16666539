// The CPU side of `load` without the network: reads a workspace answer saved in ANSWER_FILE,
// then COUNT times parses it, decodes it into records and writes the records back as JSON
// the way the state is written. Prints the median thread CPU time of each step in
// milliseconds. Unlike a round trip, CPU time hardly moves when the machine is busy.
//   load_cpu ANSWER_FILE COUNT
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
  std::ifstream file(argv[1], std::ios::binary);
  const std::string answer{std::istreambuf_iterator<char>(file), {}};
  const int count = std::stoi(argv[2]);
  std::vector<double> parse, decode, write;
  std::size_t written = 0;
  for (int i = 0; i < count; ++i) {
    const double began = cpuMillis();
    auto json = readJson(answer);
    const double parsed = cpuMillis();
    if (!json.has_value()) {
      std::fprintf(stderr, "load_cpu: the answer is not JSON\n");
      return 1;
    }
    auto workspace = decodeRecord<WorkspacePayload>(*json);
    const double decoded = cpuMillis();
    if (!workspace.has_value()) {
      std::fprintf(stderr, "load_cpu: the answer is not a workspace\n");
      return 1;
    }
    JsonMap state{{"timer", encodeRecord(workspace->timer)},
                  {"projects", encodeRecord(workspace->projects)},
                  {"activities", encodeRecord(workspace->activities)},
                  {"today", encodeRecord(workspace->today)},
                  {"user", encodeRecord(workspace->user)},
                  {"recent", encodeRecord(workspace->recent)}};
    Json body = Json::object();
    body["data"] = toJson(std::move(state));
    written = writeJsonLine(body).size();
    const double wrote = cpuMillis();
    parse.push_back(parsed - began);
    decode.push_back(decoded - parsed);
    write.push_back(wrote - decoded);
  }
  std::printf("{\"parse\":%.3f,\"decode\":%.3f,\"write\":%.3f,\"bytes\":%zu}\n", median(parse),
              median(decode), median(write), written);
}
