#!/bin/bash
# Benchmarks velmor-fetch against peer tools on a private nginx at 127.0.0.1 and
# writes a Markdown table of medians (min–max) to standard output and to --report.
#
# Usage: bench/run.sh [--smoke] [--runs N] [--cases LIST] [--report FILE] [--before VELMOR]
#   --smoke   small files, one run each, Velmor and ffmpeg only (what CI runs)
#   --runs    runs of each tool per case (default 5; 1 with --smoke)
#   --cases   the case numbers to run, comma-separated (default 1,2,3,4,5,6,7)
#   --report  also write the Markdown to FILE
#   --before  case 7 also measures this velmor, beside the one built here
# BENCH_WORK_DIR chooses the parent of the temporary folder (default /var/tmp).
set -euo pipefail
trap 'echo "bench/run.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$(pwd)

smoke=false
runs=""
cases="1,2,3,4,5,6,7"
report=""
before=""
while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) smoke=true ;;
    --runs) runs="$2"; shift ;;
    --cases) cases="$2"; shift ;;
    --report) report="$2"; shift ;;
    --before) before="$2"; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

if $smoke; then
    runs=${runs:-1}
    packages="nginx time ffmpeg xvfb xdotool dbus"
else
    runs=${runs:-5}
    packages="nginx time ffmpeg xvfb xdotool dbus curl wget aria2 axel"
fi

install_packages() {
    local missing="" package as_root=""
    for package in $packages; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    [ "$(id -u)" -eq 0 ] || as_root=sudo
    echo "Installing:$missing" >&2
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        $missing >/dev/null
}

build_fetch() {
    cmake --preset release >/dev/null
    cmake --build --preset release --target velmor-fetch >/dev/null
    fetch="$root/build/release/bench/velmor-fetch"
    if [[ ",$cases," == *",7,"* ]]; then
        cmake --build --preset release --target velmor bare-webkit >/dev/null
    fi
}

install_packages
build_fetch

work=$(mktemp -d "${BENCH_WORK_DIR:-/var/tmp}/velmor-bench.XXXXXX")
chmod 755 "$work"
www="$work/www"
out="$work/out"
logs="$work/logs"
mkdir -p "$www" "$out" "$logs" "$work/nginx"
nginx_pid=""

cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill -QUIT "$nginx_pid" 2>/dev/null || true
        while kill -0 "$nginx_pid" 2>/dev/null; do sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# --- nginx: its own config, logs and temporary folders; only 127.0.0.1 -------------------

write_nginx_conf() {
    local port="$1" user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    cat >"$work/nginx/nginx.conf" <<EOF
$user_line
worker_processes auto;
daemon on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
    include /etc/nginx/mime.types;
    types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
    default_type application/octet-stream;
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$port;
        root $www;
        location /capped/ { alias $www/; limit_rate 20m; }
    }
}
EOF
}

start_nginx() {
    local attempt port
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + RANDOM % 40000))
        write_nginx_conf "$port"
        if nginx -q -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" 2>/dev/null; then
            nginx_pid=$(cat "$work/nginx/nginx.pid")
            base="http://127.0.0.1:$port"
            capped="$base/capped"
            return 0
        fi
    done
    cat "$work/nginx/error.log" >&2
    echo "nginx did not start" >&2
    exit 1
}

# --- test files ------------------------------------------------------------------------

mib=$((1024 * 1024))
if $smoke; then
    bulk_size=$((8 * mib)) capped_size=$((4 * mib)) limit_size=$((4 * mib))
    limit_rate=$((2 * mib)) hls_secs=10 hls_video="320x240" hls_bitrate=1M small_count=10
    low_seconds=2
else
    bulk_size=$((2048 * mib)) capped_size=$((256 * mib)) limit_size=$((64 * mib))
    limit_rate=$((10 * mib)) hls_secs=120 hls_video="1280x720" hls_bitrate=12M small_count=200
    low_seconds=16
fi
small_size=$((256 * 1024))
cap_per_connection=$((20 * mib))

random_file() {
    head -c "$2" /dev/urandom >"$www/$1"
}

make_hls() {
    mkdir -p "$www/stream"
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$hls_video:rate=30" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$hls_secs" \
        -c:v libx264 -preset ultrafast -b:v "$hls_bitrate" -maxrate "$hls_bitrate" \
        -minrate "$hls_bitrate" -bufsize "$hls_bitrate" -x264-params nal-hrd=cbr \
        -g 60 -keyint_min 60 -sc_threshold 0 -c:a aac -b:a 128k \
        -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
        -hls_segment_filename "$www/stream/seg%03d.ts" "$www/stream/index.m3u8"
}

make_small_files() {
    mkdir -p "$www/small"
    local i
    for i in $(seq -w 1 "$small_count"); do
        random_file "small/f$i.bin" "$small_size"
    done
}

# The SHA-256 lines ("hash  name") of every file a case must leave in the output folder.
expected_sums() {
    (cd "$www/$(dirname "$1")" && sha256sum $(basename "$1") | sort -k2)
}

# --- one timed run -------------------------------------------------------------------------

clear_output() {
    rm -rf "$out"
    mkdir -p "$out"
    sync
}

# Runs the command under /usr/bin/time; appends "wall cpu rss_kib" to the tool's samples.
timed_run() {
    local samples="$1" log="$2"
    shift 2
    local times="$work/time.txt"
    if ! /usr/bin/time -f "%e %U %S %M" -o "$times" "$@" >"$log" 2>&1; then
        echo "failed: $*" >&2
        cat "$log" "$times" >&2
        exit 1
    fi
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$times" >>"$samples"
}

# velmor-fetch's own average rate (bytes/s, from its JSON line), which leaves out the
# process start that the whole-run figures include.
record_engine_rate() {
    local rate
    rate=$(grep -o '"avg_speed":[0-9.e+]*' "$2" | cut -d: -f2) || return 0
    echo "$rate" >>"$1"
}

check_sums() {
    local expected="$1" log="$2"
    local got
    got=$(cd "$out" && sha256sum * | sort -k2)
    if [ "$got" != "$expected" ]; then
        echo "output differs from the source; log:" >&2
        cat "$log" >&2
        exit 1
    fi
}

media_duration() {
    ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"
}

# The merged file's duration must match the first output of the case.
check_duration() {
    local reference_file="$1" log="$2"
    local files=("$out"/*)
    if [ ${#files[@]} -ne 1 ] || [ ! -s "${files[0]}" ]; then
        echo "expected one merged file; log:" >&2
        cat "$log" >&2
        exit 1
    fi
    local duration
    duration=$(media_duration "${files[0]}")
    if [ ! -s "$reference_file" ]; then
        echo "$duration" >"$reference_file"
    fi
    if ! awk -v a="$duration" -v b="$(cat "$reference_file")" \
        'BEGIN { d = a - b; exit !(d < 0.05 && d > -0.05) }'; then
        echo "duration $duration differs from $(cat "$reference_file")" >&2
        exit 1
    fi
    stat -c %s "${files[0]}" >"$work/media_bytes"
}

# --- case 7: the desktop program under Xvfb (bench/program_bench.py) ------------------------

case_program() {
    local args=(--bare "$root/build/release/bench/bare-webkit" --runs "$runs")
    $smoke && args+=(--smoke)
    [ -n "$before" ] && args+=(--velmor "before=$before")
    args+=(--velmor "velmor=$root/build/release/app/velmor")
    echo
    echo "Case 7, the desktop program:"
    echo
    BENCH_WORK_DIR="$work" python3 "$root/bench/program_bench.py" "${args[@]}" \
        --report "$work/program.md"
    if [ -n "$report" ]; then
        { echo; echo "Case 7, the desktop program:"; echo; cat "$work/program.md"; } >>"$report"
    fi
}

# --- cases -----------------------------------------------------------------------------------

declare -a case_tools
declare -A tool_command

# Runs every tool of the current case `runs` times, alternating: A B C A B C ...
run_case() {
    local case_id="$1" check="$2" check_arg="$3"
    local run tool
    for run in $(seq 1 "$runs"); do
        for tool in "${case_tools[@]}"; do
            clear_output
            local log="$logs/$case_id.$tool.$run.log"
            eval "local command=(${tool_command[$tool]})"
            timed_run "$work/samples.$case_id.$tool" "$log" "${command[@]}"
            record_engine_rate "$work/engine.$case_id.$tool" "$log"
            $check "$check_arg" "$log"
        done
    done
    clear_output
}

# A tool takes part in the smoke run only when its packages are in the smoke's list.
add_tool() {
    local name="$1" in_smoke="$2" command="$3"
    if $smoke && [ "$in_smoke" != smoke ]; then
        return
    fi
    case_tools+=("$name")
    tool_command[$name]="$command"
    echo "- $case_label, $name: \`$(shown_command "$command")\`" >>"$work/commands.md"
}

# The command with its variables filled in, arguments with spaces in single quotes.
shown_command() {
    eval "local words=($1)"
    local word shown=""
    for word in "${words[@]}"; do
        case "$word" in
        *" "*) shown="$shown '$word'" ;;
        *) shown="$shown $word" ;;
        esac
    done
    echo "${shown# }" | sed "s|$work|\$WORK|g; s|$root/||g"
}

start_case() {
    case_label="$1"
    case_tools=()
}

case_bulk() {
    start_case "1 bulk"
    random_file bulk.bin "$bulk_size"
    local url="$base/bulk.bin"
    add_tool velmor-1 smoke '"$fetch" "$url" --dir "$out" --connections 1'
    add_tool velmor-8 smoke '"$fetch" "$url" --dir "$out" --connections 8'
    add_tool curl - 'curl -sS -o "$out/bulk.bin" "$url"'
    add_tool wget - 'wget -q -O "$out/bulk.bin" "$url"'
    add_tool aria2c-x8 - 'aria2c -q -x8 -s8 -k1M --file-allocation=falloc -d "$out" "$url"'
    add_tool axel-n8 - 'axel -q -n 8 -o "$out/bulk.bin" "$url"'
    run_case bulk check_sums "$(expected_sums bulk.bin)"
    summarize bulk "$bulk_size"
    rm -f "$www/bulk.bin"
}

case_capped() {
    start_case "2 capped"
    random_file capped.bin "$capped_size"
    local url="$capped/capped.bin"
    add_tool velmor-8 smoke '"$fetch" "$url" --dir "$out" --connections 8'
    add_tool curl - 'curl -sS -o "$out/capped.bin" "$url"'
    add_tool aria2c-x8 - 'aria2c -q -x8 -s8 -d "$out" "$url"'
    add_tool axel-n8 - 'axel -q -n 8 -o "$out/capped.bin" "$url"'
    run_case capped check_sums "$(expected_sums capped.bin)"
    summarize capped "$capped_size" cap_fraction
}

case_limit() {
    start_case "3 limit"
    random_file limit.bin "$limit_size"
    local url="$base/limit.bin"
    add_tool velmor-8 smoke '"$fetch" "$url" --dir "$out" --connections 8 --limit "$limit_rate"'
    add_tool aria2c-x8 - \
        'aria2c -q -x8 -s8 --max-overall-download-limit="$limit_rate" -d "$out" "$url"'
    run_case limit check_sums "$(expected_sums limit.bin)"
    summarize limit "$limit_size" limit_error
}

case_hls() {
    local label="$1" url="$2/stream/index.m3u8"
    start_case "4 hls $label"
    add_tool velmor-8 smoke '"$fetch" "$url" --dir "$out" --connections 8 --kind hls'
    add_tool ffmpeg smoke 'ffmpeg -nostdin -loglevel error -i "$url" -c copy "$out/stream.mp4"'
    run_case "hls-$label" check_duration "$work/duration.$label"
    summarize "hls-$label" media duration
}

case_small() {
    start_case "5 small"
    make_small_files
    local list="$work/small.list"
    printf "$base/small/%s\n" $(cd "$www/small" && ls) >"$list"
    add_tool velmor-1 smoke \
        'sh -c "while read -r u; do \"\$0\" \"\$u\" --dir \"\$1\" --connections 1 || exit 1; done <\"\$2\"" "$fetch" "$out" "$list"'
    add_tool aria2c-j1 - 'aria2c -q -i "$list" -j1 -d "$out"'
    run_case small check_sums "$(expected_sums "small/*")"
    time_process_starts "$list"
    summarize small $((small_count * small_size)) process_starts
}

# How long velmor-fetch takes to start and end once per listed file, downloading nothing.
time_process_starts() {
    /usr/bin/time -f "%e" -o "$work/starts.txt" \
        sh -c 'while read -r u; do "$0" >/dev/null 2>&1 || :; done <"$1"' "$fetch" "$1"
}

process_starts() {
    case "$tool" in
    velmor*) printf "of which %.2f s starting the process once per file" "$(cat "$work/starts.txt")" ;;
    esac
}

# One low limit over one and over eight connections, against the peers at the same limit.
# The file takes `low_seconds` at the limit; pieces of 64 KiB let eight connections share
# even the small file (aria2c splits nothing below 1 MiB).
case_low() {
    local label="$1" rate="$2"
    local size=$((rate * low_seconds)) file="low-$1.bin"
    start_case "6 low $label"
    random_file "$file" "$size"
    local url="$base/$file"
    low_rate="$rate"
    add_tool velmor-1 - '"$fetch" "$url" --dir "$out" --connections 1 --limit "$rate"'
    add_tool velmor-8 smoke \
        '"$fetch" "$url" --dir "$out" --connections 8 --limit "$rate" --min-piece 65536'
    add_tool aria2c-x1 - 'aria2c -q -x1 -s1 --max-overall-download-limit="$rate" -d "$out" "$url"'
    add_tool aria2c-x8 - \
        'aria2c -q -x8 -s8 -k1M --max-overall-download-limit="$rate" -d "$out" "$url"'
    add_tool wget - 'wget -q --limit-rate="$rate" -O "$out/$file" "$url"'
    add_tool curl - 'curl -sS --limit-rate "$rate" -o "$out/$file" "$url"'
    run_case "low-$label" check_sums "$(expected_sums "$file")"
    summarize "low-$label" "$size" low_rate_error
    rm -f "$www/$file"
}

wanted() {
    [[ ",$cases," == *",$1,"* ]]
}

# --- statistics and the table ----------------------------------------------------------------

# "median (min–max)" of column `col` of the samples, scaled by `scale`, with `digits` decimals.
stat_cell() {
    local samples="$1" col="$2" scale="$3" digits="$4"
    awk -v c="$col" -v s="$scale" '{ print $c * s }' "$samples" | sort -g | awk -v d="$digits" '
        { v[NR] = $1 }
        END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            if (NR == 1) printf "%.*f", d, m
            else printf "%.*f (%.*f–%.*f)", d, m, d, v[1], d, v[NR]
        }'
}

median_of() {
    local samples="$1" col="$2"
    awk -v c="$col" '{ print $c }' "$samples" | sort -g | awk '
        { v[NR] = $1 }
        END { printf "%.6f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Adds throughput (MiB/s, from the byte count and each run's wall time) as column 4.
with_throughput() {
    awk -v b="$2" '{ print $1, $2, $3, ($1 > 0 ? b / $1 / 1048576 : 0) }' "$1"
}

# $1: median MiB/s of the whole run; $2: median of the engine's own rate in bytes/s, or empty.
cap_fraction() {
    awk -v t="$1" -v e="${2:-}" -v cap="$cap_per_connection" 'BEGIN {
        printf "%.1f %% of 8 × 20 MiB/s", 100 * t * 1048576 / (8 * cap)
        if (e != "") printf "; engine-measured %.1f %%", 100 * e / (8 * cap)
    }'
}

limit_error() {
    awk -v t="$1" -v e="${2:-}" -v l="$limit_rate" 'BEGIN {
        printf "rate error %+.1f %%", 100 * (t * 1048576 - l) / l
        if (e != "") printf "; engine-measured %+.1f %%", 100 * (e - l) / l
    }'
}

low_rate_error() {
    awk -v t="$1" -v e="${2:-}" -v l="$low_rate" 'BEGIN {
        printf "rate error %+.1f %%", 100 * (t * 1048576 - l) / l
        if (e != "") printf "; engine-measured %+.1f %%", 100 * (e - l) / l
    }'
}

duration() {
    printf "duration %.2f s" "$(cat "$work/duration.$label_for_note")"
}

summarize() {
    local case_id="$1" bytes="$2" note="${3:-}"
    local tool
    for tool in "${case_tools[@]}"; do
        local raw="$work/samples.$case_id.$tool" samples="$work/stats.$case_id.$tool"
        local size="$bytes"
        [ "$size" = media ] && size=$(cat "$work/media_bytes")
        with_throughput "$raw" "$size" >"$samples"
        local note_text=""
        if [ -n "$note" ]; then
            label_for_note="${case_id#hls-}"
            local engine_rate=""
            [ -s "$work/engine.$case_id.$tool" ] && engine_rate=$(median_of "$work/engine.$case_id.$tool" 1)
            note_text=$($note "$(median_of "$samples" 4)" "$engine_rate")
        fi
        printf "| %s | %s | %s | %s | %s | %s | %s |\n" "$case_label" "$tool" \
            "$(stat_cell "$samples" 1 1 2)" "$(stat_cell "$samples" 2 1 2)" \
            "$(stat_cell "$samples" 3 0.0009765625 1)" "$(stat_cell "$samples" 4 1 0)" \
            "$note_text" >>"$work/table.md"
    done
}

ratio_line() {
    local label="$1" case_id="$2" tool_a="$3" tool_b="$4" col="$5"
    local a="$work/stats.$case_id.$tool_a" b="$work/stats.$case_id.$tool_b"
    [ -f "$a" ] && [ -f "$b" ] || return 0
    awk -v x="$(median_of "$a" "$col")" -v y="$(median_of "$b" "$col")" -v l="$label" \
        'BEGIN { printf "- %s: %.2f\n", l, (y > 0 ? x / y : 0) }' >>"$work/ratios.md"
}

write_ratios() {
    ratio_line "Case 1 wall, velmor-8 / curl (target ≤ 0.75)" bulk velmor-8 curl 1
    ratio_line "Case 1 wall, velmor-8 / aria2c-x8 (target ≤ 0.4)" bulk velmor-8 aria2c-x8 1
    ratio_line "Case 1 CPU, velmor-8 / aria2c-x8 (target ≤ 0.5)" bulk velmor-8 aria2c-x8 2
    ratio_line "Case 4 capped wall, velmor-8 / ffmpeg (target ≤ 0.5)" hls-capped velmor-8 ffmpeg 1
    ratio_line "Case 4 unthrottled wall, velmor-8 / ffmpeg (target ≤ 1.5)" hls-open velmor-8 ffmpeg 1
    ratio_line "Case 5 wall, velmor-1 / aria2c-j1" small velmor-1 aria2c-j1 1
}

write_report() {
    {
        echo "Runs per tool: $runs, alternating. $(nproc) CPUs, $(uname -r), nginx $(nginx -v 2>&1 | sed 's|.*/||')."
        echo
        echo "| Case | Tool | Wall s | CPU s (user+sys) | Peak RSS MiB | MiB/s | Note |"
        echo "| --- | --- | --- | --- | --- | --- | --- |"
        cat "$work/table.md"
        echo
        echo "Ratios of medians:"
        echo
        cat "$work/ratios.md"
        echo
        echo "Commands (\$WORK is the temporary folder, PORT nginx's port):"
        echo
        sed "s|127.0.0.1:[0-9]*|127.0.0.1:PORT|g" "$work/commands.md"
    } >"$work/report.md"
    cat "$work/report.md"
    if [ -n "$report" ]; then
        cp "$work/report.md" "$report"
    fi
}

start_nginx
: >"$work/table.md"
: >"$work/ratios.md"
: >"$work/commands.md"
if wanted 1; then case_bulk; fi
if wanted 2; then case_capped; fi
if wanted 3; then case_limit; fi
if wanted 4; then
    make_hls
    case_hls open "$base"
    case_hls capped "$capped"
fi
if wanted 5; then case_small; fi
if wanted 6; then
    case_low 64KiB $((64 * 1024))
    case_low 1MiB "$mib"
fi
write_ratios
write_report
if wanted 7; then case_program; fi
