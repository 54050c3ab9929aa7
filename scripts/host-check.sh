#!/usr/bin/env bash
# Loads the built plug-in in a real Linux VST3 host, Ardour 7 (Debian's ardour
# package, not installed by install-deps.sh: it is large and CI does not need it).
#   scripts/host-check.sh [build folder]
#     Ardour's headless Lua session: scans the bundle, inserts the plug-in on a
#     stereo track, rolls the transport, sets parameters, saves the session and
#     reloads it, and checks the parameters came back through the host's state.
#   scripts/host-check.sh --editor [--shots FOLDER] [build folder]
#     Ardour's GUI under Xvfb, driven through XTest by scripts/xdrive.c: opens the
#     editor, drags a band and checks the host saved it, resizes, changes the
#     scale, closes and reopens it (once with a drop-down open), and saves
#     screenshots at 100 % and 150 % into FOLDER (default build folder/host-check).
# The build folder defaults to build/release.
# Parameters are found by their titles in the host's list, never by position:
# the order of that list is the plug-in's to change. Every step waits for what
# it needs to see (a window, a saved value, the transport moving), polling up to
# HOST_CHECK_DEADLINE seconds (300 by default), and a step that sees nothing by
# then fails with what it saw last; no step relies on a fixed time.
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
limit="${HOST_CHECK_DEADLINE:-300}"
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { echo "HOST_CHECK_DEADLINE must be a whole number of seconds, not '$limit'" >&2; exit 2; }
build="${build:-build/release}"
[ -d "$build/Quorvel.vst3" ] || { echo "No bundle at $build/Quorvel.vst3: build it first (scripts/build.sh)." >&2; exit 1; }
bundle="$(realpath "$build/Quorvel.vst3")"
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

# Lua shared by the sessions below: a parameter's control by its title in the
# host's list, and a bounded wait for a condition of the session.
cat >"$work/common.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
function control(proc, title)
  local plugin = proc:to_insert():plugin(0)
  for n = 0, plugin:parameter_count() - 1 do
    local id = plugin:nth_parameter(n, true)
    if plugin:parameter_label(id) == title then
      return proc:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, id), true), id
    end
  end
  error("the host lists no parameter titled '" .. title .. "' (of " .. plugin:parameter_count() .. ")")
end
function set_param(proc, title, value)
  control(proc, title):set_value(value, PBD.GroupControlDisposition.NoGroup)
end
function wait_for(what, ready, seen)
  local deadline = os.time() + $limit
  while not ready() do
    if os.time() > deadline then error(what .. ": not within $limit s (" .. seen() .. ")") end
    ARDOUR.LuaAPI.usleep(20000)
  end
end
LUA

if [ "$editor" = 0 ]; then
  cat "$work/common.lua" - >"$work/check.lua" <<LUA
local s = create_session("$work/session", "session", 48000)
assert(s, "no session")
local t = s:new_audio_track(2, 2, nil, 1, "t1", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Quorvel", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "the host found no plug-in")
t:add_processor_by_index(p, 0, nil, true)
print("parameters", p:to_insert():plugin(0):parameter_count())
-- Two parameters from different groups of the list, to values neither defaults to.
local set = { ["B1 Gain"] = 0.25, ["Bands"] = 3 / 24 }
for title, v in pairs(set) do set_param(p, title, v) end
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- Half a second of audio through the plug-in before the state is saved.
wait_for("the transport rolled no half second", function() return s:transport_sample() >= 24000 end,
  function() return "at sample " .. s:transport_sample() .. ", rolling " .. tostring(s:transport_rolling()) end)
print("rolled", s:transport_sample())
s:save_state("", false, false, false, false, false)
close_session()
local s2 = load_session("$work/session", "session")
local p2 = s2:route_by_name("t1"):nth_plugin(0)
assert(not p2:isnil(), "the plug-in did not come back")
for title, v in pairs(set) do
  local got = control(p2, title):get_value()
  print("reloaded", title, got)
  assert(math.abs(got - v) < 1e-6, title .. " came back as " .. got .. ", not " .. v)
end
close_session()
print("host check passed")
LUA
  status=0
  out="$(timeout $((3 * limit)) ardour7-lua "$work/check.lua" 2>&1)" || status=$?
  if echo "$out" | grep -q "^host check passed"; then
    echo "$out" | grep -E "^(parameters|rolled|reloaded|host check)"
    exit 0
  fi
  # What the session printed, without Ardour's information lines.
  echo "$out" | grep -v -E "^Ardour: \[INFO\]|^\[INFO\]" | tail -30 >&2
  [ "$status" = 124 ] && echo "ardour7-lua ran past $((3 * limit)) s" >&2
  echo "host check failed" >&2
  exit 1
fi

# ---------------------------------------------------------------------------
# The editor in Ardour's GUI. A failed step names itself and what it saw.
for tool in Xvfb ardour cc; do
  command -v "$tool" >/dev/null || { echo "$tool not found (apt-get install xvfb ardour gcc)" >&2; exit 2; }
done
shots="${shots:-$build/host-check}"
mkdir -p "$shots"
shots="$(realpath "$shots")"
rm -f "$shots"/*.png
cc -O2 -o "$work/xdrive" scripts/xdrive.c -lXtst -lX11 -lpng
x() { "$work/xdrive" "$@"; }
ardour_pid=""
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
  echo "named windows on the display (id x y w h mapped depth name class):" >&2
  x list 2>/dev/null | grep -v '"" ""$' | sed 's/^/  /' >&2 || true
  grep -v "^Ardour: \[INFO\]" "$work/ardour.log" 2>/dev/null | tail -20 >&2 || true
  echo "screen and session in $shots (failure-screen.png, failure-session.ardour)" >&2
  exit 1
}

# Runs a condition (a command) until it holds, for up to $limit s; the condition
# leaves what it saw in $seen. poll returns 1 when time runs out; wait_until
# then fails the run, naming what it waited for. Both stop early when Ardour
# has exited, since nothing it would do can then happen.
seen=""
poll() {
  local end=$((SECONDS + limit))
  seen=""
  until "$@"; do
    if [ -n "$ardour_pid" ] && ! kill -0 "$ardour_pid" 2>/dev/null; then
      fail "Ardour exited while waiting for: $*${seen:+ (last seen: $seen)}"
    fi
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
wait_until() {
  local what="$1"
  shift
  poll "$@" || fail "$what: not within $limit s${seen:+ (last seen: $seen)}"
}

# A display no one uses.
display=77
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
display_up() { x list >/dev/null 2>&1 || { seen="$(tail -1 "$work/xvfb.log")"; return 1; }; }
wait_until "Xvfb did not start on $DISPLAY" display_up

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
cat "$work/common.lua" - >"$work/make.lua" <<LUA
local s = create_session("$session", "session", 48000)
assert(s, "no session")
local t = s:new_audio_track(2, 2, nil, 1, "t1", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Quorvel", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "the host found no plug-in")
t:add_processor_by_index(p, 0, nil, true)
set_param(p, "Bands", 1 / 24)
set_param(p, "B1 Gain", 0.75)
-- "B1 Freq" and "B1 Gain" record automation while touched (from the plug-in's
-- begin to its end of an edit) and the transport rolls. The session names
-- their automation by the host's parameter number, printed here.
for _, title in ipairs({"B1 Freq", "B1 Gain"}) do
  local ac, id = control(p, title)
  ac:set_automation_state(ARDOUR.AutoState.Touch)
  print("automation", id, title)
end
print("ids", t:to_stateful():id():to_s(), p:to_stateful():id():to_s())
s:save_state("", false, false, false, false, false)
close_session()
LUA
made="$(timeout $((3 * limit)) ardour7-lua "$work/make.lua" 2>&1)" || true
ids="$(echo "$made" | awk '$1 == "ids" { print "P-" $2 "-" $3 }')"
freq_id="$(echo "$made" | awk '$1 == "automation" && $3 " " $4 == "B1 Freq" { print $2 }')"
gain_id="$(echo "$made" | awk '$1 == "automation" && $3 " " $4 == "B1 Gain" { print $2 }')"
if [ -z "$ids" ] || [ -z "$freq_id" ] || [ -z "$gain_id" ]; then
  echo "$made" | grep -v -E "^Ardour: \[INFO\]|^\[INFO\]" | tail -20 >&2
  fail "ardour7-lua made no session with the plug-in"
fi
sed -i "s|^</Session>|  <Extra><UI><Window name=\"$ids\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/></UI></Extra>\n</Session>|" \
  "$session/session.ardour"

ardour -n -a "$session/session.ardour" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
pids+=("$ardour_pid")

# The plug-in's window and, inside it, the editor: the window the plug-in's own
# X connection made under it. Sets top, view, and the view's geometry.
plugin_window() {
  top="$(x find "Quorvel" 2>/dev/null | awk 'NR == 1 { print $1 }')"
  seen="windows named: $(x list 2>/dev/null | awk '$6 == 1 && $7 == 1 { $1 = $2 = $3 = $4 = $5 = $6 = $7 = ""; print }' | tr -s ' \n' ' ')"
  [ -n "$top" ]
}
editor_inside() {
  view="$(x foreign "$top" 2>/dev/null)"
  seen="windows under the plug-in window: $(x children "$top" 2>/dev/null | grep -c .)"
  [ -n "$view" ]
}
find_editor() {
  wait_until "no plug-in window" plugin_window
  wait_until "the plug-in window holds no editor" editor_inside
  read -r vx vy vw vh _ <<<"$(x geometry "$view")"
}

# The editor has painted more than a few colours (the first frames of a new
# window may still be empty) and its pixels did not change between two looks.
last_pixels=""
drawn() {
  local colours pixels
  colours="$(x colours "$view" 2>/dev/null || echo 0)"
  seen="$colours colours at ${vw}x$vh"
  [ "$colours" -gt 64 ] || return 1
  pixels="$(x sum "$view" 0 0 "$vw" "$vh" 2>/dev/null)" || return 1
  [ "$pixels" = "$last_pixels" ] && return 0
  last_pixels="$pixels"
  return 1
}
settle() {
  last_pixels=""
  wait_until "the editor was not drawn, or kept changing" drawn
}

# The view's size, once it is W x H.
size_is() {
  read -r _ _ vw vh _ <<<"$(x geometry "$view" 2>/dev/null)"
  seen="${vw:-no view} x ${vh:-}"
  [ "$vw" = "$1" ] && [ "$vh" = "$2" ]
}
expect_size() {
  wait_until "the editor did not become $1x$2 ($3)" size_is "$1" "$2"
  echo "editor ${vw}x$vh ($3)"
}

# Pointer and keys go to what is under the pointer: Ardour's main window, for
# its shortcuts, is right of the plug-in's window. A save is seen when the
# session file was replaced and is complete.
file_state() { stat -c '%i %.9Y %s' "$session/session.ardour" 2>/dev/null || echo none; }
saved_since() {
  seen="session file $(file_state)"
  [ "$(file_state)" != "$1" ] && tail -c 64 "$session/session.ardour" | grep -q "</Session>"
}
save_session() {
  local before
  before="$(file_state)"
  x move 1200 400
  x key ctrl+s
  wait_until "Ardour did not save the session after ctrl+s" saved_since "$before"
}

# The header's left part (the maker's name, the preset name and its arrows) at
# the scale the editor was opened with.
header() { x sum "$view" 0 0 220 30; }
# The header around the scale drop-down, at a scale in %: after a resize, the
# editor is laid out again once it looks as it did at that scale before.
scale_area() { x sum "$view" $(((scale_x - 30) * $1 / 100)) $(((scale_y - 10) * $1 / 100)) $((60 * $1 / 100)) $((20 * $1 / 100)); }
scale_area_is() {
  local now
  now="$(scale_area "$1" 2>/dev/null)"
  seen="$now, expected $2"
  [ "$now" = "$2" ]
}
header_is() {
  local now
  now="$(header 2>/dev/null)"
  seen="header $now, at 100 % $header_100"
  if [ "$1" = same ]; then [ "$now" = "$header_100" ]; else [ -n "$now" ] && [ "$now" != "$header_100" ]; fi
}

param() { grep -o "<Controllable name=\"$1\"[^>]*>" "$session/session.ardour" | sed 's/.* value="\([^"]*\)".*/\1/'; }
# Saves the session until the normalised value of a parameter, by its title,
# lies in lo..hi: the editor's edits reach the host on the editor's own time.
saved_param_in() {
  save_session
  local v
  v="$(param "$1")"
  seen="$1 = ${v:-not in the session}"
  awk -v v="$v" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v != "" && v + 0 > lo && v + 0 < hi) }'
}

# A part of the screen (root coordinates), as a hash, and a wait until it is
# other than it was.
area() { x sum root "$@"; }
area_changed() {
  local now
  now="$(area "$1" "$2" "$3" "$4" 2>/dev/null)"
  seen="$now, before $5"
  [ -n "$now" ] && [ "$now" != "$5" ]
}
# Ardour's mini-timeline, right of the plug-in's window: it moves only while
# the transport rolls.
timeline=(990 32 170 50)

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
scale_100="$(scale_area 100)"

# 2. The band dragged by real pointer input; the host saves what the editor set.
x drag $((vx + band_x)) $((vy + band_y)) $((vx + target_x)) $((vy + target_y)) 20
x move $((vx + vw + 200)) $((vy + vh + 200))
wait_until "B1 Gain did not become about -6.8 dB (0.386) by the drag" saved_param_in "B1 Gain" 0.37 0.40
wait_until "B1 Freq did not become about 1 kHz (0.575) by the drag" saved_param_in "B1 Freq" 0.55 0.60
echo "band after the drag: B1 Freq $(param "B1 Freq"), B1 Gain $(param "B1 Gain") (normalised)"
settle
x shot "$view" "$shots/editor-100-band-dragged.png" >/dev/null

# 2b. Dragged again while the transport rolls: the host records the gesture
# (from the plug-in's begin to its end of the edit) as automation. In touch
# mode the band returns to the recorded line after the release: the drag is
# proved by what was recorded, from -6.8 dB up to about +4.6 dB (0.577).
# The points recorded for a parameter (the host's number), and how many of them
# lie in lo..hi.
automation() {
  awk -v id="parameter-$1" -v lo="$2" -v hi="$3" '
    index($0, "automation-id=\"" id "\"") { inside = 1; next }
    inside && /<\/AutomationList>/ { inside = 0 }
    inside { sub(/^ *<events>/, "") }
    inside && $1 ~ /^[ab][0-9]+$/ { n++; if ($2 > lo && $2 < hi) k++ }
    END { print n + 0, k + 0 }' "$session/session.ardour"
}
recorded() {
  save_session
  read -r n_freq _ <<<"$(automation "$freq_id" 0 1)"
  read -r n_gain at_start <<<"$(automation "$gain_id" 0.37 0.40)"
  read -r _ at_end <<<"$(automation "$gain_id" 0.55 0.60)"
  seen="B1 Freq $n_freq points, B1 Gain $n_gain points ($at_start at -6.8 dB, $at_end near +4.6 dB)"
  [ "$n_freq" -ge 3 ] && [ "$n_gain" -ge 3 ] && [ "$at_start" -ge 1 ] && [ "$at_end" -ge 1 ]
}
end_x=300 end_y=180
x move 1200 400
still="$(area "${timeline[@]}")"
x key space
wait_until "the transport did not start after the space key (the mini-timeline stood still)" \
  area_changed "${timeline[@]}" "$still"
end_before="$(area $((vx + end_x - 3)) $((vy + end_y - 3)) 6 6)"
# The button stays down until the editor drew the band at the drag's end: on
# the release the host's touch playback takes the band back to its line, at
# once on a loaded machine.
x move $((vx + target_x)) $((vy + target_y))
x press 1
for i in $(seq 1 20); do
  x move $((vx + target_x + (end_x - target_x) * i / 20)) $((vy + target_y + (end_y - target_y) * i / 20))
done
wait_until "the editor did not draw the band where the drag ended" \
  area_changed $((vx + end_x - 3)) $((vy + end_y - 3)) 6 6 "$end_before"
# The host still rolling after the editor drew the drag's end: it had time to
# take the last values into the recording before it stops.
moving="$(area "${timeline[@]}")"
wait_until "the transport stopped rolling during the drag" area_changed "${timeline[@]}" "$moving"
x release 1
x move 1200 400
x key space
wait_until "the drag while rolling was not recorded as automation from -6.8 dB to about +4.6 dB" recorded
echo "automation recorded: $seen"

# 2c. A double click on empty space in the plot adds a second band.
x dclick $((vx + 700)) $((vy + 120))
x move $((vx + vw + 200)) $((vy + vh + 200))
wait_until "a double click on the plot did not make Bands 2 (0.083)" saved_param_in "Bands" 0.08 0.09
echo "bands after a double click: $(param "Bands") (normalised, 24 steps)"
settle
x shot "$view" "$shots/editor-100-band-added.png" >/dev/null

# 2d. A value typed into the selected band's frequency read-out (a double click
# opens its edit box, which gives the editor's own window the X input focus).
focus_in_editor() {
  local f
  f="$(x focus)"
  seen="input focus $f (plug-in window $top, editor $view)"
  x client "$view" | awk '{ print $1 }' | grep -qx "$f"
}
echo "input focus before typing: $(x focus) (plug-in window $top, editor $view)"
x dclick $((vx + freq_x)) $((vy + freq_y))
if ! poll focus_in_editor; then
  problem "a double click on the frequency read-out gave the editor no input focus ($seen)"
else
  echo "input focus after the double click: $(x focus)"
  for k in 1 0 0 0 Return; do x key "$k"; done
  x move $((vx + vw + 200)) $((vy + vh + 200))
  if poll saved_param_in "B2 Freq" 0.57 0.58; then
    echo "band 2 after typing 1000: B2 Freq $(param "B2 Freq") (normalised)"
  else
    problem "typing 1000 into the frequency read-out left B2 Freq at $(param "B2 Freq"), not 1 kHz (0.575)"
  fi
  settle
  x shot "$view" "$shots/editor-100-value-typed.png" >/dev/null
fi
# Whatever the typing left open is closed by a click on the plot's empty space.
x click $((vx + 700)) $((vy + 300))

# 2e. A single click on a band's point gives the editor the keys: Delete takes
# the band away, Ctrl+S (a key the editor does not use) still saves the host's
# session, and Ctrl+Z with the pointer back on the plot brings the band back.
point=($((vx + target_x - 6)) $((vy + 120 - 6)) 12 12)
x click $((vx + target_x)) $((vy + 120))
settle
with_point="$(area "${point[@]}")"
x key Delete
wait_until "Delete after a click on band 2's point did not take the point away" \
  area_changed "${point[@]}" "$with_point"
wait_until "after Delete the host does not have Bands 1 (0.042)" saved_param_in "Bands" 0.03 0.05
x move $((vx + 700)) $((vy + 300))
settle
without_point="$(area "${point[@]}")"
x key ctrl+z
wait_until "Ctrl+Z after Delete did not bring band 2's point back" area_changed "${point[@]}" "$without_point"
x key Escape
x move $((vx + vw + 200)) $((vy + vh + 200))
wait_until "after Delete and Ctrl+Z the host does not have Bands 2 (0.083)" saved_param_in "Bands" 0.08 0.09
wait_until "after Delete and Ctrl+Z band 2 is not at 1 kHz (0.575)" saved_param_in "B2 Freq" 0.57 0.58
echo "keys after a click on a band point: Delete and Ctrl+Z acted, Ctrl+S reached the host"

# 3. Resized larger and back, by the window (no window manager runs here, so
# Ardour's minimum size hint, its opening size, is not enforced: only sizes at
# or above it are tried).
x resize "$top" $((vw + 240)) $((vh + 34 + 160))
expect_size 1200 700 "window made larger"
settle
x shot "$view" "$shots/editor-100-resized.png" >/dev/null
x resize "$top" 960 574
expect_size 960 540 "window back to its opening size"
wait_until "the editor back at its opening size is not laid out as it opened" scale_area_is 100 "$scale_100"

# 4. The scale chosen in the header's drop-down: the editor draws at it at once
# and asks the host for the size it needs.
# A top-level window of the plug-in's client: id x y w h.
popup_open() {
  popup="$(x client "$view" | awk '$6 == 1 && $7 == 1 { print $1, $2, $3, $4, $5; exit }')"
  seen="windows of the plug-in: $(x client "$view" | grep -c .)"
  [ -n "$popup" ]
}
popup_closed() { ! popup_open; }
open_scale_popup() {
  local s="$1"
  x click $((vx + scale_x * s / 100)) $((vy + scale_y * s / 100))
  wait_until "the scale drop-down did not open at $s %" popup_open
  read -r pid_ px py pw ph <<<"$popup"
}
# Seven items, 80 % to 175 %: the centre of the nth. The drop-down closes.
pick_scale() {
  x click $((px + pw / 2)) $((py + ph * (2 * $1 - 1) / 14))
  wait_until "the scale drop-down stayed open after item $1 was clicked" popup_closed
}
open_scale_popup 100
x shot "$pid_" "$shots/scale-popup-100.png" 4 >/dev/null
pick_scale 6
expect_size 1440 810 "150 % chosen"
settle
wait_until "the editor at 150 % draws its header as at 100 %" header_is other
x shot "$view" "$shots/editor-150.png" >/dev/null
scale_150="$(scale_area 150)"

# 5. Closed and reopened from the mixer strip: a new view at the stored 150 %.
view_gone() { ! x geometry "$view" >/dev/null 2>&1; }
plugin_unmapped() {
  seen="$(x client "$view" 2>/dev/null | grep -c .) windows of the plug-in mapped"
  [ "$(x client "$view" 2>/dev/null | grep -c .)" = 0 ]
}
# The plug-in's entry in the track's strip of the mixer, drawn in the red of a
# plug-in before the fader.
strip_entry_x=370 strip_entry_y=210
strip_shows_plugin() {
  local c
  c="$(x pixel $strip_entry_x $strip_entry_y)"
  seen="colour $c at the strip's first processor"
  local r=$((16#${c:0:2})) g=$((16#${c:2:2})) b=$((16#${c:4:2}))
  [ $r -gt $((g + 40)) ] && [ $r -gt $((b + 40)) ]
}
reopen() {
  x close "$top"
  wait_until "the editor's window outlived the plug-in window ($1)" view_gone
  wait_until "windows of the plug-in stayed mapped after closing ($1)" plugin_unmapped
  # The mixer (its button at the main window's top right), then a double-click
  # on the plug-in in the track's strip.
  x click 1326 71
  x move 1500 900
  wait_until "the mixer did not show the plug-in in the track's strip ($1)" strip_shows_plugin
  x dclick 330 214
  x move 1500 900
  find_editor
}
reopen "closed after choosing 150 %"
expect_size 1440 810 "reopened at 150 %"
settle
wait_until "the editor reopened at 150 % is not laid out as it was at 150 %" scale_area_is 150 "$scale_150"
x shot "$view" "$shots/editor-150-reopened.png" >/dev/null

# 6. Closed with the drop-down open, reopened, and back to 100 %.
open_scale_popup 150
reopen "closed with the scale drop-down open"
expect_size 1440 810 "reopened after closing with a drop-down open"
settle
wait_until "the editor reopened at 150 % is not laid out as it was at 150 %" scale_area_is 150 "$scale_150"
open_scale_popup 150
x shot "$pid_" "$shots/scale-popup-150.png" 4 >/dev/null
pick_scale 3
expect_size 960 540 "100 % chosen"
settle
wait_until "the editor after choosing 100 % does not draw at 100 %" header_is same
# The frequency read-out's field left open and focused when the window closes:
# band 1 selected first.
x click $((vx + band_x)) $((vy + band_y))
x dclick $((vx + freq_x)) $((vy + freq_y))
poll focus_in_editor || problem "a double click on band 1's frequency read-out gave the editor no input focus ($seen)"
x shot "$view" "$shots/editor-100-field-open.png" >/dev/null
reopen "closed after choosing 100 %, with a text field focused"
expect_size 960 540 "reopened at 100 %"
settle
wait_until "the editor reopened after choosing 100 % does not draw at 100 %" header_is same
x shot "$view" "$shots/editor-100-reopened.png" >/dev/null
# Made larger again: the editor fills the window at 100 %.
x resize "$top" 1440 844
expect_size 1440 810 "reopened at 100 %, window made larger"
settle
wait_until "the editor made larger at 100 % does not draw at 100 %" header_is same
x shot "$view" "$shots/editor-100-reopened-large.png" >/dev/null

# 7. Ardour saves and quits on its own.
save_session
x key ctrl+q
ardour_gone() { seen="Ardour (process $ardour_pid) still runs"; ! kill -0 "$ardour_pid" 2>/dev/null; }
wait_until "Ardour did not quit after ctrl+q" ardour_gone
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
