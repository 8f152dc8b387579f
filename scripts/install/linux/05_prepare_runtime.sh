#!/usr/bin/env bash
# Step "Tarnwick runtime preparation": the runtime's state folder ~/.tarnwick
# (owner only) with its configuration (owner only, the gateway set to run on
# this machine's loopback address), then the gateway started and waited for.
set -u

step="[05_prepare_runtime]"
gateway_port=18789
if [ -z "${HOME:-}" ]; then
  echo "$step error: HOME is not set" >&2
  exit 1
fi
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:$HOME/.npm-global/bin:$HOME/.local/bin"
export PATH

# Runs a command and says every 15 seconds that it is still busy.
run_with_heartbeat() {
  local label="$1" pid started=$SECONDS next=15 status
  shift
  "$@" </dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    if [ $((SECONDS - started)) -ge "$next" ]; then
      echo "$step $label is still running ($((SECONDS - started))s elapsed)"
      next=$((next + 15))
    fi
  done
  wait "$pid"
  status=$?
  return "$status"
}

find_tarnwick() {
  local found prefix dir
  if found="$(command -v tarnwick 2>/dev/null)" && [ -n "$found" ]; then
    printf '%s\n' "$found"
    return 0
  fi
  if command -v npm >/dev/null 2>&1 && prefix="$(npm prefix -g 2>/dev/null)" && [ -x "$prefix/bin/tarnwick" ]; then
    printf '%s\n' "$prefix/bin/tarnwick"
    return 0
  fi
  for dir in "$HOME/.npm-global/bin" "$HOME/.local/bin" /opt/homebrew/bin /usr/local/bin /usr/bin; do
    if [ -x "$dir/tarnwick" ]; then
      printf '%s\n' "$dir/tarnwick"
      return 0
    fi
  done
  return 1
}

if ! tool="$(find_tarnwick)"; then
  echo "$step error: the tarnwick command was not found" >&2
  exit 1
fi

state="$HOME/.tarnwick"
config="$state/tarnwick.json"
umask 077
if ! mkdir -p "$state" || ! chmod 700 "$state"; then
  echo "$step error: cannot create $state" >&2
  exit 1
fi
if [ ! -e "$config" ]; then
  if ! printf '{}\n' >"$config"; then
    echo "$step error: cannot create $config" >&2
    exit 1
  fi
  echo "$step Created $config"
fi
chmod 600 "$config"
echo "$step State folder $state is ready"

# The gateway runs on this machine's loopback address; the onboarding
# switches go. Written only when something changes, as sorted pretty JSON.
if command -v node >/dev/null 2>&1; then
  node -e '
const fs = require("fs");
const path = process.argv[1];
const text = fs.readFileSync(path, "utf8");
let doc;
try {
  doc = text.trim() === "" ? {} : JSON.parse(text);
} catch (e) {
  console.log(process.argv[3] + " note: " + path + " is not plain JSON; gateway defaults are left to the app");
  process.exit(0);
}
if (doc === null || typeof doc !== "object" || Array.isArray(doc)) process.exit(0);
let changed = false;
for (const key of ["accept_tos", "skip_onboarding"]) {
  if (key in doc) { delete doc[key]; changed = true; }
}
if (doc.gateway === null || typeof doc.gateway !== "object" || Array.isArray(doc.gateway)) { doc.gateway = {}; changed = true; }
if (doc.gateway.mode !== "local") { doc.gateway.mode = "local"; changed = true; }
if (!("bind" in doc.gateway)) { doc.gateway.bind = "loopback"; changed = true; }
if (!("port" in doc.gateway)) { doc.gateway.port = Number(process.argv[2]); changed = true; }
if (!changed) process.exit(0);
const sorted = (v) => Array.isArray(v) ? v.map(sorted)
  : v !== null && typeof v === "object" ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v;
const temporary = path + ".tmp-" + process.pid;
fs.writeFileSync(temporary, JSON.stringify(sorted(doc), null, 2) + "\n", { mode: 0o600, flag: "wx" });
fs.renameSync(temporary, path);
console.log(process.argv[3] + " Gateway settings written to " + path);
' "$config" "$gateway_port" "$step" || echo "$step warning: the gateway settings could not be written"
fi

gateway_running() {
  local status
  if (exec 3<>"/dev/tcp/127.0.0.1/$gateway_port") 2>/dev/null; then
    return 0
  fi
  status="$("$tool" gateway status </dev/null 2>&1 | tr '[:upper:]' '[:lower:]')"
  case "$status" in
    *"is not listening"* | *"start blocked"*) return 1 ;;
    *"runtime: running"*) return 0 ;;
  esac
  return 1
}

if gateway_running; then
  echo "$step The Tarnwick gateway is already running"
  echo "$step Runtime preparation completed"
  exit 0
fi

run_with_heartbeat "tarnwick doctor" "$tool" doctor --repair --non-interactive --yes 2>&1 ||
  echo "$step note: tarnwick doctor reported problems it could not repair"
run_with_heartbeat "tarnwick gateway install" "$tool" gateway install --force 2>&1 ||
  echo "$step note: the gateway service could not be installed"
if ! run_with_heartbeat "tarnwick gateway restart" "$tool" gateway restart 2>&1; then
  run_with_heartbeat "tarnwick gateway start" "$tool" gateway start 2>&1 ||
    echo "$step warning: tarnwick gateway start did not succeed"
fi

waited=0
while [ "$waited" -lt 60 ]; do
  if gateway_running; then
    echo "$step The Tarnwick gateway is running on 127.0.0.1:$gateway_port"
    echo "$step Runtime preparation completed"
    exit 0
  fi
  sleep 2
  waited=$((waited + 2))
  if [ $((waited % 10)) -eq 0 ]; then
    echo "$step Waiting for the gateway to answer (${waited}s elapsed)"
  fi
done
echo "$step error: the Tarnwick gateway did not become reachable within ${waited}s" >&2
exit 1
