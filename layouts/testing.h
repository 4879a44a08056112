// Test support of the store layouts: a store file made with its records, and records
// read back, each through a file of its own. Header-only, for tests and benchmarks;
// the programs do not use it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "layouts/layout.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::layouts::testing {

// Creates the store file of `layout` under `paths` (emptied when it exists, its folder
// made when missing), with `records` in it.
inline void make_store_file(const platform::Paths& paths, const Layout& layout,
                            const std::vector<std::string>& records = {}) {
  const std::filesystem::path file = paths.host(layout.path).value();
  std::filesystem::create_directories(file.parent_path());
  records::IndexedFile f(file, layout.attributes);
  f.open(records::OpenMode::kOutput);
  for (const auto& r : records) f.write(r);
  f.close();
}

// Creates the store file of `layout` with the `count` records `make(i)` (i from 0),
// written one by one; the status of the first write that is not done ("00" when all
// are), for a benchmark's generated store.
template <typename Make>
records::Status fill_store_file(const platform::Paths& paths, const Layout& layout, long count, Make make) {
  make_store_file(paths, layout);
  records::IndexedFile f(paths.host(layout.path).value(), layout.attributes);
  records::Status st = f.open(records::OpenMode::kExtend);
  for (long i = 0; i < count && st.str()[0] == '0'; ++i) st = f.write(make(i));
  const records::Status closed = f.close();
  return st.str()[0] == '0' ? closed : st;
}

// The record of `layout` whose prime key begins `key` (padded with blanks to the key
// length); empty when there is none.
inline std::string read_record(const platform::Paths& paths, const Layout& layout, std::string key) {
  records::IndexedFile f(paths.host(layout.path).value(), layout.attributes);
  if (!f.open(records::OpenMode::kInput).ok()) return {};
  std::string area = layout.initial;
  layout.prime_key().put(area, key);
  const bool found = f.read(area).ok();
  f.close();
  return found ? area : std::string();
}

// Every record of `layout`, in prime-key order.
inline std::vector<std::string> all_records(const platform::Paths& paths, const Layout& layout) {
  records::IndexedFile f(paths.host(layout.path).value(), layout.attributes);
  std::vector<std::string> out;
  if (!f.open(records::OpenMode::kInput).ok()) return out;
  std::string area(layout.attributes.record_length, '\0');
  if (f.start(area).ok())
    while (f.read_next(area).ok()) out.push_back(area);
  f.close();
  return out;
}

}  // namespace qir::layouts::testing
