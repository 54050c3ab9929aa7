#!/usr/bin/env bash
# Line coverage of each fuzz target's parser files when ctest replays the target
# (its ctest command: seed corpus, regression inputs and the driver's mutations),
# or with --corpus-only the checked-in inputs alone. Builds the replay drivers with clang's
# source-based coverage in build/coverage (no sanitizer) and prints, per target,
# the lines of its parser files reached; --files adds one line per file.
#
#   scripts/fuzz-coverage.sh [--corpus-only] [--files] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh

# The parser files of each target, relative to Sources/ (a trailing / takes a folder).
declare -A parsers=(
  [fuzz_appdata]="Core/App/CAppData.cpp"
  [fuzz_arguments]="Core/Tools/CArguments.cpp"
  [fuzz_blocks]="Core/Streams/CStreamBlocks.cpp Core/Streams/CZipStream.cpp Core/Streams/LZKQCodec.cpp"
  [fuzz_channel_routing]="Plugin/CAudioChannelRouting.cpp"
  [fuzz_csv]="Other/CCSVTable.cpp Core/Text/CTextReaderLine.h"
  [fuzz_fft]="FFT/"
  [fuzz_file_readers]="Core/Files/CFileReader.cpp Core/Files/CFileBase.cpp Core/Text/CTextReaderLine.h Other/CCSVTable.cpp"
  [fuzz_filter_gens]="Audio/Filters/"
  [fuzz_font]="Other/Graphics/CFont.cpp Other/Graphics/CImageSet.cpp"
  [fuzz_host_state]="Plugin/CAudioWrapperState.cpp Audio/Params/CAudioPreset.cpp Audio/Params/CAudioParamRegistry.cpp Audio/Params/CAudioParamStorage.cpp Audio/Params/CAudioParamData.cpp Core/Streams/CStreamBlocks.cpp"
  [fuzz_imageset]="Other/Graphics/CImageSet.cpp Other/Graphics/CImage.cpp Other/Graphics/CImageLayer.cpp Other/Graphics/CImageLayerData.cpp Other/Graphics/CBrush.cpp"
  [fuzz_interface_base]="Messages/CAudioInterfaceBase.cpp Messages/CParamInterfaceBase.cpp Messages/CParamInterfaceBaseConnector.cpp Messages/CParamInterfaceBaseConnectorUni.cpp"
  [fuzz_latency_routing]="Audio/Processes/CLatencyDef.cpp Audio/Processes/CRouteTable.cpp Audio/Processes/CMSPairing.cpp Audio/Processes/CDSPResampler.cpp"
  [fuzz_layout]="UI/Layout/"
  [fuzz_lzkq]="Core/Streams/LZKQCodec.cpp"
  [fuzz_message_client]="Messages/CAudioInterfaceClient.cpp Messages/CParamInterfaceClient.cpp Messages/CParamInterfaceClientConnector.cpp Messages/CParamInterfaceClientConnectorUni.cpp"
  [fuzz_message_frame]="Messages/CMessageReceiver.cpp Messages/CMessageQueue.cpp Messages/CParamInterfaceBaseConnector.cpp Messages/CParamInterfaceBaseConnectorUni.cpp Messages/CParamInterfaceClientConnector.cpp Messages/CParamInterfaceClientConnectorUni.cpp"
  [fuzz_param_dataset]="Audio/Params/CAudioParamStorage.cpp Audio/Params/CAudioParamData.cpp Audio/Params/CAudioParamChange.cpp Audio/Params/CAudioParamInfo.cpp"
  [fuzz_presets]="Audio/Params/CAudioPreset.cpp Audio/Params/CAudioPresetBank.cpp Audio/Params/CAudioParamRegistry.cpp"
  [fuzz_process_defs]="Audio/Graph/CAudioProcessLinkDef.cpp Audio/Graph/CAudioProcessDefBaseInit.cpp"
  [fuzz_process_graph]="Audio/Graph/CAudioProcessDef.cpp Audio/Graph/CAudioProcess.cpp Audio/Graph/CProcessChain.cpp"
  [fuzz_process_switch]="Audio/Graph/CModProcessSwitch.cpp"
  [fuzz_product_state]="Plugin/CAudioWrapperState.cpp Audio/Params/CAudioPreset.cpp Audio/Params/CAudioParamRegistry.cpp Audio/Params/CAudioParamStorage.cpp Audio/Params/CAudioParamData.cpp Core/Streams/CStreamBlocks.cpp"
  [fuzz_stream]="Core/Streams/CInputStream.cpp Core/Streams/CMemoryReader.cpp"
  [fuzz_spectrum_data]="UI/Controls/Analysis/CSpectrumCurve.cpp UI/Controls/Analysis/CSpectrumData.cpp"
  [fuzz_string]="Core/Text/CString.cpp"
  [fuzz_system_text]="Core/App/CSystem.cpp"
  [fuzz_text_reader]="Core/Tools/CTextReader.cpp"
  [fuzz_view_attrs]="UI/Views/CViewBasePlacement.cpp"
  [fuzz_vizdata]="Audio/Viz/CAudioVizData.cpp"
  [fuzz_wave]="Other/Wave/"
  [fuzz_user_bank_item]="UI/Presets/CUserBankItem.cpp Audio/Params/CAudioPresetBank.cpp Audio/Params/CAudioPreset.cpp"
  [fuzz_palette_data]="UI/Colours/CDynamicPalette.cpp"
  [fuzz_palette_cache]="UI/Colours/CDynamicPalette.cpp UI/Colours/CDynamicColorData.cpp"
  [fuzz_spectrum_load]="UI/Controls/Analysis/CSpectrumData.cpp"
  [fuzz_spectrum_files]="UI/Controls/Analysis/CSpectrumFiles.cpp UI/Controls/Analysis/CSpectrumData.cpp Other/CCSVTable.cpp"
  [fuzz_curve_files]="UI/Controls/CurveEditor/CControlSurfaceCsv.cpp Other/CCSVTable.cpp"
  [fuzz_xmldoc]="Core/Objects/CObjectLoad.cpp Core/Objects/CObjectXML.cpp Core/Objects/CXMLStringTable.cpp Core/Objects/CAttrValue.cpp"
)

corpusOnly=0
files=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus-only) corpusOnly=1; shift ;;
    --files) files=1; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build=build/coverage
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate \
  -DZUN_TESTS=OFF -DZUN_BENCH=OFF -DZUN_FUZZ=ON >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cut -d' ' -f1 "$build/fuzz-targets.txt" | sort)
fi
for t in "${targets[@]}"; do
  [ -n "${parsers[$t]:-}" ] || { echo "no parser files listed for $t: add them to $0" >&2; exit 2; }
done
# The build tools run during the build are instrumented too; their profiles go here.
profiles="$PWD/$build/profiles"
mkdir -p "$profiles"
LLVM_PROFILE_FILE="$profiles/build-tools-%p.profraw" \
  cmake --build "$build" -j "${ZUN_JOBS:-3}" --target "${targets[@]}"

printf '%-22s %8s %8s %7s\n' target reached lines percent
for t in "${targets[@]}"; do
  # The command ctest runs (its quotes dropped: the paths hold no spaces), with the
  # driver's mutations left out for --corpus-only.
  read -r -a command < <(ctest --test-dir "$build" -N -V -R "^$t\$" | sed -n 's/^.*Test command: //p' | tr -d '"')
  [ ${#command[@]} -gt 0 ] || { echo "$t: no ctest entry" >&2; exit 1; }
  binary=${command[0]}
  if [ "$corpusOnly" = 1 ]; then
    command=("${command[@]/#--runs=*/--runs=0}")
  fi
  rm -f "$profiles/$t".*
  (cd "$build/Fuzz" && LLVM_PROFILE_FILE="$profiles/$t.profraw" "${command[@]}" >/dev/null 2>&1) ||
    { echo "$t: the replay failed" >&2; exit 1; }
  llvm-profdata merge -sparse "$profiles/$t.profraw" -o "$profiles/$t.profdata"
  llvm-cov export -summary-only -instr-profile="$profiles/$t.profdata" "$binary" |
    python3 -c '
import json, sys
target, wanted, perFile = sys.argv[1], sys.argv[2].split(), sys.argv[3] == "1"
root = "/Sources/"
rows = []
for f in json.load(sys.stdin)["data"][0]["files"]:
    name = f["filename"]
    at = name.rfind(root)
    if at < 0:
        continue
    rel = name[at + len(root):]
    if any(rel == w or (w.endswith("/") and rel.startswith(w)) for w in wanted):
        lines = f["summary"]["lines"]
        rows.append((rel, lines["covered"], lines["count"]))
covered = sum(r[1] for r in rows)
count = sum(r[2] for r in rows)
print("%-22s %8d %8d %6.1f%%" % (target, covered, count, 100.0 * covered / count if count else 0.0))
if perFile:
    for rel, c, n in sorted(rows):
        print("    %-50s %6d / %-6d %6.1f%%" % (rel, c, n, 100.0 * c / n if n else 0.0))
' "$t" "${parsers[$t]}" "$files"
done
