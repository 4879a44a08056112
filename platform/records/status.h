// File status: the two characters that every record-file operation reports.
#pragma once

#include <string_view>

namespace qir::records {

class Status {
 public:
  constexpr Status() : code_{'0', '0'} {}
  constexpr Status(const char (&code)[3]) : code_{code[0], code[1]} {}  // NOLINT: Status s = "23";

  constexpr std::string_view str() const { return {code_, 2}; }
  constexpr bool ok() const { return code_[0] == '0' && code_[1] == '0'; }
  constexpr bool operator==(const Status& o) const { return code_[0] == o.code_[0] && code_[1] == o.code_[1]; }
  constexpr bool operator==(std::string_view s) const { return str() == s; }

 private:
  char code_[2];
};

// The values the programs act on, and the rest of the usual ones of indexed files.
inline constexpr Status kOk = "00";
inline constexpr Status kDuplicateAllowed = "02";  // done; the record has a duplicate alternate key
inline constexpr Status kEnd = "10";               // read next: no further record
inline constexpr Status kSequenceError = "21";     // rewrite/erase of a key other than the one read (sequential)
inline constexpr Status kDuplicateKey = "22";      // write/rewrite: prime key or unique alternate key taken
inline constexpr Status kNotFound = "23";          // no record with that key; start: none not less
// Permanent error: the operating system refused; also every operation of an open file
// (close included) after a group of its changes could not be committed (a full disk):
// those changes are lost, and the program learns it at its next operation.
inline constexpr Status kIoError = "30";
inline constexpr Status kFileMissing = "35";
inline constexpr Status kNoPermission = "37";
inline constexpr Status kAttributes = "39";        // the file exists with other attributes
inline constexpr Status kAlreadyOpen = "41";
inline constexpr Status kNotOpen = "42";           // close of a file that is not open
inline constexpr Status kNoPosition = "46";        // read next without a valid position
inline constexpr Status kNotOpenInput = "47";      // read/start on a file not open for input or update
inline constexpr Status kNotOpenOutput = "48";     // write on a file not open for output, extend or update
inline constexpr Status kNotOpenUpdate = "49";     // rewrite/erase on a file not open for update
inline constexpr Status kLocked = "99";            // the record is held by another open file

// What `st` means, in words for people ("no record with that key"); the tools print
// it after the code.
constexpr std::string_view meaning(Status st) {
  constexpr struct {
    Status status;
    std::string_view words;
  } kMeanings[] = {
      {kOk, "done"},
      {kDuplicateAllowed, "done; another record has the same alternate key"},
      {kEnd, "no further record"},
      {kSequenceError, "not the key last read"},
      {kDuplicateKey, "a record with that key exists already"},
      {kNotFound, "no record with that key"},
      {kIoError, "the system refused, or changes could not be committed (a full disk?)"},
      {kFileMissing, "no such file"},
      {kNoPermission, "no permission"},
      {kAttributes, "the file has other attributes or another record format"},
      {kAlreadyOpen, "the file is open already"},
      {kNotOpen, "the file is not open"},
      {kNoPosition, "no record read before: nothing to read next"},
      {kNotOpenInput, "the file is not open for reading"},
      {kNotOpenOutput, "the file is not open for writing"},
      {kNotOpenUpdate, "the file is not open for update"},
      {kLocked, "the record is held by another program"},
  };
  for (const auto& m : kMeanings)
    if (m.status == st) return m.words;
  return "an error of the record files";
}

}  // namespace qir::records
