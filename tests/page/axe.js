// Accessibility audits with axe-core, for a page driven by Playwright or Puppeteer (both have
// `page.evaluate`). The engine goes in through the driver's evaluation, which the page's
// content security policy does not govern, so the page's own policy stays as served.
"use strict";

const fs = require("node:fs");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
// WCAG 2.2 A and AA, and the best practices (landmarks, a level-one heading).
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];

// The violations axe finds on the page as it stands, as short lines ("rule (impact): target"),
// empty when there are none.
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE);
  return page.evaluate(async (tags) => {
    // Colours mid-transition (a scheme just switched, a hover) are not what the user reads:
    // let two frames start any transition, then wait for them all to end.
    for (let i = 0; i < 2; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    await Promise.all(
      document
        .getAnimations()
        .filter((a) => a instanceof CSSTransition)
        .map((a) => a.finished.catch(() => {})),
    );
    const result = await window.axe.run(document, {
      runOnly: { type: "tag", values: tags },
      resultTypes: ["violations"],
    });
    return result.violations.map(
      (v) =>
        `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}` +
        ` — ${v.nodes[0] && v.nodes[0].failureSummary ? v.nodes[0].failureSummary.replace(/\s+/g, " ") : ""}`,
    );
  }, TAGS);
}

module.exports = { violations };
