# A private PipeWire graph for bench scripts, sourced:
#   . bench/pipewire-graph.sh
#   pw_graph_start DIR    # own bus, runtime folder, pipewire, wireplumber and
#                         # the null sink "orvsink" (48000 Hz, the default sink);
#                         # exports what clients need to find it
#   pw_graph_record FILE  # records the sink's monitor (raw s16 stereo 48000 Hz)
#                         # in the background; PW_RECORD_PID is its process
#   pw_graph_stop         # ends all of it
# Programs started after pw_graph_start play into the graph.

pw_graph_start() {
    local dir=$1 i
    mkdir -p "$dir/run" && chmod 700 "$dir/run" || return 1
    PW_GRAPH_DIR=$dir
    dbus-daemon --session --nofork --nopidfile --nosyslog --print-address=1 \
        --address="unix:path=$dir/bus" >"$dir/bus.address" 2>"$dir/dbus.log" &
    PW_BUS_PID=$!
    for i in $(seq 250); do [ -s "$dir/bus.address" ] && break; sleep 0.02; done
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus.address")
    export XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run
    unset PIPEWIRE_REMOTE
    HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state pipewire >"$dir/pipewire.log" 2>&1 &
    PW_DAEMON_PID=$!
    for i in $(seq 250); do pw-cli info 0 >/dev/null 2>&1 && break; sleep 0.02; done
    pw-cli info 0 >/dev/null 2>&1 || { echo "pipewire did not answer" >&2; return 1; }
    HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state wireplumber >"$dir/wireplumber.log" 2>&1 &
    PW_MANAGER_PID=$!
    pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=orvsink node.description="Orvana test sink" media.class=Audio/Sink object.linger=true audio.rate=48000 audio.position=[FL FR] }' >/dev/null || return 1
    for i in $(seq 250); do
        pw-metadata 0 default.audio.sink 2>/dev/null | grep -q '"name":"orvsink"' && return 0
        sleep 0.02
    done
    echo "wireplumber did not make orvsink the default sink" >&2
    return 1
}

pw_graph_record() {
    pw-record --target orvsink -P '{ stream.capture.sink=true }' --format s16 --rate 48000 \
        --channels 2 --latency 1024 - >"$1" 2>/dev/null &
    PW_RECORD_PID=$!
    local i
    for i in $(seq 250); do [ -s "$1" ] && return 0; sleep 0.02; done
    return 1
}

pw_graph_stop() {
    local pid
    for pid in ${PW_RECORD_PID:-} ${PW_MANAGER_PID:-} ${PW_DAEMON_PID:-} ${PW_BUS_PID:-}; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    PW_RECORD_PID= PW_MANAGER_PID= PW_DAEMON_PID= PW_BUS_PID=
    return 0
}
