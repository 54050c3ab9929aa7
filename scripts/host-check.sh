#!/usr/bin/env bash
# Loads the built plug-in in a real Linux VST3 host, Ardour's headless Lua
# session (Debian's ardour package, not installed by install-deps.sh: it is large
# and CI does not need it): scans the bundle, inserts the plug-in on a stereo
# track, rolls the transport, sets a parameter, saves the session and reloads it,
# and checks the parameter came back through the host's state.
#   scripts/host-check.sh [build folder]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bundle="$(realpath "$build/Quorvel.vst3")"
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (apt-get install ardour)" >&2; exit 2; }
export LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Ardour finds bundles only in its search path (~/.vst3) and keeps its scan cache
# and settings under the home folder: a private one leaves the user's alone.
export HOME="$work/home"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/Quorvel.vst3"
/usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Quorvel.vst3"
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
