# Debian source packages through a private apt configuration, for the scripts
# that build libraries from them (windows-deps.sh, fuzz-deps.sh): sourced, not
# run. Its deb-src entries are derived from this machine's configured Debian
# sources; the system's apt state is left alone.
#
# The caller sets, before calling anything here:
#   apt_dir   the private apt state (lists, cache, configuration)
#   sources   where the fetched sources are kept and unpacked
#   out       where the built libraries are kept, one folder per build_key
#   log()     a function that prints one progress line
#   who       the script's name, for its error messages

export APT_CONFIG="$apt_dir/apt.conf"
setup_apt() {
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # deb-src twins of the machine's own Debian entries (deb822 and one-line forms).
  local n=0 f
  rm -f "$apt_dir/sources/"*
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources/$n.sources"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" > "$apt_dir/sources/$n.list"
  done
  cat > "$APT_CONFIG" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
CONF
}

# The versions of a source package the configured sources list, newest first.
source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -Vru || true
}

# Fetches the source of PKG at VERSION into $sources (once); fails if the
# mirror does not have it. The signature may be missing: apt then reports an
# error although the tarballs arrived, so the result is judged by the .dsc.
fetch_source() {
  local pkg="$1" version="$2"
  local dsc="$sources/${pkg}_${version#*:}.dsc"
  [ -f "$dsc" ] && return 0
  [ -f "$dsc.unavailable" ] && return 1
  (cd "$sources" && apt-get source -q --download-only "$pkg=$version" > "$sources/$pkg.log" 2>&1 || true)
  [ -f "$dsc" ] && return 0
  touch "$dsc.unavailable"
  return 1
}

# The newest version already built here or else fetchable: a listed version
# may be missing from the mirror (e.g. one only on the security archive).
pick_version() {  # PKG RECIPE
  local pkg="$1" version
  for version in $(source_versions "$pkg"); do
    if [ -f "$out/$(build_key "$pkg" "$version" "$2")/.built" ] || fetch_source "$pkg" "$version"; then
      echo "$version"
      return 0
    fi
  done
  return 1
}

# The recipe is part of the key: changing a library's build options rebuilds it.
build_key() {  # PKG VERSION RECIPE
  echo "${1}_${2#*:}-$(declare -f "$3" | sha1sum | cut -c1-8)"
}

# The source lists, fetched once (a few seconds) into the private state.
ensure_lists() {
  [ -f "$APT_CONFIG" ] || setup_apt
  if [ -z "$(source_versions zlib)" ]; then
    setup_apt
    log "apt-get update (private source lists)"
    apt-get update -q > "$apt_dir/update.log" 2>&1 || {
      cat "$apt_dir/update.log" >&2
      echo "$who: apt-get update failed" >&2
      exit 1
    }
  fi
}

# Unpacks the fetched source of PKG at VERSION into $sources/PKG_VERSION (once).
unpack_source() {
  local pkg="$1" version="$2" dir="$sources/$1_$2"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    dpkg-source -q -x --no-check "$sources/${pkg}_${version#*:}.dsc" "$dir" > /dev/null
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# The upstream part of a Debian version: no epoch, no Debian revision.
upstream_version() {
  local v="${1#*:}"
  echo "${v%-*}"
}

# Builds each package that is not built yet at its current version, with its
# recipe build_<package without "lib">(SOURCE_DIR, PREFIX), into
# $out/<build_key>/. Sets `prefixes` and `versions`, one entry per package.
build_packages() {  # PKG...
  local pkg recipe version prefix src started
  prefixes=() versions=()
  for pkg in "$@"; do
    recipe="build_${pkg#lib}"
    version="$(pick_version "$pkg" "$recipe")" || {
      [ -f "$sources/$pkg.log" ] && cat "$sources/$pkg.log" >&2
      echo "$who: no source of $pkg can be fetched from the configured Debian sources" >&2
      exit 1
    }
    versions+=("$version")
    prefix="$out/$(build_key "$pkg" "$version" "$recipe")"
    prefixes+=("$prefix")
    [ -f "$prefix/.built" ] && continue
    log "building $pkg $version"
    started=$SECONDS
    src="$(unpack_source "$pkg" "$version")"
    rm -rf "$prefix"
    "$recipe" "$src" "$prefix"
    touch "$prefix/.built"
    log "built $pkg in $((SECONDS - started)) s"
  done
}

# Builds of other versions or recipes than those in `prefixes` go.
remove_stale_builds() {
  local dir
  for dir in "$out"/*/; do
    dir="${dir%/}"
    case " ${prefixes[*]} " in *" $dir "*) continue ;; esac
    case "$(basename "$dir")" in prefix) continue ;; esac
    rm -rf "$dir" "$dir.log"
  done
}

# Merges the builds in `prefixes` into $out/prefix.new/, for the caller to
# complete and move to $out/prefix/.
merge_builds() {
  local prefix
  rm -rf "$out/prefix.new"
  mkdir -p "$out/prefix.new"
  for prefix in "${prefixes[@]}"; do
    cp -a "$prefix/." "$out/prefix.new/"
  done
  rm -f "$out/prefix.new/.built"
}
