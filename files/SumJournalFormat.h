#pragma once
// The files of a sum of trigger periods: the sum file itself,
// "Output/Sum_<n> <stamp>.txt", one "%llu\r\n" line per channel as the
// output files have them, and its journal.
//
// A sum changes in every channel at each sweep, so its journal is no list
// of lines to append to: it is a snapshot of the whole sum (sweeps, and per
// channel its count and the sweeps that reached it), written in turn into
// two files, ".sumjournal-<n>-<pid>-<k>-a" and "-b", each rewritten in place and
// synced. A crash in the middle of one write leaves the other whole; each
// snapshot carries a sequence number and a check of its bytes, so that the
// recovery takes the newest whole one. A snapshot written just before the
// sum file is sealed with that file's name ("written <path>", "ended <stop>
// <end>"), so that a crash after the file cannot bring the sum back twice.
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

// "<data>/Output/Sum_1 <stamp>.txt" for slot 0, "Sum_2 ..." for slot 1.
std::string SumOutputPath(int slot, const std::string& stamp);
// "Sum_1" / "Sum_2": how every sum file of an instrument begins, recovered ones too.
std::string SumFileStem(int slot);
// The sum file's bytes: one line per channel.
std::string SumFileText(const std::vector<uint64_t>& counts);

// ".sumjournal-<n>-<pid>-<k>-a" (half 0) or "-b" (half 1): the k-th sum
// journal of instrument `slot` that process `pid` made.
std::string SumJournalFileName(int slot, long pid, uint32_t k, int half);
// Reads such a name back (`pair` is what both halves' names share); false
// for any other name.
bool ParseSumJournalName(const std::string& name, int& slot, std::string& pair, int& half);

struct SumSnapshot {
  std::string program;
  long pid = 0;
  int slot = 0;            // 0 or 1
  std::string settings;    // JournalSettingsText of the reading's start
  std::string product;
  std::string start;       // local ISO 8601
  uint64_t sequence = 0;   // the newest whole snapshot is the one to trust
  uint32_t sweeps = 0;
  std::vector<uint64_t> counts;
  std::vector<uint32_t> reached;
  // The seal: the sum file about to be written, and when and how its reading ended.
  std::string written;
  std::string stop;
  std::string end;
};

std::string FormatSumSnapshot(const SumSnapshot& snapshot);
// False, and `out` unspecified, unless `bytes` are one whole snapshot whose
// check matches: a snapshot cut off or damaged is never half trusted.
bool ParseSumSnapshot(const std::string& bytes, SumSnapshot& out);

}  // namespace ct
