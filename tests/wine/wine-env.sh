# Sourced by the Wine test tools: one private, quiet, headless-friendly
# prefix for every test of a build.
: "${NIMBET_WINEPREFIX:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wine/prefix}"
export WINEPREFIX="$NIMBET_WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A Chinese Windows unless the caller asks for another (en_US.UTF-8 for an
# English one): Wine takes its user interface language and code page from
# the locale, which scripts/setup makes sure the system has.
export LC_ALL="${NIMBET_WINE_LOCALE:-zh_CN.UTF-8}"
export XDG_DATA_HOME="$WINEPREFIX/../xdg-data" XDG_CONFIG_HOME="$WINEPREFIX/../xdg-config"

# The fonts Wine lacks. Chinese text falls back to the system's CJK font
# (setup installs it): without the links every menu, box and dialog label is
# boxes. The dialogs ask for "Microsoft YaHei UI", the installer's Chinese
# pages for SimSun (宋体), and a Chinese Windows's captions for "MS Shell Dlg",
# which Wine then maps to SimSun: Tahoma, linked to the CJK font, stands in
# for that, as on an English Windows, and the CJK font for the rest.
nimbet_wine_fonts() {
  local face
  for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
    DISPLAY= wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1 || true
  done
  for face in "Microsoft YaHei UI" "SimSun" "宋体"; do
    DISPLAY= wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$face" /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1 || true
  done
  DISPLAY= wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "MS Shell Dlg" /t REG_SZ /d 'Tahoma' /f >/dev/null 2>&1 || true
}

# Creates the prefix once; concurrent callers wait for the first. Wine
# writes its own font links and substitutes over ours whenever the prefix
# runs in another locale than the last time: ours go on again then.
nimbet_wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/.nimbet-ready-5" ]]; then
      rm -rf "$WINEPREFIX"
      DISPLAY= wineboot -i >/dev/null 2>&1 || true
      touch "$WINEPREFIX/.nimbet-ready-5"
    fi
    if [[ "$(cat "$WINEPREFIX/.nimbet-fonts-locale" 2>/dev/null)" != "$LC_ALL" ]]; then
      nimbet_wine_fonts
      wineserver -w
      printf '%s\n' "$LC_ALL" >"$WINEPREFIX/.nimbet-fonts-locale"
    fi
  ) 9>"$(dirname "$WINEPREFIX")/.prefix.lock"
}
