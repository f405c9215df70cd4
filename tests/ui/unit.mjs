// Runs the page's unit tests: each unit/*.test.ts is bundled by the page's own esbuild and run
// by node's test runner, after the type check of the page (esbuild checks no types).
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const page = join(here, "../../client/ui");
const { build } = createRequire(join(page, "package.json"))("esbuild");

const typecheck = spawnSync(process.execPath, [join(page, "node_modules/typescript/bin/tsc"), "--noEmit", "-p", page], {
  stdio: "inherit",
});
if (typecheck.status !== 0) {
  console.error("the page's type check failed");
  process.exit(1);
}

const out = mkdtempSync(join(tmpdir(), "vestrel-unit-"));
try {
  const tests = readdirSync(join(here, "unit")).filter((name) => name.endsWith(".test.ts"));
  await build({
    entryPoints: tests.map((name) => join(here, "unit", name)),
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    outdir: out,
    outExtension: { ".js": ".mjs" },
    logLevel: "warning",
  });
  const bundles = readdirSync(out).map((name) => join(out, name));
  const run = spawnSync(process.execPath, ["--test", ...bundles], {
    stdio: "inherit",
    // Tests that read the page's sources find them here.
    env: { ...process.env, VESTREL_PAGE_DIR: page },
  });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
