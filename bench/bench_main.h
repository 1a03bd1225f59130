// The benchmarks' main: one game object owns the state for the whole run,
// as in the program.
#pragma once

#include <benchmark/benchmark.h>

#include "game/game.h"

#define DZ_BENCHMARK_MAIN()                                             \
  int main(int argc, char** argv) {                                     \
    dz::Game game;                                                      \
    benchmark::Initialize(&argc, argv);                                 \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;   \
    benchmark::RunSpecifiedBenchmarks();                                \
    benchmark::Shutdown();                                              \
    return 0;                                                           \
  }
