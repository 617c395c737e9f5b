#!/usr/bin/env bash
# The Linux job of .github/workflows/windows-check.yml, rehearsed here: the
# job runs as root in a container on a checkout that the runner's own user
# made, and git refuses such a repository ("dubious ownership") unless told
# to trust it. This makes that situation for real (a checkout cloned by
# another user, root running git in it with a fresh configuration), shows
# git refusing the release test's commands, then runs the job's own
# safe.directory lines, taken from the workflow, and shows them pass.
#
#   container_checkout.sh [source tree]      (root only; exits 77 otherwise)
set -euo pipefail

source_tree=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
workflow="$source_tree/.github/workflows/windows-check.yml"
runner_user=kambrul-ci-runner

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root, to make a checkout owned by another user and use it as root, as the job does"
  exit 77
fi

work=$(mktemp -d)
created_user=""
cleanup() {
  rm -rf "$work"
  if [ -n "$created_user" ]; then userdel "$runner_user" 2>/dev/null || true; fi
}
trap cleanup EXIT
chmod 755 "$work"

if ! id "$runner_user" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$runner_user"
  created_user=yes
fi

# The repository as the runner's user fetches it: its own clone, owned by it.
git -c safe.directory="$source_tree" clone --quiet --bare --no-local "$source_tree" "$work/origin.git"
chown -R "$runner_user" "$work/origin.git"
mkdir "$work/workspace"
chown "$runner_user" "$work/workspace"
runuser -u "$runner_user" -- env HOME="$work" git clone --quiet "$work/origin.git" "$work/workspace/checkout"

# Root in the container: a configuration of its own, nothing from this machine.
export HOME="$work/root-home" GIT_CONFIG_NOSYSTEM=1 GITHUB_WORKSPACE="$work/workspace/checkout"
mkdir "$HOME"
cd "$GITHUB_WORKSPACE"

# What tests/release/test_release.py asks git in the source tree.
release_test_git() {
  git ls-files -z --cached --others --exclude-standard >/dev/null && git rev-parse HEAD >/dev/null
}

if output=$(release_test_git 2>&1); then
  echo "FAIL: git accepted a checkout owned by $runner_user without safe.directory; nothing was rehearsed"
  exit 1
fi
if ! grep -q "dubious ownership" <<<"$output"; then
  echo "FAIL: git refused the checkout for another reason:"
  echo "$output"
  exit 1
fi
echo "ok    without safe.directory git refuses the checkout: $(head -n 1 <<<"$output")"

# The job's own lines: every "git config ... safe.directory ..." in the workflow.
mapfile -t trust_lines < <(grep -E '^[[:space:]]*git config .*safe\.directory' "$workflow" | sed -E 's/^[[:space:]]+//')
if [ "${#trust_lines[@]}" -eq 0 ]; then
  echo "FAIL: $workflow sets no safe.directory for the container's checkout"
  exit 1
fi
for line in "${trust_lines[@]}"; do
  echo "run   $line"
  bash -euo pipefail -c "$line"
done

if ! output=$(release_test_git 2>&1); then
  echo "FAIL: with the workflow's safe.directory lines git still refuses the checkout:"
  echo "$output"
  exit 1
fi
echo "ok    with them the release test's git commands pass (HEAD $(git rev-parse --short HEAD))"
