# Shared by test.sh, play.sh and the tool scripts: source it from the
# checkout's top folder.

ENGINE_TOP=$(pwd)
export CCACHE_BASEDIR="$ENGINE_TOP"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
# Test programs use precompiled headers; these let ccache cache them.
export CCACHE_SLOPPINESS=pch_defines,time_macros

engine_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "Installing packages needs root: $*" >&2; return 1; fi
}

# Installs the listed Debian packages that are missing; a warm machine runs
# only the dpkg checks.
engine_install_deps() {
  local missing=() pkg
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg// /}
    [ -n "$pkg" ] || continue
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done < "$ENGINE_TOP/scripts/packages.txt"
  for pkg in "$@"; do dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    engine_as_root apt-get update -q
    engine_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# engine_configure <flavour>: build/<flavour> configured, when it is not yet.
engine_configure() {
  local flavour=$1
  local dir="$ENGINE_TOP/build/$flavour" cc=gcc-12 cxx=g++-12
  if [ "$flavour" = fuzz ]; then cc=clang; cxx=clang++; fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ENGINE_TOP" -B "$dir" -G Ninja -DENGINE_FLAVOUR="$flavour" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  fi
}

# engine_build <flavour> [targets...]
engine_build() {
  local flavour=$1; shift
  engine_configure "$flavour"
  cmake --build "$ENGINE_TOP/build/$flavour" "$@"
}

# Proves the fuzz flavour (clang) still compiles, warning-free, without
# building it: its two precompiled headers are built and clang's front end
# runs over every unit (scripts/check_compiles.py). A full build of the
# flavour costs several times as much.
engine_check_fuzz_flavour() {
  engine_build fuzz --target engine_std_pch engine_test_pch >/dev/null
  python3 "$ENGINE_TOP/scripts/check_compiles.py" "$ENGINE_TOP/build/fuzz"
}
