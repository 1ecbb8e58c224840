import { describe, expect, it } from "vitest";

import { buildLibrary, visibleSounds } from "../library/model";
import { previewTarget, readLocalPacks } from "./packs";

describe("local packs in the library", () => {
  it("reads the local packs, skipping entries without an id", () => {
    expect(
      readLocalPacks([
        { id: "P1", name: "Ortak", owner_name: "Ada", cover_url: null, local_sounds: 3 },
        { name: "x" },
        null,
      ]),
    ).toEqual([{ id: "P1", name: "Ortak", owner_name: "Ada", cover_url: null, local_sounds: 3 }]);
    expect(readLocalPacks({})).toEqual([]);
  });

  it("the pack filter lists only that pack's sounds, and the search still applies", () => {
    const mk = (id: number, name: string, pack_id: string | null) => ({
      id,
      name,
      path: `/${name}.wav`,
      duration_ms: 1,
      category_id: null,
      hotkey: null,
      missing: false,
      pack_id,
    });
    const lib = buildLibrary([mk(1, "Bir", "P1"), mk(2, "İki", "P2"), mk(3, "Üç", "P1"), mk(4, "Dört", null)], []);
    expect(visibleSounds(lib, { kind: "pack", id: "P1" }, "")).toEqual([0, 2]);
    expect(visibleSounds(lib, { kind: "pack", id: "P1" }, "üç")).toEqual([2]);
    expect(visibleSounds(lib, { kind: "pack", id: "P9" }, "")).toEqual([]);
  });
});

describe("previewTarget", () => {
  it.each([
    ["speaker", { target: "mic" }, "speaker"],
    ["out", { target: "both" }, "both"],
    ["out", { target: "mic" }, "mic"],
    ["out", { target: "loud" }, null],
    ["out", null, null],
  ] as const)("%s with %o gives %s", (where, settings, want) => expect(previewTarget(where, settings)).toBe(want));
});
