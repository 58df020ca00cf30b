#!/usr/bin/env -S --default-signal=INT,TERM bash
# Builds the target libraries of the 32-bit Windows cross-build into a staging
# prefix and prints its path: SQLite and mbed TLS from Debian's source packages,
# googletest from /usr/src/googletest, and Debian's nlohmann JSON and date
# headers. The prefix is cached; a second run with the same inputs does nothing.
# Usage: scripts/build-cross-deps.sh   (cache folder: $WYST_CROSS_CACHE, default .cross-cache)
#   WYST_LOCK_FD  a descriptor on the cache's lock that the caller holds
#                 (test-windows.sh); else the script takes the lock itself
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
wyst_cross_cache
cache=$WYST_CROSS_CACHE
toolchain="$repo/cmake/i686-w64-mingw32.cmake"
jobs="${WYST_JOBS:-$(nproc)}"
triple=i686-w64-mingw32
cflags="-O2 -msse2 -mfpmath=sse"
log="$cache/build.log"
# A stop or failure in the recipe names its step (step, below).
in_recipe=0
finish() {
  if ((in_recipe && wyst_status != 0)) && [ -z "$wyst_stopped" ]; then
    echo "error: building the Windows target libraries failed (status $wyst_status) while: $wyst_doing" >&2
    wyst_show_log "$log"
  fi
}
wyst_stoppable finish

# Runs that share the cache take turns (one building the prefix while another
# removes it fails both); a caller that holds the lock passes its descriptor.
mkdir -p "$cache"
if [[ "${WYST_LOCK_FD:-}" =~ ^[0-9]+$ ]] && [ "/dev/fd/$WYST_LOCK_FD" -ef "$cache/.lock" ]; then
  lock_fd=$WYST_LOCK_FD
else
  exec {lock_fd}>"$cache/.lock"
fi
wyst_lock_cache "$lock_fd"

# Everything the prefix depends on: this script's recipe (from the line "# The
# recipe." on: what comes before it, the lock and the messages, leaves the
# prefix as it is), the toolchain file, the compiler and the Debian versions
# of the sources and headers.
key=$( {
  sed -n '/^# The recipe\.$/,$p' "$0"
  cat "$toolchain"
  $triple-gcc-posix --version | head -1
  dpkg-query -W libsqlite3-dev libmbedtls-dev googletest nlohmann-json3-dev libhowardhinnant-date-dev
} | sha256sum | cut -c1-16)
# One fixed path, so that configured build folders stay valid across rebuilds.
prefix="$cache/i686"
if [ "$(cat "$prefix/.complete" 2>/dev/null)" = "$key" ]; then
  echo "$prefix"
  exit 0
fi

# The recipe.
rm -rf "$prefix" "$cache/work"
mkdir -p "$prefix/include" "$prefix/lib" "$cache/work"
work="$cache/work"
echo "building the Windows target libraries into $prefix (log: $log)" >&2
# step <what>: the step the build is in, on the script's error output and in
# the log.
step() {
  wyst_doing="$1 (log: $log)"
  echo "  $1" >&"$wyst_err"
  echo "--- $1"
}
# The recipe, its output in the log. Its commands run in the foreground, as
# steps, but for SQLite's compile, a job of its own.
recipe() {
  cd "$work"
  step "fetching the sources of SQLite and mbed TLS"
  apt-get source -qq sqlite3 mbedtls

  # SQLite: the amalgamation made from Debian's tree, with Debian's options.
  sqlite_src=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
  sqlite_defs=$(grep -o -- '-DSQLITE_[A-Za-z0-9_=]*' "$sqlite_src/debian/rules" | sort -u | tr '\n' ' ')
  step "building SQLite's amalgamation"
  mkdir -p sqlite-host && cd sqlite-host
  "../$sqlite_src/configure" --disable-tcl >/dev/null
  make -j"$jobs" sqlite3.c >/dev/null
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
  # The amalgamation is one long compile: it runs while the others build.
  compile_sqlite() {
    # shellcheck disable=SC2086
    $triple-gcc-posix $cflags $sqlite_defs -c sqlite3.c -o sqlite3.o && $triple-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  }
  wyst_group_job compile_sqlite
  cd "$work"

  step "building mbed TLS (SQLite's compile beside it)"
  # mbed TLS: static libraries through its own CMake.
  mbedtls_src=$(find . -maxdepth 1 -type d -name 'mbedtls-*' | head -1)
  cmake -S "$mbedtls_src" -B mbedtls-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF -DMBEDTLS_FATAL_WARNINGS=OFF \
    -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON
  cmake --build mbedtls-build -j"$jobs"
  cmake --install mbedtls-build

  # googletest: its failure printer calls OutputDebugStringA, which crashes
  # under the emulation the tests run in; call it only for a debugger.
  step "building googletest"
  cp -r /usr/src/googletest gtest-src
  sed -i 's/^\(\s*\)::OutputDebugStringA(/\1if (::IsDebuggerPresent()) ::OutputDebugStringA(/' \
    gtest-src/googletest/src/gtest.cc
  grep -q 'IsDebuggerPresent()) ::OutputDebugStringA(result' gtest-src/googletest/src/gtest.cc
  cmake -S gtest-src -B gtest-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF
  cmake --build gtest-build -j"$jobs"
  cmake --install gtest-build
  step "waiting for SQLite's compile"
  wyst_await "$wyst_job" 3600 "SQLite's compile"

  # Header-only libraries: Debian's headers. nlohmann's CMake package uses
  # relative paths; date's checks for 64-bit pointers, so it gets a small
  # package of its own with the definitions Debian's target carries.
  step "copying the header-only libraries"
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  cp -r /usr/include/date "$prefix/include/"
  mkdir -p "$prefix/lib/cmake/date"
  cat >"$prefix/lib/cmake/date/dateConfig.cmake" <<'EOF'
if(NOT TARGET date::date)
  get_filename_component(_date_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(date::date INTERFACE IMPORTED)
  set_target_properties(date::date PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_date_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "ONLY_C_LOCALE=1;HAS_STRING_VIEW=1")
  unset(_date_prefix)
endif()
EOF
}
in_recipe=1
recipe </dev/null >"$log" 2>&1
in_recipe=0
rm -rf "$work"
echo "$key" >"$prefix/.complete"
echo "$prefix"
