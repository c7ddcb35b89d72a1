#!/usr/bin/env bash
# Checks the Debian package without installing it:
#   ./scripts/check-package.sh [build/lqreader_VERSION_ARCH.deb]
# Unpacks it into a scratch root (dpkg -x) and checks the program folder, the
# links on the PATH, the icons and units; that every run-time piece the reader
# loads belongs to a declared dependency; the desktop entry (desktop-file-validate);
# the OFD type and its default program as xdg-mime sees them once the MIME and
# desktop databases are built in the scratch root; converts a sample with
# the packaged ofdservice through its link; and runs the thumbnailer's Exec line. Prints every failure, exits 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
DEB=${1:-$(ls build/lqreader_*.deb 2>/dev/null | head -n1)}
[ -f "$DEB" ] || { echo "no package: run ./scripts/package.sh first" >&2; exit 2; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
PKG=$SCRATCH/root
dpkg-deb -x "$DEB" "$PKG"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- files ----------------------------------------------------------------
PROGRAM=$PKG/usr/lib/lqreader
for f in lqreader ofdservice; do
  [ -x "$PROGRAM/$f" ] || fail "program folder lacks the executable $f"
  [ -L "$PKG/usr/bin/$f" ] || fail "usr/bin/$f is not a link"
  [ "$(readlink -f "$PKG/usr/bin/$f")" = "$PROGRAM/$f" ] ||
    fail "usr/bin/$f does not lead into the program folder"
done
for m in aeslib.so httplib.so httpcurl.so printofdlib.so; do
  [ -f "$PROGRAM/$m" ] || fail "program folder lacks the module $m"
done
# SERVER.INI is a configuration file under /etc, read through a link.
[ "$(readlink "$PROGRAM/SERVER.INI")" = /etc/lqreader/SERVER.INI ] ||
  fail "the program folder's SERVER.INI is not the link to /etc/lqreader/SERVER.INI"
grep -q '^REQURL=http://127.0.0.1:18750/' "$PKG/etc/lqreader/SERVER.INI" 2>/dev/null ||
  fail "SERVER.INI does not point at the local service"
dpkg-deb -I "$DEB" conffiles 2>/dev/null | grep -qx /etc/lqreader/SERVER.INI ||
  fail "SERVER.INI is not a configuration file of the package"
# The marker that keeps every user's settings, cache and history (root's too)
# out of the shared program folder.
[ -f "$PROGRAM/INSTALLED" ] || fail "the program folder is not marked INSTALLED"
for elf in "$PROGRAM"/lqreader "$PROGRAM"/ofdservice "$PROGRAM"/*.so; do
  missing=$(ldd "$elf" 2>&1 | grep 'not found' || true)
  [ -z "$missing" ] || fail "$(basename "$elf") needs libraries this system lacks: $missing"
  readelf -d "$elf" | grep -Eq 'RPATH|RUNPATH' && fail "$(basename "$elf") carries a library path"
done
for size in 16 24 32 48 64 128 256 512; do
  png=$PKG/usr/share/icons/hicolor/${size}x${size}/apps/lqreader.png
  file "$png" 2>/dev/null | grep -q "PNG image data, $size x $size" || fail "no ${size}x${size} icon"
done
[ -f "$PKG/usr/share/icons/hicolor/scalable/apps/lqreader.svg" ] || fail "no scalable icon"
for unit in user/ofdservice.service system/ofdservice@.service; do
  exe=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$PKG/usr/lib/systemd/$unit" 2>/dev/null)
  [ -n "$exe" ] && [ -x "$PKG$exe" ] || fail "unit $unit does not start the packaged ofdservice"
done
# The user unit serves its user's own socket, never a shared TCP port.
grep -q '^ExecStart=.*/ofdservice --socket %t/lqreader/ofdservice.sock$' \
  "$PKG/usr/lib/systemd/user/ofdservice.service" 2>/dev/null ||
  fail "the user unit does not serve the user's own socket"
[ -f "$PKG/usr/share/lqreader/deploy/nginx/ofdservice.conf" ] || fail "no nginx configuration"
# Nothing installed may point back into the tree the package was built in.
leaks=$(grep -rIl "$ROOT" "$PKG" || true)
[ -z "$leaks" ] || fail "files name the build tree: $leaks"

# --- dependencies of what is loaded at run time -----------------------------
# Each file below is opened or started by the reader, Qt or the desktop, not
# linked: the package owning it on this system must be reachable from Depends.
QT_PLUGINS=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_PLUGINS)
QT_LIBEXECS=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_LIBEXECS)
QT_DATA=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_DATA)
QT_TRANSLATIONS=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_TRANSLATIONS)
RUNTIME_FILES=(
  "$QT_LIBEXECS/QtWebEngineProcess"
  "$QT_DATA/resources/qtwebengine_resources.pak"
  "$QT_TRANSLATIONS/qtwebengine_locales/en-US.pak"
  "$QT_TRANSLATIONS/qtbase_zh_CN.qm"
  "$QT_PLUGINS/platforms/libqxcb.so"
  "$QT_PLUGINS/iconengines/libqsvgicon.so"
  "$QT_PLUGINS/imageformats/libqsvg.so"
  "$QT_PLUGINS/printsupport/libcupsprintersupport.so"
  /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
  /usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc
  # Poppler reads the GBK encodings of Chinese PDF invoices from here
  /usr/share/poppler/cMap/Adobe-GB1/GBK-EUC-H
  /usr/bin/xdg-open
  /usr/bin/update-mime-database
  /usr/bin/update-desktop-database
)
depends=$(dpkg-deb -f "$DEB" Depends | sed 's/([^)]*)//g; s/|/,/g; s/,/ /g')
# shellcheck disable=SC2086
closure=$(apt-cache depends --recurse --important --no-recommends --no-suggests \
  --no-conflicts --no-breaks --no-replaces --no-enhances $depends 2>/dev/null |
  grep -v '^ ' | sed 's/:.*//' | sort -u)
for f in "${RUNTIME_FILES[@]}"; do
  owner=$(dpkg -S "$f" 2>/dev/null | head -n1 | cut -d: -f1)
  if [ -z "$owner" ]; then
    fail "no installed package owns $f (install-deps.sh installs them)"
  elif ! grep -qx "$owner" <<<"$closure"; then
    fail "$f comes from $owner, which the package does not depend on"
  fi
done

# --- desktop entry, MIME type, file association ----------------------------
desktop-file-validate "$PKG/usr/share/applications/lqreader.desktop" || fail "desktop entry invalid"
XDG_DATA_DIRS=$PKG/usr/share update-mime-database "$PKG/usr/share/mime"
update-desktop-database "$PKG/usr/share/applications" 2>/dev/null
# xdg-mime as on a desktop without a desktop environment: only the scratch
# root and the system's own types, no user settings.
xdg() {
  env -i PATH="$PATH" HOME="$SCRATCH/home" XDG_DATA_DIRS="$PKG/usr/share:/usr/share" xdg-mime "$@"
}
mkdir -p "$SCRATCH/home" "$SCRATCH/files/zip"
(
  cd "$SCRATCH/files/zip"
  mkdir Doc_0 && echo '<ofd:OFD xmlns:ofd="http://www.ofdspec.org/2016"/>' >OFD.xml
  echo '<ofd:Document xmlns:ofd="http://www.ofdspec.org/2016"/>' >Doc_0/Document.xml
  echo 'not a document' >notes.txt
  cmake -E tar cf ../root-first --format=zip OFD.xml Doc_0/Document.xml
  cmake -E tar cf ../plain.zip --format=zip notes.txt
)
cp tests/data/invoice.ofd "$SCRATCH/files/invoice-saved-without-extension"
echo 'just text' >"$SCRATCH/files/notes.ofd"
while read -r file expected; do
  got=$(xdg query filetype "$file" 2>&1)
  [ "$got" = "$expected" ] || fail "xdg-mime calls $(basename "$file") '$got', expected $expected"
done <<EOF
$ROOT/tests/data/invoice.ofd application/ofd
$ROOT/tests/data/invoice-5pages-sealed.ofd application/ofd
$SCRATCH/files/invoice-saved-without-extension application/ofd
$SCRATCH/files/root-first application/ofd
$SCRATCH/files/notes.ofd application/ofd
$SCRATCH/files/plain.zip application/zip
EOF
default=$(xdg query default application/ofd 2>&1)
[ "$default" = "lqreader.desktop" ] || fail "default program for application/ofd is '$default'"

# --- the packaged service runs from its link on the PATH ---------------------
if "$PKG/usr/bin/ofdservice" convert tests/data/invoice.ofd "$SCRATCH/out" >/dev/null; then
  grep -q '<svg' "$SCRATCH/out/page-1.svg" 2>/dev/null || fail "packaged ofdservice wrote no page"
else
  fail "packaged ofdservice could not convert invoice.ofd"
fi

# --- the thumbnailer, run as a file manager runs it ---------------------------
# Its Exec line with %i %o %s filled in, the installed paths taken from the
# scratch root: a PNG whose longer side is the size asked.
THUMBNAILER=$PKG/usr/share/thumbnailers/lqreader.thumbnailer
if [ -f "$THUMBNAILER" ]; then
  grep -qx 'MimeType=application/ofd;' "$THUMBNAILER" || fail "the thumbnailer is not for application/ofd"
  tryexec=$(sed -n 's/^TryExec=//p' "$THUMBNAILER")
  [ -n "$tryexec" ] && [ -x "$PKG$tryexec" ] || fail "the thumbnailer's TryExec is not the packaged ofdservice"
  exec_line=$(sed -n 's/^Exec=//p' "$THUMBNAILER")
  read -r -a argv <<<"$exec_line"
  [ "${argv[0]:0:1}" = / ] || fail "the thumbnailer's Exec does not name ofdservice by its full path"
  for i in "${!argv[@]}"; do
    case ${argv[$i]} in
      %i) argv[$i]=$ROOT/tests/data/invoice-5pages-sealed.ofd ;;
      %o) argv[$i]=$SCRATCH/thumb.png ;;
      %s) argv[$i]=256 ;;
    esac
  done
  argv[0]=$PKG${argv[0]}
  if "${argv[@]}"; then
    size=$(file "$SCRATCH/thumb.png" 2>/dev/null | sed -n 's/.*PNG image data, \([0-9]*\) x \([0-9]*\).*/\1 \2/p')
    read -r w h <<<"$size"
    [ "${w:-0}" -eq 256 ] && [ "${h:-0}" -le 256 ] && [ "${h:-0}" -gt 0 ] ||
      fail "the thumbnailer wrote '$(file -b "$SCRATCH/thumb.png" 2>&1)', not a 256 px PNG"
  else
    fail "the thumbnailer's Exec line failed on invoice-5pages-sealed.ofd"
  fi
else
  fail "no thumbnailer in usr/share/thumbnailers"
fi

if [ "$failures" -ne 0 ]; then
  echo "$DEB: $failures check(s) failed" >&2
  exit 1
fi
echo "$DEB: package checks passed"
