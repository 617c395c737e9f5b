"""The working tree as it stands, committed into a repository of its own:
the release command builds only a clean tree, and the tests that run it must
see the tree's uncommitted changes too."""
import os
import shutil
import subprocess

# The release builds the tests make run beside the Wine tests of the other
# lane, whose waits have bounds: at a lower priority, a build takes the cores
# only while those tests wait, and never starves a starting player.
LOW_PRIORITY = ["nice", "-n", "15"]


def committed_copy(source, target, author="Release Test"):
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=source, capture_output=True, check=True).stdout.split(b"\0")
    for name in filter(None, listed):
        original = source / os.fsdecode(name)
        if original.is_file():
            (target / os.fsdecode(name)).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(original, target / os.fsdecode(name))
    git = ["git", "-c", f"user.name={author}", "-c", "user.email=release@test.invalid"]
    subprocess.run(["git", "init", "-q", str(target)], check=True)
    subprocess.run([*git, "add", "-A"], cwd=target, check=True)
    subprocess.run([*git, "commit", "-qm", "snapshot"], cwd=target, check=True)
    return target
