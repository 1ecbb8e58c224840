// The five drawn keyboards, in key units, with the key ids hotkey texts use.

import type { Layout } from "./detect";

export interface Key {
  id: string; // empty for keys that cannot carry a shortcut
  label: string;
  x: number;
  y: number;
  w: number;
  h: number;
  mod?: "ctrl" | "shift" | "alt" | "win";
}
export interface Board {
  keys: Key[];
  width: number;
  height: number;
}

type Spec = string | number | [string, string, number?, Key["mod"]?, number?];
// A row of keys from x: a number is a gap; a string is a key whose label
// is its id in capitals (punctuation: no id); a tuple is [id, label, width,
// modifier, height].
function row(y: number, x: number, specs: readonly Spec[]): Key[] {
  const out: Key[] = [];
  for (const s of specs) {
    if (typeof s === "number") {
      x += s;
      continue;
    }
    const [id, label, w = 1, mod, h = 1] =
      typeof s === "string" ? (/^[a-z0-9]$/.test(s) ? [s, s.toUpperCase()] : ["", s]) : s;
    out.push({ id, label, x, y, w, h, ...(mod ? { mod } : {}) });
    x += w;
  }
  return out;
}

const kFRow: Spec[] = [
  ["f1", "F1"],
  ["f2", "F2"],
  ["f3", "F3"],
  ["f4", "F4"],
  0.5,
  ["f5", "F5"],
  ["f6", "F6"],
  ["f7", "F7"],
  ["f8", "F8"],
  0.5,
  ["f9", "F9"],
  ["f10", "F10"],
  ["f11", "F11"],
  ["f12", "F12"],
];
const kDigits: Spec[] = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", ["backspace", "⌫", 2]];
const kNumber: Spec[] = ["`", ...kDigits];
const kTab: Spec[] = [["tab", "Tab", 1.5], ..."qwertyuiop".split(""), "[", "]", ["", "\\", 1.5]];
const kCaps: Spec[] = [["capslock", "Caps", 1.75], ..."asdfghjkl".split(""), ";", "'", ["enter", "Enter", 2.25]];
const shiftRow = (right: number): Spec[] => [
  ["", "Shift", 2.25, "shift"],
  ..."zxcvbnm".split(""),
  ",",
  ".",
  "/",
  ["", "Shift", right, "shift"],
];
const kCompactStart: Spec[] = [
  ["", "Ctrl", 1.25, "ctrl"],
  ["", "Win", 1.25, "win"],
  ["", "Alt", 1.25, "alt"],
  ["space", "Space", 6.25],
];
const kFullBottom: Spec[] = [
  ...kCompactStart,
  ["", "Alt", 1.25, "alt"],
  ["", "Win", 1.25, "win"],
  ["", "☰", 1.25],
  ["", "Ctrl", 1.25, "ctrl"],
];
const kArrowsAt = (x: number, y: number) =>
  row(y, x, [
    ["left", "←"],
    ["down", "↓"],
    ["right", "→"],
  ]);

function fullOrTkl(numpad: boolean): Board {
  const keys = [
    ...row(0, 0, [["esc", "Esc"], 1, ...kFRow]),
    ...row(1.5, 0, kNumber),
    ...row(2.5, 0, kTab),
    ...row(3.5, 0, kCaps),
    ...row(4.5, 0, shiftRow(2.75)),
    ...row(5.5, 0, kFullBottom),
    ...row(0, 15.5, [
      ["printscreen", "PrtSc"],
      ["scrolllock", "ScrLk"],
      ["pause", "Pause"],
    ]),
    ...row(1.5, 15.5, [
      ["insert", "Ins"],
      ["home", "Home"],
      ["pageup", "PgUp"],
    ]),
    ...row(2.5, 15.5, [
      ["delete", "Del"],
      ["end", "End"],
      ["pagedown", "PgDn"],
    ]),
    ...row(4.5, 16.5, [["up", "↑"]]),
    ...kArrowsAt(15.5, 5.5),
  ];
  if (numpad) {
    keys.push(
      ...row(1.5, 19, [
        ["numlock", "Num"],
        ["numpaddivide", "/"],
        ["numpadmultiply", "*"],
        ["numpadsubtract", "−"],
      ]),
      ...row(2.5, 19, [
        ["numpad7", "7"],
        ["numpad8", "8"],
        ["numpad9", "9"],
        ["numpadadd", "+", 1, undefined, 2],
      ]),
      ...row(3.5, 19, [
        ["numpad4", "4"],
        ["numpad5", "5"],
        ["numpad6", "6"],
      ]),
      ...row(4.5, 19, [
        ["numpad1", "1"],
        ["numpad2", "2"],
        ["numpad3", "3"],
        ["enter", "Ent", 1, undefined, 2],
      ]),
      ...row(5.5, 19, [
        ["numpad0", "0", 2],
        ["numpaddecimal", ","],
      ]),
    );
  }
  return { keys, width: numpad ? 23 : 18.5, height: 6.5 };
}

function compactBottom(y: number): Key[] {
  return [
    ...row(y, 0, kCompactStart),
    ...row(y, 10, [
      ["", "Alt", 1, "alt"],
      ["", "Fn"],
      ["", "Ctrl", 1, "ctrl"],
    ]),
    ...kArrowsAt(13, y),
  ];
}

function seventyFive(): Board {
  return {
    keys: [
      ...row(0, 0, [["esc", "Esc"], 0.5, ...kFRow, 0.5, ["delete", "Del"]]),
      ...row(1.25, 0, kNumber),
      ...row(1.25, 15, [["home", "Home"]]),
      ...row(2.25, 0, kTab),
      ...row(2.25, 15, [["pageup", "PgUp"]]),
      ...row(3.25, 0, kCaps),
      ...row(3.25, 15, [["pagedown", "PgDn"]]),
      ...row(4.25, 0, shiftRow(1.75)),
      ...row(4.25, 14, [
        ["up", "↑"],
        ["end", "End"],
      ]),
      ...compactBottom(5.25),
    ],
    width: 16,
    height: 6.25,
  };
}

const kEscNumber: Spec[] = [["esc", "Esc"], ...kDigits];

function sixtyFive(): Board {
  return {
    keys: [
      ...row(0, 0, kEscNumber),
      ...row(0, 15, [["delete", "Del"]]),
      ...row(1, 0, kTab),
      ...row(1, 15, [["pageup", "PgUp"]]),
      ...row(2, 0, kCaps),
      ...row(2, 15, [["pagedown", "PgDn"]]),
      ...row(3, 0, shiftRow(1.75)),
      ...row(3, 14, [
        ["up", "↑"],
        ["end", "End"],
      ]),
      ...compactBottom(4),
    ],
    width: 16,
    height: 5,
  };
}

function sixty(): Board {
  return {
    keys: [
      ...row(0, 0, kEscNumber),
      ...row(1, 0, kTab),
      ...row(2, 0, kCaps),
      ...row(3, 0, shiftRow(2.75)),
      ...row(4, 0, kCompactStart),
      ...row(4, 10, [
        ["", "Alt", 1.25, "alt"],
        ["", "Win", 1.25, "win"],
        ["", "Fn", 1.25],
        ["", "Ctrl", 1.25, "ctrl"],
      ]),
    ],
    width: 15,
    height: 5,
  };
}

export const kBoards: Readonly<Record<Layout, Board>> = {
  full: fullOrTkl(true),
  tkl: fullOrTkl(false),
  "75": seventyFive(),
  "65": sixtyFive(),
  "60": sixty(),
};

const kIds: Readonly<Record<Layout, ReadonlySet<string>>> = Object.fromEntries(
  Object.entries(kBoards).map(([l, b]) => [l, new Set(b.keys.map((k) => k.id).filter((id) => id !== ""))]),
) as unknown as Record<Layout, ReadonlySet<string>>;

export function isFullKey(id: string): boolean {
  return kIds.full.has(id);
}

export type Reach = "direct" | "fn" | "none";

export function reach(id: string, layout: Layout): Reach {
  if (!kIds.full.has(id) || kIds[layout].has(id)) return "direct";
  if (id.startsWith("numpad") || id === "numlock") return "none";
  return "fn";
}
