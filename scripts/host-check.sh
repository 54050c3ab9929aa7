#!/usr/bin/env bash
# Loads the built plug-in in a real Linux VST3 host, Ardour 7 (Debian's ardour
# package, not installed by install-deps.sh: it is large and CI does not need it).
#   scripts/host-check.sh [build folder]
#     Ardour's headless Lua session: scans the bundle, inserts the plug-in on a
#     stereo track, rolls the transport, sets a parameter, saves the session and
#     reloads it, and checks the parameter came back through the host's state.
#   scripts/host-check.sh --editor [--shots FOLDER] [build folder]
#     Ardour's GUI under Xvfb, driven through XTest by scripts/xdrive.c: opens the
#     editor, drags a band and checks the host saved it, resizes, changes the
#     scale, closes and reopens it (once with a drop-down open), and saves
#     screenshots at 100 % and 150 % into FOLDER (default build folder/host-check).
# The build folder defaults to build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
editor=0
shots=""
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --editor) editor=1 ;;
    --shots) shots="$2"; shift ;;
    -*) echo "usage: scripts/host-check.sh [--editor [--shots FOLDER]] [build folder]" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done
build="${build:-build/release}"
bundle="$(realpath "$build/Quorvel.vst3")"
[ -d "$bundle" ] || { echo "No bundle at $build/Quorvel.vst3: build it first (scripts/build.sh)." >&2; exit 1; }
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (apt-get install ardour)" >&2; exit 2; }
export LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Ardour finds bundles only in its search path (~/.vst3) and keeps its scan cache
# and settings under the home folder: a private one leaves the user's alone.
export HOME="$work/home"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/Quorvel.vst3"
/usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Quorvel.vst3"

if [ "$editor" = 0 ]; then
  cat >"$work/check.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$work/session", "session", 48000)
assert(s, "no session")
local t = s:new_audio_track(2, 2, nil, 1, "t1", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Quorvel", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "the host found no plug-in")
t:add_processor_by_index(p, 0, nil, true)
print("parameters", p:to_insert():plugin(0):parameter_count())
ARDOUR.LuaAPI.set_processor_param(p, 1, 0.25)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2000000)
s:save_state("", false, false, false, false, false)
close_session()
local s2 = load_session("$work/session", "session")
local p2 = s2:route_by_name("t1"):nth_plugin(0)
assert(not p2:isnil(), "the plug-in did not come back")
local v = ARDOUR.LuaAPI.get_processor_param(p2, 1, true)
print("reloaded", v)
assert(math.abs(v - 0.25) < 1e-6, "the parameter did not come back")
close_session()
print("host check passed")
LUA
  out="$(timeout 300 ardour7-lua "$work/check.lua" 2>&1)" || true
  echo "$out" | grep -E "^(parameters|reloaded|host check)|rror" || true
  echo "$out" | grep -q "^host check passed"
  exit
fi

# ---------------------------------------------------------------------------
# The editor in Ardour's GUI. Every wait is bounded; a failed step names itself.
for tool in Xvfb ardour cc; do
  command -v "$tool" >/dev/null || { echo "$tool not found (apt-get install xvfb ardour gcc)" >&2; exit 2; }
done
shots="${shots:-$build/host-check}"
mkdir -p "$shots"
shots="$(realpath "$shots")"
rm -f "$shots"/*.png
cc -O2 -o "$work/xdrive" scripts/xdrive.c -lXtst -lX11 -lpng
x() { "$work/xdrive" "$@"; }
# A check that failed without stopping the later ones: the run still fails.
problems=()
problem() {
  echo "problem: $*" >&2
  problems+=("$*")
}
fail() {
  echo "host check failed: $*" >&2
  x shot root "$shots/failure-screen.png" >/dev/null 2>&1 || true
  cp "$work/session/session.ardour" "$shots/failure-session.ardour" 2>/dev/null || true
  grep -v "^Ardour: \[INFO\]" "$work/ardour.log" 2>/dev/null | tail -20 >&2 || true
  exit 1
}

# A display no one uses.
display=77
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do x list >/dev/null 2>&1 && break; sleep 0.1; done
x list >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"

# Settings a first run would ask for: no welcome wizard, the dummy audio engine
# started without its dialog, and a closed plug-in window destroys the plug-in's
# view (Ardour's default only hides it), so that reopening attaches a new one.
conf="$HOME/.config/ardour7"
mkdir -p "$conf" "$HOME/.local/share"
touch "$conf/.a7"
cat >"$conf/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
          sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input=""
          lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
cat >"$conf/ui_config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="plugin-gui-behavior" value="PluginGUIDestroyAny"/>
  </UI>
</Ardour>
XML

# The session: one stereo track with the plug-in and one band (peaking, 30 Hz,
# +15 dB: "Bands" counts 24 steps, "B1 Gain" spans -30 to +30 dB). The window
# state Ardour saves for an open plug-in window makes the GUI open the editor.
session="$work/session"
cat >"$work/make.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$session", "session", 48000)
assert(s, "no session")
local t = s:new_audio_track(2, 2, nil, 1, "t1", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Quorvel", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "the host found no plug-in")
t:add_processor_by_index(p, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param(p, 3, 1 / 24)
ARDOUR.LuaAPI.set_processor_param(p, 5, 0.75)
-- "B1 Freq" and "B1 Gain" record automation while touched (from the plug-in's
-- begin to its end of an edit) and the transport rolls.
for _, i in ipairs({4, 5}) do
  local ac = p:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), true)
  ac:set_automation_state(ARDOUR.AutoState.Touch)
end
print("ids", t:to_stateful():id():to_s(), p:to_stateful():id():to_s())
s:save_state("", false, false, false, false, false)
close_session()
LUA
ids="$(timeout 120 ardour7-lua "$work/make.lua" 2>&1 | awk '$1 == "ids" { print "P-" $2 "-" $3 }')"
[ -n "$ids" ] || fail "ardour7-lua made no session with the plug-in"
sed -i "s|^</Session>|  <Extra><UI><Window name=\"$ids\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/></UI></Extra>\n</Session>|" \
  "$session/session.ardour"

ardour -n -a "$session/session.ardour" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
pids+=("$ardour_pid")

# The plug-in's window and, inside it, the editor: the window the plug-in's own
# X connection made under it. Sets top, view, and the view's geometry.
find_editor() {
  top="$(x wait "Quorvel" 60)" || fail "no plug-in window within 60 s"
  view=""
  for _ in $(seq 100); do
    view="$(x foreign "$top")" && break
    sleep 0.1
  done
  [ -n "$view" ] || fail "the plug-in window holds no editor"
  read -r vx vy vw vh _ <<<"$(x geometry "$view")"
}

# Waits until the editor has painted more than a few colours (the first frames
# of a new window may still be empty) and its pixels stopped changing.
settle() {
  local colours=0
  for _ in $(seq 50); do
    colours="$(x colours "$view" 2>/dev/null || echo 0)"
    [ "$colours" -gt 64 ] && break
    sleep 0.2
  done
  [ "$colours" -gt 64 ] || fail "the editor stayed blank ($colours colours) at ${vw}x$vh"
  sleep 1
}

expect_size() {
  if [ "$vw" != "$1" ] || [ "$vh" != "$2" ]; then fail "the editor is ${vw}x$vh, expected $1x$2 ($3)"; fi
  echo "editor ${vw}x$vh ($3)"
}

# Pointer and keys go to what is under the pointer: Ardour's main window, for
# its shortcuts, is right of the plug-in's window.
save_session() {
  x move 1200 400
  x key ctrl+s
  sleep 2
}

# The header's left part (the maker's name, the preset name and its arrows) at
# the scale the editor was opened with.
header() { x sum "$view" 0 0 220 30; }

param() { grep -o "<Controllable name=\"$1\"[^>]*>" "$session/session.ardour" | sed 's/.* value="\([^"]*\)".*/\1/'; }

# Positions in the editor at 100 %, default size, from its layout: the band's
# point (30 Hz, +15 dB), 1 kHz at -6.8 dB, the header's scale drop-down and the
# selected band's frequency read-out.
band_x=89 band_y=105 target_x=500 target_y=256 scale_x=877 scale_y=16 freq_x=94 freq_y=507

# 1. Opened by the session, at the default size and 100 %.
find_editor
expect_size 960 540 "opened by the session at 100 %"
settle
x shot "$view" "$shots/editor-100.png" >/dev/null
header_100="$(header)"

# 2. The band dragged by real pointer input; the host saves what the editor set.
x drag $((vx + band_x)) $((vy + band_y)) $((vx + target_x)) $((vy + target_y)) 20
x move $((vx + vw + 200)) $((vy + vh + 200))
sleep 1
x shot "$view" "$shots/editor-100-band-dragged.png" >/dev/null
save_session
freq="$(param "B1 Freq")" gain="$(param "B1 Gain")"
echo "band after the drag: B1 Freq $freq, B1 Gain $gain (normalised)"
awk -v g="$gain" 'BEGIN { exit !(g > 0.37 && g < 0.40) }' || fail "B1 Gain is $gain after the drag, not about -6.8 dB (0.386)"
awk -v f="$freq" 'BEGIN { exit !(f > 0.55 && f < 0.60) }' || fail "B1 Freq is $freq after the drag, not about 1 kHz (0.575)"

# 2b. Dragged again while the transport rolls: the host records the gesture
# (from the plug-in's begin to its end of the edit) as automation. In touch
# mode the band returns to the recorded line after the release, and to its
# value at the start when the transport stops and returns: the drag is proved
# by what was recorded, up to about +4.6 dB (0.577).
# The points recorded for a parameter, and how many of them lie in lo..hi.
automation() {
  awk -v id="parameter-$1" -v lo="$2" -v hi="$3" '
    index($0, "automation-id=\"" id "\"") { inside = 1; next }
    inside && /<\/AutomationList>/ { inside = 0 }
    inside { sub(/^ *<events>/, "") }
    inside && $1 ~ /^[ab][0-9]+$/ { n++; if ($2 > lo && $2 < hi) k++ }
    END { print n + 0, k + 0 }' "$session/session.ardour"
}
x move 1200 400
x key space
sleep 1
x drag $((vx + target_x)) $((vy + target_y)) $((vx + 300)) $((vy + 180)) 20
sleep 0.5
x move 1200 400
x key space
sleep 1
save_session
read -r n_freq _ <<<"$(automation 4 0 1)"
read -r n_gain at_start <<<"$(automation 5 0.37 0.40)"
read -r _ at_end <<<"$(automation 5 0.55 0.60)"
echo "automation recorded: B1 Freq $n_freq points, B1 Gain $n_gain points ($at_start at -6.8 dB, $at_end near +4.6 dB)"
if [ "$n_freq" -lt 3 ] || [ "$n_gain" -lt 3 ]; then fail "the drag while rolling recorded no automation"; fi
if [ "$at_start" -lt 1 ] || [ "$at_end" -lt 1 ]; then fail "the recorded B1 Gain does not go from -6.8 dB to about +4.6 dB"; fi

# 2c. A double click on empty space in the plot adds a second band.
x dclick $((vx + 700)) $((vy + 120))
x move $((vx + vw + 200)) $((vy + vh + 200))
sleep 1
x shot "$view" "$shots/editor-100-band-added.png" >/dev/null
save_session
bands="$(param "Bands")"
echo "bands after a double click: $bands (normalised, 24 steps)"
awk -v b="$bands" 'BEGIN { exit !(b > 0.08 && b < 0.09) }' || fail "a double click on the plot left Bands at $bands, not 2 (0.083)"

# 2d. A value typed into the selected band's frequency read-out (a double click
# opens its edit box, which gives the editor's own window the X input focus).
echo "input focus before typing: $(x focus) (plug-in window $top, editor $view)"
x dclick $((vx + freq_x)) $((vy + freq_y))
sleep 0.5
echo "input focus after the double click: $(x focus)"
for k in 1 0 0 0 Return; do x key "$k"; done
x move $((vx + vw + 200)) $((vy + vh + 200))
sleep 1
x shot "$view" "$shots/editor-100-value-typed.png" >/dev/null
save_session
freq2="$(param "B2 Freq")"
echo "band 2 after typing 1000: B2 Freq $freq2 (normalised)"
awk -v f="$freq2" 'BEGIN { exit !(f > 0.57 && f < 0.58) }' ||
  problem "typing 1000 into the frequency read-out left B2 Freq at $freq2, not 1 kHz (0.575)"
# Whatever the typing left open is closed by a click on the plot's empty space.
x click $((vx + 700)) $((vy + 300))

# 3. Resized larger and back, by the window (no window manager runs here, so
# Ardour's minimum size hint, its opening size, is not enforced: only sizes at
# or above it are tried).
x resize "$top" $((vw + 240)) $((vh + 34 + 160))
sleep 2
read -r _ _ vw vh _ <<<"$(x geometry "$view")"
expect_size 1200 700 "window made larger"
settle
x shot "$view" "$shots/editor-100-resized.png" >/dev/null
x resize "$top" 960 574
sleep 2
read -r _ _ vw vh _ <<<"$(x geometry "$view")"
expect_size 960 540 "window back to its opening size"

# 4. The scale chosen in the header's drop-down applies when the editor next opens.
open_scale_popup() {
  local s="$1"
  x click $((vx + scale_x * s / 100)) $((vy + scale_y * s / 100))
  sleep 1.5
  # A top-level window of the plug-in's client: id x y w h.
  popup="$(x client "$view" | awk '$6 == 1 && $7 == 1 { print $1, $2, $3, $4, $5; exit }')"
  [ -n "$popup" ] || fail "the scale drop-down did not open at $s %"
  read -r pid_ px py pw ph <<<"$popup"
}
# Seven items, 80 % to 175 %: the centre of the nth.
pick_scale() { x click $((px + pw / 2)) $((py + ph * (2 * $1 - 1) / 14)); sleep 1; }
open_scale_popup 100
x shot "$pid_" "$shots/scale-popup-100.png" 4 >/dev/null
pick_scale 6

# 5. Closed and reopened from the mixer strip: a new view at 150 %.
reopen() {
  x close "$top"
  for _ in $(seq 50); do x geometry "$view" >/dev/null 2>&1 || break; sleep 0.1; done
  x geometry "$view" >/dev/null 2>&1 && fail "the editor's window outlived the plug-in window ($1)"
  left="$(x client "$view" 2>/dev/null | grep -c . || true)"
  [ "$left" = 0 ] || fail "$left windows of the plug-in stayed mapped after closing ($1)"
  kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited when the editor closed ($1)"
  # The mixer (its button at the main window's top right), then a double-click
  # on the plug-in in the track's strip.
  x click 1326 71
  sleep 1.5
  x dclick 330 214
  x move 1500 900
  find_editor
}
reopen "closed after choosing 150 %"
expect_size 1440 810 "reopened at 150 %"
settle
[ "$(header)" != "$header_100" ] || fail "the editor reopened at 150 % draws its header as at 100 %"
x shot "$view" "$shots/editor-150.png" >/dev/null

# 6. Closed with the drop-down open, reopened, and back to 100 %.
open_scale_popup 150
reopen "closed with the scale drop-down open"
expect_size 1440 810 "reopened after closing with a drop-down open"
settle
open_scale_popup 150
x shot "$pid_" "$shots/scale-popup-150.png" 4 >/dev/null
pick_scale 3
# The frequency read-out's field left open and focused when the window closes:
# band 1 (back at its start, where the transport returned) selected first.
x click $((vx + band_x * 3 / 2)) $((vy + band_y * 3 / 2))
sleep 0.5
x dclick $((vx + freq_x * 3 / 2)) $((vy + freq_y * 3 / 2))
sleep 0.5
x shot "$view" "$shots/editor-150-field-open.png" >/dev/null
reopen "closed after choosing 100 %, with a text field focused"
# Ardour gives a new plug-in window the size the last one had, and the editor
# fills it: 1440 x 810 at 100 % now; the header shows the scale.
expect_size 1440 810 "reopened at 100 % in the window size Ardour kept"
settle
[ "$(header)" = "$header_100" ] || fail "the editor reopened after choosing 100 % does not draw at 100 %"
x shot "$view" "$shots/editor-100-reopened-large.png" >/dev/null
x resize "$top" 960 574
sleep 2
read -r _ _ vw vh _ <<<"$(x geometry "$view")"
expect_size 960 540 "reopened at 100 %, window made smaller"
settle
x shot "$view" "$shots/editor-100-reopened.png" >/dev/null

# 7. Ardour saves and quits on its own.
save_session
x key ctrl+q
for _ in $(seq 100); do kill -0 "$ardour_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$ardour_pid" 2>/dev/null && fail "Ardour did not quit within 20 s"
wait "$ardour_pid" || fail "Ardour exited with status $?"
# Whatever the plug-in or the host printed beside Ardour's own information.
grep -v -E "^Ardour: \[INFO\]|^(WARNING|  +)|ALSA lib|^Loading ui|^Set cursor|^Butler drops|^Ardour7|^Copyright|^Some portions|^Ardour comes|^not even|^This is free|^under certain|^$" \
  "$work/ardour.log" | sed 's/^/ardour: /' || true
echo "screenshots in $shots"
if [ ${#problems[@]} -gt 0 ]; then
  echo "host check failed (editor): ${#problems[@]} problem(s) above" >&2
  exit 1
fi
echo "host check passed (editor)"
