// @vitest-environment node
// Every text the style sheets colour reads at 4.5:1 or better against the
// surfaces it sits on, in the light and the dark theme, with the rule's own
// opacity and the colours' alpha blended in as the engine draws them.

import { describe, expect, it } from "vitest";

// The sheets are read from the disk: the test runner hands style imports over
// empty. (The front end has no Node types; the little it needs is typed here.)
interface Fs {
  readdirSync(dir: URL, o: { recursive: true }): string[];
  readFileSync(file: URL, encoding: "utf8"): string;
}
const fs = (await import(/* @vite-ignore */ ["node", "fs"].join(":"))) as Fs;
const srcDir = new URL("./", import.meta.url);
const sheets = fs
  .readdirSync(srcDir, { recursive: true })
  .filter((f) => f.endsWith(".css"))
  .map((f) => [f, fs.readFileSync(new URL(f, srcDir), "utf8")] as const);

interface Rule {
  file: string;
  at: string; // the enclosing at-rule, "" at the top
  selector: string;
  decls: Map<string, string>;
}

// A small reader for our own sheets: rules, nested in at most one at-rule.
function parseRules(file: string, text: string): Rule[] {
  const src = text.replace(/\/\*[\s\S]*?\*\//g, "");
  const rules: Rule[] = [];
  const walk = (body: string, at: string) => {
    let i = 0;
    while (i < body.length) {
      const open = body.indexOf("{", i);
      if (open < 0) break;
      const head = body.slice(i, open).trim();
      let depth = 1;
      let j = open + 1;
      while (j < body.length && depth > 0) {
        if (body[j] === "{") depth++;
        else if (body[j] === "}") depth--;
        j++;
      }
      const inner = body.slice(open + 1, j - 1);
      if (head.startsWith("@")) {
        if (!head.startsWith("@keyframes")) walk(inner, head);
      } else {
        const decls = new Map<string, string>();
        for (const d of inner.split(";")) {
          const c = d.indexOf(":");
          if (c > 0) decls.set(d.slice(0, c).trim(), d.slice(c + 1).trim());
        }
        rules.push({ file, at, selector: head, decls });
      }
      i = j;
    }
  };
  walk(src, "");
  return rules;
}

const rules = sheets.flatMap(([f, text]) => parseRules(f, text));

type Theme = Map<string, string>;
function tokens(select: (r: Rule) => boolean): Theme {
  const m: Theme = new Map();
  for (const r of rules.filter(select)) for (const [k, v] of r.decls) if (k.startsWith("--")) m.set(k, v);
  return m;
}
const light = tokens((r) => r.at === "" && r.selector === ":root");
const darkOwn = tokens((r) => r.at === "" && r.selector === ':root[data-theme="dark"]');
const darkSystem = tokens((r) => r.at.includes("prefers-color-scheme: dark") && r.selector.startsWith(":root"));
const dark: Theme = new Map([...light, ...darkOwn]);
const themes: [string, Theme][] = [
  ["light", light],
  ["dark", dark],
];

type Rgba = [number, number, number, number];

// The first colour in a value: a hex, rgb()/rgba(), a token, a colour mix of
// two of those, or "transparent"; null for what this reader leaves alone.
function colour(value: string, theme: Theme, depth = 0): Rgba | null {
  const v = value.trim();
  if (depth > 8) return null;
  const mix = /^color-mix\(in srgb,\s*(.+?)\s+(\d+)%,\s*(.+)\)$/.exec(v);
  if (mix) {
    const a = colour(mix[1]!, theme, depth + 1);
    const b = colour(mix[3]!, theme, depth + 1);
    if (!a || !b) return null;
    const p = Number(mix[2]) / 100;
    const alpha = a[3] * p + b[3] * (1 - p);
    if (alpha === 0) return [0, 0, 0, 0];
    const ch = (i: number) => (a[i]! * a[3] * p + b[i]! * b[3] * (1 - p)) / alpha;
    return [ch(0), ch(1), ch(2), alpha];
  }
  const tok = /^var\((--[\w-]+)(?:,\s*(.+))?\)/.exec(v);
  if (tok) {
    const t = theme.get(tok[1]!) ?? tok[2];
    return t === undefined ? null : colour(t, theme, depth + 1);
  }
  if (v.startsWith("transparent")) return [0, 0, 0, 0];
  const hex = /^#([0-9a-f]{3,8})\b/i.exec(v);
  if (hex) {
    let h = hex[1]!;
    if (h.length === 3 || h.length === 4) h = [...h].map((c) => c + c).join("");
    const n = (i: number) => parseInt(h.slice(i, i + 2), 16);
    return [n(0), n(2), n(4), h.length === 8 ? n(6) / 255 : 1];
  }
  const rgb = /^rgba?\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)(?:[\s,/]+([\d.]+%?))?\s*\)/.exec(v);
  if (rgb) {
    const a = rgb[4] === undefined ? 1 : rgb[4].endsWith("%") ? parseFloat(rgb[4]) / 100 : Number(rgb[4]);
    return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), a];
  }
  if (v === "#fff" || v === "white") return [255, 255, 255, 1];
  return null;
}

function over(top: Rgba, under: Rgba, alpha = 1): Rgba {
  const a = top[3] * alpha;
  return [0, 1, 2].map((i) => top[i]! * a + under[i]! * (1 - a)).concat(1) as Rgba;
}

function luminance(c: Rgba): number {
  const lin = (x: number) => {
    const s = x / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

function ratio(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

// Controls that cannot be used need not read at 4.5:1; shapes without text
// (rings, bars, dots, images, the voices' glyphs and a pack's cover letter,
// both hidden from readers and drawn on a colour picked per item) carry no
// reading at all.
const kInactive = /:disabled|\.disabled|\[disabled\]|\[aria-disabled/;
const kNoText =
  /\.vglyph|\.pack-tile\.letter|\.orb|\.ring|\.eq\b|-segs\b|-dot\b|\.vbubble|scope|\.tour-mask|\.tour-hole|\.tour-ring|-bar\b|-fill\b|-track\b|-thumb|::-webkit|::-moz|img\b|canvas|svg/;

// The surfaces a text without its own background may sit on, and the colour
// it inherits. The overlay's panels carry their own dark, nearly opaque
// background over games of any brightness: white and black under it.
function surroundings(file: string, theme: Theme): { inherit: string; surfaces: [string, Rgba][] } {
  if (file.startsWith("overlay/")) {
    const panel = colour("rgba(16, 18, 26, 0.92)", theme)!;
    return {
      inherit: "#f4f6fb",
      surfaces: [
        ["the panel over white", over(panel, [255, 255, 255, 1])],
        ["the panel over black", over(panel, [0, 0, 0, 1])],
      ],
    };
  }
  return {
    inherit: "var(--text)",
    surfaces: ["--bg", "--panel"].map((t) => [t, colour(`var(${t})`, theme)!]),
  };
}

interface Pair {
  where: string;
  text: string;
  on: string;
  ratio: number;
}

function pairs(theme: Theme): Pair[] {
  const out: Pair[] = [];
  for (const r of rules) {
    if (r.selector.startsWith(":root") || r.at.includes("prefers-color-scheme") || r.at.includes("print")) continue;
    if (kInactive.test(r.selector) || kNoText.test(r.selector)) continue;
    const opacity = Number(r.decls.get("opacity") ?? "1");
    // Fully faded: a state on its way out, nothing to read.
    if (opacity === 0) continue;
    const around = surroundings(r.file, theme);
    const ownColour = r.decls.get("color");
    const colourValue =
      ownColour === "inherit" ? around.inherit : (ownColour ?? (opacity < 1 ? around.inherit : undefined));
    if (colourValue === undefined) continue;
    const text = colour(colourValue, theme);
    if (!text) continue;
    const bgValue = r.decls.get("background-color") ?? r.decls.get("background");
    const own = bgValue !== undefined ? colour(bgValue, theme) : null;
    for (const [s, surface] of around.surfaces) {
      // The rule's own background over the surface, both faded by its opacity.
      const back = own ? over(own, surface, opacity) : surface;
      const front = over(text, back, opacity);
      out.push({
        where: `${r.file}: ${r.selector}`,
        text: colourValue,
        on: own ? `${bgValue} on ${s}` : s,
        ratio: Math.round(ratio(front, back) * 100) / 100,
      });
      if (own && own[3] === 1) break;
    }
  }
  return out;
}

describe("theme tokens", () => {
  it("the system's dark theme and the chosen dark theme are the same tokens", () => {
    expect(Object.fromEntries(darkSystem)).toEqual(Object.fromEntries(darkOwn));
  });

  it("the reader sees the sheets' coloured texts", () => {
    expect(rules.length).toBeGreaterThan(300);
    expect(pairs(light).length).toBeGreaterThan(150);
  });

  it.each([
    ["#777777", "#ffffff", 1, 4.48],
    ["#767676", "#ffffff", 1, 4.54],
    ["#000000", "#ffffff", 0.5, 3.98],
    ["rgba(0, 0, 0, 0.5)", "#ffffff", 1, 3.98],
  ])("%s on %s at opacity %s reads %s:1", (fg, bg, opacity, want) => {
    const back = colour(bg, light)!;
    expect(ratio(over(colour(fg, light)!, back, opacity), back)).toBeCloseTo(want, 1);
  });

  for (const [name, theme] of themes) {
    it(`every text reads at 4.5:1 in the ${name} theme`, () => {
      const low = pairs(theme).filter((p) => p.ratio < 4.5);
      expect(low).toEqual([]);
    });
  }
});
