"""The Windows check's plan, rehearsed offline: what GitHub would do with the
workflow on a re-run, on main, on a schedule and on both Windows images,
worked out from the workflow file itself: which jobs wait for which, the
artifacts each attempt keeps, the time limits of the passes against the
job's, and the order of the two passes. The linter checks the syntax; these
check that the runs the workflow asks for are the ones meant.

The PowerShell scripts the Windows job runs are parsed by PowerShell's own
parser when `pwsh` is on PATH; Debian has no PowerShell, so here that case
is skipped, saying so (a named gap: a syntax error in them shows first on the
runner)."""
import pathlib
import re
import shutil
import subprocess

import pytest
import yaml

ROOT = pathlib.Path(__file__).resolve().parents[2]
WORKFLOW = ROOT / ".github" / "workflows" / "windows-check.yml"
SMOKE = ROOT / "tests" / "smoke"
README = ROOT / "README.md"
SCRIPTS = sorted(SMOKE.glob("*.ps1"))
# The driver's grace after --run-minutes before the pass as another user is ended from outside.
RUN_LIMIT_GRACE = int(re.search(r"kRunLimitGrace\{(\d+)\}", (SMOKE / "smoke_run.h").read_text(encoding="utf-8"))[1])


def load():
    text = WORKFLOW.read_text(encoding="utf-8")
    plan = yaml.safe_load(text)
    # YAML 1.1 reads the key "on" as true.
    plan["on"] = plan.pop(True)
    return plan


def evaluate(value, context):
    """A value with ${{ }} expressions of the subset the workflow uses (==,
    !=, &&, ||, quoted strings and dotted names) as GitHub evaluates it: &&
    and || give one of their operands; a value that is one expression alone
    keeps its type, expressions inside text become text."""
    def one(expression):
        names = re.findall(r"[a-z_]+\.[a-z_]+", expression)
        python = expression.replace("&&", " and ").replace("||", " or ")
        for name in names:
            python = python.replace(name, f"_{name.replace('.', '_')}")
        return eval(python, {}, {f"_{name.replace('.', '_')}": context[name] for name in names})

    if not isinstance(value, str):
        return value
    whole = re.fullmatch(r"\$\{\{(.*?)\}\}", str(value).strip())
    if whole:
        return one(whole.group(1))
    return re.sub(r"\$\{\{(.*?)\}\}", lambda match: str(one(match.group(1))), str(value))


def steps(job):
    return load()["jobs"][job]["steps"]


def uploads(job):
    return [step for step in steps(job) if str(step.get("uses", "")).startswith("actions/upload-artifact@")]


def index_of(job, found):
    """The index of the one step of `job` for which `found` holds."""
    (index,) = [i for i, step in enumerate(steps(job)) if found(step)]
    return index


def runs(step, text):
    return text in step.get("run", "")


def needs(job):
    wanted = load()["jobs"][job].get("needs", [])
    return [wanted] if isinstance(wanted, str) else list(wanted)


@pytest.mark.parametrize("runs, cancels_one", [
    # two pushes to main, and a push and the weekly run on main: each keeps its verdict
    ([{"github.ref": "refs/heads/main", "github.run_id": "101"},
      {"github.ref": "refs/heads/main", "github.run_id": "102"}], False),
    ([{"github.ref": "refs/heads/main", "github.run_id": "101"},
      {"github.ref": "refs/heads/main", "github.run_id": "103"}], False),
    # two pushes to a pull request: the newer replaces the older
    ([{"github.ref": "refs/pull/7/merge", "github.run_id": "104"},
      {"github.ref": "refs/pull/7/merge", "github.run_id": "105"}], True),
])
def test_a_run_on_main_is_never_cancelled_a_branchs_older_run_is(runs, cancels_one):
    concurrency = load()["concurrency"]
    groups = [evaluate(concurrency["group"], run) for run in runs]
    newer_cancels = evaluate(concurrency["cancel-in-progress"], runs[1]) in (True, "true")
    # GitHub cancels within one group: a waiting run always, a running one with cancel-in-progress.
    assert (groups[0] == groups[1]) == cancels_one
    assert newer_cancels == cancels_one


def test_runs_weekly_by_hand_and_on_every_change():
    triggers = load()["on"]
    assert set(triggers) == {"push", "pull_request", "schedule", "workflow_dispatch"}
    (weekly,) = triggers["schedule"]
    minute, hour, day_of_month, month, day_of_week = weekly["cron"].split()
    assert (day_of_month, month) == ("*", "*") and re.fullmatch(r"[0-6]", day_of_week), weekly


def test_both_windows_images_each_give_a_verdict_and_every_attempt_keeps_its_own_evidence():
    windows = load()["jobs"]["windows"]
    matrix = windows["strategy"]["matrix"]
    assert matrix["image"] == ["windows-2022", "windows-2025"]
    assert windows["strategy"]["fail-fast"] is False
    names = set()
    attempts = ["1", "2", "3"]
    for image in matrix["image"]:
        assert evaluate(windows["runs-on"], {"matrix.image": image}) == image
        for attempt in attempts:
            for upload in uploads("windows"):
                names.add(evaluate(upload["with"]["name"], {"matrix.image": image, "github.run_attempt": attempt}))
    # A re-run (of every job, or of the failed ones) uploads beside the
    # failed attempt's evidence, never over it.
    assert len(names) == len(matrix["image"]) * len(attempts) * len(uploads("windows")), names
    assert "windows-smoke-windows-2025-attempt-2" in names


@pytest.mark.parametrize("job", ["build", "wine-suite", "windows"])
def test_a_rerun_uploads_again_without_deleting_an_earlier_attempts_evidence(job):
    # Since upload-artifact v4 a name already uploaded in the run is refused:
    # a name of its own per attempt, or the build's one name overwritten.
    assert uploads(job)
    for upload in uploads(job):
        name = upload["with"]["name"]
        per_attempt = evaluate(name, {"matrix.image": "x", "github.run_attempt": "1"}) != \
            evaluate(name, {"matrix.image": "x", "github.run_attempt": "2"})
        if per_attempt:
            assert upload["with"].get("overwrite") in (None, False), upload
        else:
            assert name == "smoke" and upload["with"].get("overwrite") is True, upload


def test_the_windows_jobs_wait_for_the_build_and_the_signed_editions_alone():
    assert needs("windows") == ["build"]
    build = steps("build")
    assert any(runs(step, "make_signed_editions.py") for step in build)
    assert [upload["with"]["name"] for upload in uploads("build")] == ["smoke"]
    # The Wine suite is a job of its own, which nothing waits for: a flaky
    # Wine test still leaves both Windows verdicts.
    assert not any(runs(step, "scripts/test.sh") or runs(step, "ctest") for step in build)
    assert any(runs(step, "scripts/test.sh") for step in steps("wine-suite"))
    assert all("wine-suite" not in needs(job) for job in load()["jobs"])


def test_a_rerun_of_the_failed_jobs_finds_the_build_by_the_runs_id():
    # "Re-run failed jobs" runs the Windows jobs alone, in a new attempt:
    # the build artifact of the earlier attempt is found by the run's id,
    # with the job's token, which needs to read the run's artifacts.
    (download,) = [step for step in steps("windows") if str(step.get("uses", "")).startswith("actions/download-artifact@")]
    assert download["with"]["name"] == "smoke"
    assert download["with"]["run-id"] == "${{ github.run_id }}"
    assert download["with"]["github-token"] == "${{ secrets.GITHUB_TOKEN }}"
    permissions = {**load().get("permissions", {}), **load()["jobs"]["windows"].get("permissions", {})}
    assert permissions.get("actions") in ("read", "write"), permissions
    assert steps("windows")[0] == download


def test_every_step_of_the_windows_job_and_each_pass_fit_in_the_jobs_time_limit():
    job = load()["jobs"]["windows"]
    limits = [step.get("timeout-minutes") for step in job["steps"]]
    # A step without one could take GitHub's default of six hours.
    assert all(isinstance(limit, int) and limit > 0 for limit in limits), limits
    assert sum(limits) <= job["timeout-minutes"], (sum(limits), job["timeout-minutes"])
    passes = [step for step in job["steps"] if runs(step, "smoke_commands.ps1")]
    assert len(passes) == 2
    for step in passes:
        # The driver's own limit, and its grace before a pass as another user
        # is ended from outside, end before the step's: the pass says why it
        # stopped, and the steps after it still have their time.
        minutes = int(re.search(r"-Minutes (\d+)", step["run"])[1])
        assert minutes + RUN_LIMIT_GRACE < step["timeout-minutes"], step["name"]


def test_the_runtime_bootstrapper_is_bounded_and_says_how_it_ended():
    (step,) = [step for step in steps("windows") if runs(step, "MicrosoftEdgeWebview2Setup.exe")]
    script = step["run"]
    minutes = int(re.search(r"\$minutes = (\d+)", script)[1])
    assert minutes < step["timeout-minutes"]
    # Start-Process -Wait would also wait for what the bootstrapper starts.
    assert "-Wait" not in script and ".WaitForExit($minutes * 60 * 1000)" in script
    assert "taskkill.exe /PID $bootstrapper.Id /T /F" in script
    assert "ended with exit code" in script and "still running after" in script


def test_the_readme_names_every_artifact_as_the_workflow_does():
    # Someone reading a failure looks for the artifact by the README's name.
    section = README.read_text(encoding="utf-8").split("## Checking on real Windows", 1)[1]
    for job in load()["jobs"]:
        for upload in uploads(job):
            name = re.sub(r"\$\{\{\s*matrix\.image\s*\}\}", "<image>", upload["with"]["name"])
            name = re.sub(r"\$\{\{\s*github\.run_attempt\s*\}\}", "<n>", name)
            assert f"`{name}`" in section, name


def test_python_is_pinned_before_the_page_server_runs():
    names = [step.get("uses", step.get("name", "")) for step in steps("windows")]
    setup = next(i for i, step in enumerate(steps("windows")) if str(step.get("uses", "")).startswith("actions/setup-python@"))
    assert re.fullmatch(r"3\.\d+", str(steps("windows")[setup]["with"]["python-version"]))
    drivers = [i for i, step in enumerate(steps("windows")) if "smoke_commands.ps1" in step.get("run", "")]
    assert len(drivers) == 2 and setup < min(drivers), names


def test_the_passes_are_kept_apart_and_the_second_runs_as_the_standard_user_made_for_it():
    job = steps("windows")
    first = index_of("windows", lambda step: runs(step, "smoke_commands.ps1") and not runs(step, "-AsUser"))
    gathered = [i for i, step in enumerate(job) if runs(step, "gather_evidence.ps1")]
    ended = [i for i, step in enumerate(job) if runs(step, "--end-test-edition")]
    made = index_of("windows", lambda step: runs(step, "standard_user.ps1 -Name") and not runs(step, "-Remove"))
    second = index_of("windows", lambda step: runs(step, "-AsUser"))
    removed = index_of("windows", lambda step: runs(step, "-Remove"))
    # The administrator's evidence is gathered right after its pass, then
    # what it left running is ended, before the standard user's pass starts;
    # the standard user's gathered and ended before the user is removed.
    assert len(gathered) == 2 and len(ended) == 2
    assert first < gathered[0] <= ended[0] < made < second < gathered[1] <= ended[1] < removed
    assert "$env:LOCALAPPDATA" in job[ended[0]]["run"] and "$env:SMOKE_USER" in job[ended[1]]["run"]
    # Whatever the first pass did: gathering and ending always; the second
    # pass runs even when the first failed; the clean-up always.
    assert all(job[i]["if"] == "always()" for i in gathered + ended)
    assert job[made]["if"] == job[second]["if"] == "success() || failure()"
    assert job[removed]["if"] == "always()"
    # The driver's output is read as UTF-8 in both passes.
    for step in job:
        if "smoke_commands.ps1" in step.get("run", ""):
            assert "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)" in step["run"]


def test_every_script_the_windows_job_or_the_driver_names_reaches_the_runner():
    # The Windows job gets the smoke folder the build fills (the "smoke"
    # artifact): a script the workflow, the commands or the driver start
    # must be copied there, or the step that needs it fails only on the runner.
    (handed,) = [step for step in steps("build") if step.get("with", {}).get("name") == "smoke"]
    assert handed["with"]["path"] == "build/windows/smoke/"
    copied = set(re.findall(r"configure_file\((\S+\.ps1) \$\{PROJECT_BINARY_DIR\}/smoke/\1 COPYONLY\)",
                            (SMOKE / "CMakeLists.txt").read_text(encoding="utf-8")))
    named = set()
    for source in [WORKFLOW, *SMOKE.glob("*.cpp"), *SCRIPTS]:
        named |= set(re.findall(r"[A-Za-z_]+\.ps1", source.read_text(encoding="utf-8")))
    assert "media_session.ps1" in named
    assert named <= copied, f"named but not in the smoke folder: {sorted(named - copied)}"
    assert {path.name for path in SCRIPTS} == copied


@pytest.mark.parametrize("script", SCRIPTS, ids=lambda path: path.name)
def test_powershell_scripts_parse(script):
    pwsh = shutil.which("pwsh")
    if not pwsh:
        pytest.skip("no PowerShell here (Debian has none): its parser cannot check " + script.name)
    check = ("$errors = $null; [System.Management.Automation.Language.Parser]::ParseFile("
             f"'{script}', [ref]$null, [ref]$errors) | Out-Null; $errors | ForEach-Object {{ $_.ToString() }}; "
             "exit $errors.Count")
    parsed = subprocess.run([pwsh, "-NoProfile", "-Command", check], capture_output=True, text=True, timeout=120)
    assert parsed.returncode == 0, parsed.stdout + parsed.stderr
