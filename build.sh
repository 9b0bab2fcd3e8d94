#!/usr/bin/env bash
# Installs whatever is missing on Debian 12, builds, then starts orv ("run")
# or runs every test ("test"): the suite, then the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then the
# audio output and recording tests under ThreadSanitizer (build-tsan/). Any sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libasound2-dev
          libasound2-plugins alsa-utils libgtest-dev libgmock-dev libbenchmark-dev
          sox time dbus dbus-daemon dpkg-dev desktop-file-utils appstream shared-mime-info man-db
          pulseaudio pulseaudio-utils
          libpipewire-0.3-dev pipewire pipewire-bin wireplumber
          libfftw3-dev libsndfile1-dev sndfile-programs lintian
          qt6-svg-dev nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja
cmake --build build

# Optimised a little so the instrumented suite stays quick; line tables for
# the reports.
sanitized() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DORV_SANITIZE="$2" >/dev/null
}

run_tests() {
  export QT_QPA_PLATFORM=offscreen
  (cd build && ctest --output-on-failure -j2 --timeout 300)

  sanitized build-asan address,undefined
  cmake --build build-asan
  (cd build-asan &&
   ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   ctest --output-on-failure -j2 --timeout 300)

  sanitized build-tsan thread
  cmake --build build-tsan --target test_audioout test_audioin
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/bin/test_audioout
  # The recording threads on the file double and ALSA's null device; the
  # sound servers' own libraries are not instrumented.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    build-tsan/bin/test_audioin --gtest_filter='FileDevice.*:AlsaWaveIn.RecordsFromTheNull*'
}

case "${1:-}" in
  run)  shift; exec build/bin/orv "$@" ;;
  test) run_tests ;;
  *)    echo "usage: $0 run|test" >&2; exit 2 ;;
esac
