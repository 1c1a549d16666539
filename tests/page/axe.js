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
  const found = await page.evaluate(async ({ source, tags }) => {
    if (!window.axe) (0, eval)(source);
    const result = await window.axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] });
    return result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}` +
      ` — ${v.nodes[0] && v.nodes[0].failureSummary ? v.nodes[0].failureSummary.replace(/\s+/g, " ") : ""}`);
  }, { source: AXE, tags: TAGS });
  return found;
}

module.exports = { violations };
