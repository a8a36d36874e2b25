// Checks framework/crmath.h exhaustively: every float argument of each
// function's domain against the reference of reference.h (the nearest float
// to the true value), and sin4/cos4 against sin/cos bit for bit over the same
// arguments. Prints, per function, the arguments counted, the mismatches (the
// first ones as entries for crmath's exception tables) and the seconds taken.
// Exits 1 on any mismatch.
//
//   orvel9_crmath_check [--part I/N] [FUNCTION...]
//
// FUNCTION is sin, cos, exp, exp2 or pow (default: all), or one base of
// pow: pow-0.1, pow-40, pow-50, pow-10, pow-125. --part I/N checks
// only the I-th of N interleaved shares of the arguments (I from 0), for
// running the check as N processes (the Arm builds under qemu-user).
// ORVEL9_CHECK_THREADS sets the number of threads (8 unless set).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/crmath.h"
#include "tools/crmath/reference.h"

namespace {

namespace cr = kiv::crmath;
namespace ref = crmath_reference;
using cr::detail::bitsOf;
using cr::detail::floatOf;

// The float bit patterns first .. last, inclusive: for a range of one sign,
// the floats between two values.
struct BitRange {
  uint32_t first, last;
};

// All floats from lo to hi (same sign, or lo = -0 / hi = +0), as bit ranges.
std::vector<BitRange> floatsBetween(float lo, float hi) {
  std::vector<BitRange> r;
  if (lo < 0.0f || std::signbit(lo)) {
    r.push_back({hi < 0.0f ? bitsOf(hi) : 0x80000000u, bitsOf(lo)});
  }
  if (hi >= 0.0f && !std::signbit(hi)) r.push_back({lo > 0.0f ? bitsOf(lo) : 0u, bitsOf(hi)});
  return r;
}

struct Mismatch {
  uint32_t base;  // pow only
  uint32_t argument, got, want;
};

struct Job {
  std::string name;
  std::string key;  // the name, or for pow "pow-BASE"
  float base;       // pow only
  std::vector<BitRange> ranges;
  // Own and reference result of one argument.
  float (*own)(float, float);
  float (*reference)(float, float);
  // For sin and cos: the lanes version.
  void (*lanes)(const float*, float*);
};

struct Outcome {
  uint64_t count = 0;
  uint64_t mismatches = 0;
  uint64_t laneMismatches = 0;
  std::vector<Mismatch> first;
};

constexpr size_t kKeep = 200;

// One share of the work: chunk c belongs to part c % parts.
struct Part {
  size_t index = 0, parts = 1;
};

Outcome run(const Job& job, int threads, Part part) {
  // Work in chunks of 2^16 consecutive patterns, taken in turn by the threads.
  constexpr uint64_t kChunk = 1u << 16;
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (const BitRange& r : job.ranges) {
    for (uint64_t a = r.first; a <= r.last; a += kChunk) {
      if ((a / kChunk) % part.parts == part.index) {
        chunks.push_back({a, std::min<uint64_t>(a + kChunk - 1, r.last)});
      }
    }
  }
  std::atomic<size_t> next{0};
  std::mutex lock;
  Outcome total;
  auto worker = [&] {
    Outcome mine;
    for (size_t c; (c = next.fetch_add(1)) < chunks.size();) {
      const uint64_t first = chunks[c].first, last = chunks[c].second;
      float lanesIn[4], lanesOut[4], scalar[4];
      int filled = 0;
      for (uint64_t u = first; u <= last; ++u) {
        const float x = floatOf(static_cast<uint32_t>(u));
        const float got = job.own(job.base, x);
        const float want = job.reference(job.base, x);
        ++mine.count;
        if (bitsOf(got) != bitsOf(want)) {
          ++mine.mismatches;
          if (mine.first.size() < kKeep) {
            mine.first.push_back({bitsOf(job.base), bitsOf(x), bitsOf(got), bitsOf(want)});
          }
        }
        if (job.lanes) {
          lanesIn[filled] = x;
          scalar[filled] = got;
          if (++filled == 4 || u == last) {
            for (int i = filled; i < 4; ++i) lanesIn[i] = x, scalar[i] = got;
            job.lanes(lanesIn, lanesOut);
            for (int i = 0; i < 4; ++i)
              mine.laneMismatches += bitsOf(lanesOut[i]) != bitsOf(scalar[i]);
            filled = 0;
          }
        }
      }
    }
    std::lock_guard<std::mutex> g(lock);
    total.count += mine.count;
    total.mismatches += mine.mismatches;
    total.laneMismatches += mine.laneMismatches;
    for (const Mismatch& m : mine.first) {
      if (total.first.size() < kKeep) total.first.push_back(m);
    }
  };
  // One thread is this one: under qemu-user no thread may be started.
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return total;
}

std::vector<Job> allJobs() {
  std::vector<Job> jobs;
  const auto sinRanges = floatsBetween(0.0f, 6.2831855f);
  jobs.push_back({"sin", "sin", 0.0f, sinRanges, [](float, float x) { return cr::sin(x); },
                  [](float, float x) { return ref::sin(x); }, cr::sin4});
  jobs.push_back({"cos", "cos", 0.0f, sinRanges, [](float, float x) { return cr::cos(x); },
                  [](float, float x) { return ref::cos(x); }, cr::cos4});
  jobs.push_back({"exp", "exp", 0.0f, floatsBetween(-16384.0f, -0.0f),
                  [](float, float x) { return cr::exp(x); },
                  [](float, float x) { return ref::exp(x); }, nullptr});
  jobs.push_back({"exp2", "exp2", 0.0f, floatsBetween(-1.0f, 15.0f),
                  [](float, float x) { return cr::exp2(x); },
                  [](float, float x) { return ref::exp2(x); }, nullptr});
  // pow over the exponents each base is raised to: 0.1^(1 - z), 40^k, 50^k
  // for z, k in 0..1, 10^(dB / 20) for -12 .. +6 dB, and 125^c for the
  // logarithmic Time parameter's mapping, 20 ms * (2500 / 20)^c.
  const auto powOwn = [](float b, float y) { return cr::pow(b, y); };
  const auto powRef = [](float b, float y) { return ref::pow(b, y); };
  jobs.push_back({"pow", "pow-0.1", 0.1f, floatsBetween(0.0f, 1.0f), powOwn, powRef, nullptr});
  jobs.push_back({"pow", "pow-40", 40.0f, floatsBetween(0.0f, 1.0f), powOwn, powRef, nullptr});
  jobs.push_back({"pow", "pow-50", 50.0f, floatsBetween(0.0f, 1.0f), powOwn, powRef, nullptr});
  jobs.push_back({"pow", "pow-10", 10.0f, floatsBetween(-0.6f, 0.3f), powOwn, powRef, nullptr});
  jobs.push_back({"pow", "pow-125", 125.0f, floatsBetween(0.0f, 1.0f), powOwn, powRef, nullptr});
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  const char* t = std::getenv("ORVEL9_CHECK_THREADS");
  const int threads = t && std::atoi(t) > 0 ? std::atoi(t) : 8;
  Part part;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--part") == 0 && i + 1 < argc) {
      unsigned long index = 0, parts = 0;
      if (std::sscanf(argv[++i], "%lu/%lu", &index, &parts) != 2 || parts == 0 || index >= parts) {
        std::fprintf(stderr, "--part wants I/N with 0 <= I < N\n");
        return 2;
      }
      part.index = index, part.parts = parts;
    } else {
      names.push_back(argv[i]);
    }
  }
  bool failed = false;
  const auto start = std::chrono::steady_clock::now();
  for (const Job& job : allJobs()) {
    bool wanted = names.empty();
    for (const std::string& n : names) wanted = wanted || job.name == n || job.key == n;
    if (!wanted) continue;
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome o = run(job, threads, part);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string label = job.name;
    if (job.name == "pow") label += "(" + std::to_string(job.base).substr(0, 5) + ", y)";
    std::printf("%-14s %11llu arguments  %6llu mismatches", label.c_str(),
                static_cast<unsigned long long>(o.count),
                static_cast<unsigned long long>(o.mismatches));
    if (job.lanes) {
      std::printf("  %llu lane differences", static_cast<unsigned long long>(o.laneMismatches));
    }
    std::printf("  %7.1f s\n", seconds);
    for (const Mismatch& m : o.first) {
      if (job.name == "pow") {
        std::printf("    {0x%08xu, 0x%08xu, 0x%08xu},  // got 0x%08x\n", m.base, m.argument, m.want,
                    m.got);
      } else {
        std::printf("    {0x%08xu, 0x%08xu},  // got 0x%08x\n", m.argument, m.want, m.got);
      }
    }
    std::fflush(stdout);
    failed = failed || o.mismatches != 0 || o.laneMismatches != 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s, %d threads, %.1f s in all\n", failed ? "FAILED" : "all correctly rounded",
              threads, seconds);
  return failed ? 1 : 0;
}
