// The ZIP reader tests' stage folders and archive helpers, shared by the tests that run
// everywhere and those that make their archives with Linux programs.
#pragma once

#include "core/zip/ZipReader.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "support/TempDir.h"
#include "core/ZipFixtures.h"

namespace drak::test::zipreader {

using zip::TZipReader;
using zip::ZipEntryInfo;

inline std::string ExtractToString(TZipReader& reader, std::int64_t index) {
  std::string out;
  reader.Extract(index, [&](const char* d, std::size_t n) { out.append(d, n); });
  return out;
}

}  // namespace drak::test::zipreader
