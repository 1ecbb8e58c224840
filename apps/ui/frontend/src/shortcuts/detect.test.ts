import { describe, expect, it } from "vitest";

import { detectKeyboard } from "./detect";

describe("keyboard detection", () => {
  it.each([
    [["USB Keyboard"], null],
    [["USB Keyboard", "Keychron K2 Keyboard"], { layout: "75", name: "Keychron K2" }],
    [["Gaming Keyboard 87"], { layout: "tkl", name: "Gaming Keyboard 87" }],
    [["K70 RGB"], { layout: "full", name: "K70 RGB" }],
    [["AT Translated Set 2 keyboard"], null],
    [["AT Translated Set 2 keyboard", "Ducky One 2 Mini KEYBOARD"], { layout: "60", name: "Ducky One 2 Mini" }],
    // A number inside a longer one does not count; the first that maps wins.
    [["Model 1087 rev 104"], { layout: "full", name: "Model 1087 rev 104" }],
    [["Board 12 65"], { layout: "65", name: "Board 12 65" }],
    [["Logitech G915 TKL"], { layout: "tkl", name: "Logitech G915 TKL" }],
    [["Plain Board"], null],
  ] as const)("%j", (names, want) => {
    expect(detectKeyboard(names)).toEqual(want);
  });
});
