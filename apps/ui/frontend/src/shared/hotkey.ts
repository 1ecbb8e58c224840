// The canonical hotkey text from a key or mouse press: modifiers in the order
// Ctrl, Shift, Alt, Win, then the key's name as the core writes it.

const kNamed: Readonly<Record<string, string>> = {
  Backspace: "Backspace",
  Tab: "Tab",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Pause: "Pause",
  CapsLock: "CapsLock",
  Space: "Space",
  PageUp: "PageUp",
  PageDown: "PageDown",
  End: "End",
  Home: "Home",
  ArrowLeft: "Left",
  ArrowUp: "Up",
  ArrowRight: "Right",
  ArrowDown: "Down",
  PrintScreen: "PrintScreen",
  Insert: "Insert",
  Delete: "Delete",
  NumpadMultiply: "NumpadMultiply",
  NumpadAdd: "NumpadAdd",
  NumpadSubtract: "NumpadSubtract",
  NumpadDecimal: "NumpadDecimal",
  NumpadDivide: "NumpadDivide",
  NumLock: "NumLock",
  ScrollLock: "ScrollLock",
};

const kModifierCodes = new Set([
  "ControlLeft",
  "ControlRight",
  "ShiftLeft",
  "ShiftRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
  "AltGraph",
]);

// The key's name from `KeyboardEvent.code`, or null when the hotkey text
// cannot name it (punctuation, media keys, a lone modifier).
export function keyName(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1]!;
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1]!;
  m = /^Numpad([0-9])$/.exec(code);
  if (m) return `Numpad${m[1]}`;
  m = /^F([0-9]{1,2})$/.exec(code);
  if (m) {
    const n = Number(m[1]);
    return n >= 1 && n <= 24 ? `F${n}` : null;
  }
  return kNamed[code] ?? null;
}

export function isModifierCode(code: string): boolean {
  return kModifierCodes.has(code);
}

export interface Modifiers {
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

function prefix(m: Modifiers): string {
  return (
    (m.ctrlKey ? "Ctrl+" : "") + (m.shiftKey ? "Shift+" : "") + (m.altKey ? "Alt+" : "") + (m.metaKey ? "Win+" : "")
  );
}

export function hotkeyFromKey(e: Modifiers & { code: string }): string | null {
  const name = keyName(e.code);
  return name === null ? null : prefix(e) + name;
}

// DOM buttons 1, 3 and 4 are the middle and the two side buttons.
const kMouse: Readonly<Record<number, string>> = { 1: "Mouse3", 3: "Mouse4", 4: "Mouse5" };

export function hotkeyFromMouse(e: Modifiers & { button: number }): string | null {
  const name = kMouse[e.button];
  return name === undefined ? null : prefix(e) + name;
}
