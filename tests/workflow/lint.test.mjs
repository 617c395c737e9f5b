// The workflow check itself: it must report the faults a broken workflow
// has, and accept the hosted runner labels it knows to be newer than the
// linter, but no other unknown label.
import assert from "node:assert/strict";
import { before, test } from "node:test";

import { loadWorkflowLinter } from "./workflow_lint.mjs";

let lint;
before(async () => {
  lint = await loadWorkflowLinter();
});

const workflow = (jobs) => `name: t\non: push\njobs:\n${jobs}`;
const job = (name, runsOn, lines = "") =>
  `  ${name}:\n    runs-on: ${runsOn}\n${lines}    steps:\n      - run: echo ok\n`;

test("each fault of a broken workflow is reported", () => {
  const findings = lint(
    workflow(
      job("build", "ubuntu-24.04", "    needs: [missing-job]\n    env:\n      X: ${{ github.no_such_property }}\n") +
        job("other", "windows-2022", "    timeout-minutes: many\n"),
    ),
    "broken.yml",
  ).join("\n");
  assert.match(findings, /needs job "missing-job" which does not exist/);
  assert.match(findings, /property "no_such_property" is not defined/);
  assert.match(findings, /broken\.yml:\d+:\d+: expecting a single \$\{\{\.\.\.\}\} expression or float number/);
});

test("runner labels", () => {
  for (const [label, accepted] of [
    ["ubuntu-24.04", true],
    ["windows-2022", true],
    ["ubuntu-42.04", false],
    ["windows-2099", false],
  ]) {
    const findings = lint(workflow(job("build", label)), "labels.yml");
    assert.deepEqual(
      findings.map((line) => /label "([^"]+)" is unknown/.exec(line)?.[1]),
      accepted ? [] : [label],
      label,
    );
  }
});
