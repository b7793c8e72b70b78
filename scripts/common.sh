# Shared by run.sh and test.sh: installs the Debian packages Trawlix needs and
# configures a build folder. Safe to run again: it installs only what is missing.

trawlix_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3 fonts-dejavu-core
  libssl-dev openssl qt6-image-formats-plugins libqt6svg6 libavif-dev
  libgumbo-dev libpsl-dev libidn2-dev
  desktop-file-utils appstream dpkg-dev
)

ensure_packages() {
  local missing=()
  local package
  for package in "${trawlix_packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    "${missing[@]}"
}

# ensure_service_package PACKAGE: installs a package that brings a system service (a
# proxy the tests start themselves) without letting that service start, now or at boot.
ensure_service_package() {
  local package=$1
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    return 0
  fi
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local policy=/usr/sbin/policy-rc.d
  local had_policy=0
  [ -e "$policy" ] && had_policy=1
  # invoke-rc.d asks this script whether it may start a service: "101" is no.
  if [ "$had_policy" -eq 0 ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod +x "$policy"
  fi
  ensure_packages "$package"
  [ "$had_policy" -eq 0 ] && "${sudo[@]}" rm -f "$policy"
  if command -v systemctl >/dev/null; then
    "${sudo[@]}" systemctl disable --now "$package" >/dev/null 2>&1 || true
  fi
  if command -v update-rc.d >/dev/null; then
    "${sudo[@]}" update-rc.d "$package" disable >/dev/null 2>&1 || true
  fi
}

# configure_build DIR [cmake options...]: configures DIR with Ninja once; cmake
# re-runs itself later when a CMakeLists.txt changes.
configure_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  fi
}
