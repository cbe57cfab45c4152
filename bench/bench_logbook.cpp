// The logbook's cost per stop: what a stop adds to write its reading's line
// (the lines before it counted in its output file, the line formatted,
// appended and synced), as the reading core does it after the output file
// is on the disk. Printed for a ct_graph stop (a new file) and a ct_text
// stop (an appended Output_1.txt), each over a logbook of a few or of many
// lines. The goal: under 5 ms a stop.
//
//   ct_bench_logbook [--folder=DIR] [--stops=N]
//
// DIR (default: the current folder) holds the scratch files, removed after.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Logbook.h"
#include "LocalTime.h"
#include "FileSystem.h"
#include "OutputFile.h"

namespace {

ct::LogbookEntry Entry(const std::string& file, uint64_t first) {
  ct::LogbookEntry e;
  e.file = file;
  e.firstLine = first;
  e.lines = 3600;
  e.instrument = 1;
  e.product = "VORN: QTX Counter Timer";
  e.program = "ct_text";
  e.start = ct::LocalIsoTime(std::time(nullptr));
  e.stop = e.start;
  e.ticks = 18000000;
  e.width = 1;
  e.unit = "s";
  e.ticksPerChannel = 5000;
  e.highVoltage = 500;
  e.discriminator = 1740;
  e.triggerMode = "0";
  e.end = ct::kEndStop;
  e.version = ct::LogbookVersion();
  return e;
}

struct Figures {
  double median, worst;
};

// `stops` stops, each: the lines of `output` before its offset (counted
// afresh for each stop when `fresh`, as at a program's first stop into the
// file; else carried on by the mark, as at its later ones), then the line
// appended and synced; milliseconds.
Figures Measure(const std::string& logbook, const std::string& output, int stops, bool fresh) {
  ct::LogbookWriter writer(logbook);
  ct::LineMark mark;
  std::vector<double> ms;
  const uint64_t offset = ct::ExistingFileSize(output);
  for (int k = 0; k < stops; ++k) {
    const auto start = std::chrono::steady_clock::now();
    if (fresh) mark = ct::LineMark();
    const uint64_t first = mark.LinesBefore(output, offset) + 1;
    mark.Note(output, offset, first - 1);
    if (!writer.Append(Entry(ct::FileNameOf(output), first))) {
      std::fprintf(stderr, "ct_bench_logbook: the append failed\n");
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

void Fill(const std::string& path, uint64_t lines, const std::string& line) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (uint64_t k = 0; k < lines; ++k) std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = ".";
  int stops = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--folder=", 9) == 0) {
      folder = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--stops=", 8) == 0) {
      stops = std::max(1, std::atoi(argv[i] + 8));
    } else {
      std::fprintf(stderr, "usage: ct_bench_logbook [--folder=DIR] [--stops=N]\n");
      return 2;
    }
  }
  const std::string logbook = folder + "/" + ct::kLogbookFileName;
  const std::string graphFile = folder + "/Output_1 Sat Dec 19 15_00_00 2026.txt";
  const std::string textFile = folder + "/Output_1.txt";
  Fill(graphFile, 0, "");
  // A term's appended readings: 100 readings of an hour of 1 s channels.
  Fill(textFile, 360000, "1234\r\n");
  std::printf("logbook cost per stop, %d stops each (median / worst, ms):\n", stops);
  for (const uint64_t earlier : {uint64_t{0}, uint64_t{10000}}) {
    std::remove(logbook.c_str());
    if (earlier > 0) {
      std::string text = ct::LogbookHeaderLine();
      for (uint64_t k = 0; k < earlier; ++k) text += ct::FormatLogbookLine(Entry("Output_1.txt", 1 + 3600 * k));
      std::FILE* f = std::fopen(logbook.c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    const Figures graph = Measure(logbook, graphFile, stops, true);
    const Figures first = Measure(logbook, textFile, stops, true);
    const Figures later = Measure(logbook, textFile, stops, false);
    std::printf("  logbook of %5llu lines: ct_graph stop (new file) %.3f / %.3f; ct_text stop after 360,000 "
                "lines: the program's first %.3f / %.3f, its later ones %.3f / %.3f\n",
                static_cast<unsigned long long>(earlier), graph.median, graph.worst, first.median, first.worst,
                later.median, later.worst);
  }
  std::remove(logbook.c_str());
  std::remove(graphFile.c_str());
  std::remove(textFile.c_str());
  return 0;
}
