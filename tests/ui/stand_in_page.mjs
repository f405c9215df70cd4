// A page on a fresh stand-in core: `run` gets the page and the core; page errors fail the test,
// and everything is closed afterwards.
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { launchChromium } from "./chromium.mjs";
import { buildPage, removeBuild, startFakeCore } from "./fake_core.mjs";

export const WAIT_MS = 15_000;

export async function onStandIn(browser, outdir, setup, run) {
  const core = await startFakeCore({ outdir, ...setup });
  const context = await browser.newContext({
    viewport: setup.viewport ?? { width: 1280, height: 800 },
    locale: setup.locale ?? "fr-FR",
    hasTouch: !!setup.touch,
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  try {
    await page.goto(core.url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
    await run(page, core);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await core.close();
  }
}

// One built page and one browser for a whole test file: made before its first test, gone after
// its last. Read `suite.browser` and `suite.outdir` inside the tests.
export function standInSuite() {
  const suite = { outdir: null, browser: null };
  before(async () => {
    suite.outdir = buildPage();
    suite.browser = await launchChromium();
  });
  after(async () => {
    await suite.browser?.close();
    if (suite.outdir) removeBuild(suite.outdir);
  });
  return suite;
}
