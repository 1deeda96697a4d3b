#!/usr/bin/env bash
# The build type when none is given, as a user configures a fresh tree:
# RelWithDebInfo, in the cache where cmake -L and the IDEs read it, with its
# optimised flags on the targets; one that is given is kept.
#   default_build_type.sh SOURCE_DIR
set -u
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# case NAME EXPECTED-TYPE EXPECTED-FLAGS CMAKE-ARGS...
case_() {
  local name=$1 type=$2 flags=$3; shift 3
  local dir=$scratch/$name
  cmake -S "$source" -B "$dir" -DBUILD_TESTING=OFF "$@" >"$scratch/$name.log" 2>&1 ||
    { fail "$name: configuring failed: $(tail -n 5 "$scratch/$name.log")"; return; }
  local cached
  cached=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$dir/CMakeCache.txt")
  [ "$cached" = "$type" ] || fail "$name: CMAKE_BUILD_TYPE in the cache is '$cached', not '$type'"
  # The picture library's compile flags: what the build type gives it.
  local made
  made=$(sed -n 's/^CXX_FLAGS = //p' "$dir/picture/CMakeFiles/picture.dir/flags.make")
  case " $made " in
    *" $flags "*) echo "ok: $name: $type, $flags" ;;
    *) fail "$name: the flags are '$made', without '$flags'" ;;
  esac
}

case_ none RelWithDebInfo "-O2 -g -DNDEBUG"
case_ empty RelWithDebInfo "-O2 -g -DNDEBUG" -DCMAKE_BUILD_TYPE=
case_ debug Debug "-g" -DCMAKE_BUILD_TYPE=Debug
case_ release Release "-O3 -DNDEBUG" -DCMAKE_BUILD_TYPE=Release
exit $((failures > 0))
