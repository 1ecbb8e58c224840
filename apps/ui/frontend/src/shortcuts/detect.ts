// The keyboard size from the names of the attached keyboards.

import type { KeyboardModel } from "../frame/prefs";

export type Layout = Exclude<KeyboardModel, "auto">;

const kSkip = /at translated|ps\/2|internal|^usb keyboard$|^keyboard$|hid keyboard/;

const kPatterns: readonly [RegExp, Layout][] = [
  [/\btkl\b|ten ?keyless/, "tkl"],
  [/\bmini\b|60 ?%/, "60"],
  [/65 ?%/, "65"],
  [/75 ?%/, "75"],
  [/100 ?%|full ?size/, "full"],
  [/huntsman mini|anne pro|gk61|rk61|\bk65\b|pok3r|ducky one ?\d? mini|\bk12\b|tofu60|[dgx][hz]60/, "60"],
  [/keychron.*\b(k6|k7|q2|v2|k14)\b|ducky one ?\d? sf|kbd67|tofu65|halo ?65/, "65"],
  [/keychron.*\b(k2|k3|q1|v1|k15)\b|gmmk pro|gmmk ?75|air ?75|halo ?75|kbd75|3084|\bk84\b/, "75"],
  [/keychron.*\b(k8|q3|v3|c1)\b|\bk63\b|\bg pro\b/, "tkl"],
  [
    /keychron.*\b(k10|q6|v6|k4|q5)\b|\bk(60|70|95|100)\b|g(213|413|513|815|910|915)|blackwidow|huntsman|alloy|apex/,
    "full",
  ],
];

function fromNumber(n: number): Layout | null {
  if (n >= 60 && n <= 64) return "60";
  if (n >= 65 && n <= 68) return "65";
  if (n >= 75 && n <= 84) return "75";
  if (n >= 85 && n <= 88) return "tkl";
  if ([96, 98, 100, 104, 105, 108].includes(n)) return "full";
  return null;
}

function layoutOf(lower: string): Layout | null {
  for (const [re, layout] of kPatterns) if (re.test(lower)) return layout;
  for (const m of lower.matchAll(/(?<!\d)\d{2,3}(?!\d)/g)) {
    const layout = fromNumber(Number(m[0]));
    if (layout) return layout;
  }
  return null;
}

export interface Detection {
  layout: Layout;
  name: string;
}

export function detectKeyboard(names: readonly string[]): Detection | null {
  for (const name of names) {
    const lower = name.toLowerCase();
    if (kSkip.test(lower)) continue;
    const layout = layoutOf(lower);
    if (layout) return { layout, name: name.replace(/ keyboard$/i, "") };
  }
  return null;
}
