# Writes the build's id into OUT, a C++ source file, and touches OUT only when the id
# changed, so that a build after a new commit compiles that one file and links again,
# and a build with nothing new does neither. Run at every build:
#   cmake -DSOURCE_DIR=<source tree> -DOUT=<file> [-DBUILD_ID=<id>] -P build_id.cmake
# The id is BUILD_ID when given (a package's build number, say); else the source tree's
# commit as `git describe --always --dirty` names it, when the source tree is a git
# checkout of its own and git is there; else nothing, and the programs give their
# version alone. No git, or no checkout (a tarball), is no error.
set(id "${BUILD_ID}")
if(id STREQUAL "")
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A tarball unpacked inside another checkout must not take that checkout's commit.
  if(top_rc EQUAL 0)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${SOURCE_DIR}" REALPATH)
  endif()
  if(top_rc EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                    OUTPUT_VARIABLE id RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(id "")
    endif()
  endif()
endif()
# Only what a version string holds: it goes into a C++ string literal.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" id "${id}")

set(content "// Written at every build by cmake/build_id.cmake: the build's id (\"\" when unknown).
#include \"qir_version.h\"

const char* qir::build_id() { return \"${id}\"; }
")
set(before "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" before)
endif()
if(NOT before STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
