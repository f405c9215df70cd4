// Bundles the page into one folder that the program embeds: index.html, app.js, app.css.
// Usage: node build.mjs --outdir DIR
import { build } from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const at = process.argv.indexOf("--outdir");
const outdir = at > 0 ? process.argv[at + 1] : join(here, "dist");
mkdirSync(outdir, { recursive: true });

await build({
  entryPoints: { app: join(here, "src/main.tsx") },
  bundle: true,
  format: "iife",
  target: "es2022",
  minify: true,
  sourcemap: false,
  legalComments: "none",
  jsx: "automatic",
  jsxImportSource: "preact",
  outdir,
  logLevel: "warning",
});
copyFileSync(join(here, "index.html"), join(outdir, "index.html"));
copyFileSync(join(here, "styles/app.css"), join(outdir, "app.css"));
