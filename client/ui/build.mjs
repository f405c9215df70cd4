// Bundles the page into one folder that the program embeds: index.html, app.js, app.css, the
// type faces (font-*.woff2, Latin and Latin-extended only), the catalogues that are not in the
// bundle (lang-<id>.json, fetched by the page in that language) and the effect assets (wink
// stills, the dance clip, the three sounds) from assets/effects.
// Usage: node build.mjs --outdir DIR [--list]   (--list prints the output file names)
import { build } from "esbuild";
import { copyFileSync, mkdirSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const at = process.argv.indexOf("--outdir");
const outdir = at > 0 ? process.argv[at + 1] : join(here, "dist");

const BUNDLED_LANGUAGES = ["fr", "en"];
const languages = readdirSync(join(here, "i18n"))
  .filter((name) => name.endsWith(".json"))
  .map((name) => name.slice(0, -5))
  .filter((id) => !BUNDLED_LANGUAGES.includes(id))
  .sort();

// Every face the style sheets name, in the two subsets the interface needs.
export const FONTS = [
  ["@fontsource-variable/plus-jakarta-sans", "plus-jakarta-sans", ["wght"]],
  ["@fontsource-variable/unbounded", "unbounded", ["wght"]],
  ["@fontsource-variable/nunito", "nunito", ["wght"]],
  ["@fontsource-variable/inter", "inter", ["wght"]],
  ["@fontsource/atkinson-hyperlegible", "atkinson-hyperlegible", ["400", "700"]],
].flatMap(([pkg, name, weights]) =>
  weights.flatMap((weight) =>
    ["latin", "latin-ext"].map((subset) => ({
      from: join(here, "node_modules", pkg, "files", `${name}-${subset}-${weight}-normal.woff2`),
      to: `font-${name}-${subset}-${weight}.woff2`,
    })),
  ),
);

// The effect assets, made by assets/effects/make-assets.sh and committed.
const effectsDir = join(here, "../../assets/effects");
export const EFFECT_ASSETS = readdirSync(effectsDir)
  .filter((name) => /\.(webp|webm|mp4|ogg|mp3)$/.test(name))
  .sort();

export const OUTPUTS = [
  "index.html",
  "app.js",
  "app.css",
  ...FONTS.map((font) => font.to),
  ...languages.map((id) => `lang-${id}.json`),
  ...EFFECT_ASSETS,
];

if (process.argv.includes("--list")) {
  console.log(OUTPUTS.join(";"));
  process.exit(0);
}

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
await build({
  entryPoints: { app: join(here, "styles/app.css") },
  bundle: true,
  minify: true,
  outdir,
  // The faces are copied below under fixed names; the style sheet names them as they are.
  external: ["font-*"],
  logLevel: "warning",
});
for (const font of FONTS) copyFileSync(font.from, join(outdir, font.to));
for (const id of languages) copyFileSync(join(here, "i18n", `${id}.json`), join(outdir, `lang-${id}.json`));
for (const name of EFFECT_ASSETS) copyFileSync(join(effectsDir, name), join(outdir, name));
copyFileSync(join(here, "index.html"), join(outdir, "index.html"));
