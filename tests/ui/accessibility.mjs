// axe-core on the page as it stands once its entrance animations have ended: a view caught
// while fading in has blended colours, which axe would report as too little contrast.
import AxeBuilder from "@axe-core/playwright";

async function settle(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => null)),
    ),
  );
}

// The serious and critical findings, each as "rule: targets".
export async function seriousFindings(page) {
  await settle(page);
  const results = await new AxeBuilder({ page }).analyze();
  return results.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
}
