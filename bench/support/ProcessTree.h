#pragma once
// A process and all its descendants (QtWebEngine's renderer, GPU and zygote
// processes hang below the program that shows pages), read from /proc.

#include <vector>

namespace zov::bench {

// `root` first, then every descendant alive now.
std::vector<int> ProcessTree(int root);

// Resident figures of a tree, in KiB.
struct TreeMemory {
    long rssKb = 0;  // resident pages, shared ones counted in every process
    long pssKb = 0;  // shared pages split among the processes that map them
    int processes = 0;
};
TreeMemory MemoryOf(int root);

// CPU time the threads of the tree's live processes have used, in seconds
// (nanosecond resolution).
double CpuSecondsOf(int root);

// How often the main thread of process `pid` has gone to sleep waiting for
// something (its voluntary context switches): each count is one wake-up of
// its event loop. 0 when /proc cannot be read.
long MainThreadSleeps(int pid);

}  // namespace zov::bench
