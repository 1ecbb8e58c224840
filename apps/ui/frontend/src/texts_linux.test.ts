import { describe, expect, it } from "vitest";

import { linuxOverrides, makeT, tables, type Lang } from "./texts";

// What a Linux window shows names the facilities used there: no Windows
// error code, .exe or .ps1 name, DLL or COM, administrator prompt or Windows
// itself, once the Linux overrides are applied. Texts of screens and checks
// that a Linux build never shows keep their Windows wording.
const deny = /0x8|\.exe\b|\.ps1\b|\bDLL\b|\bCOM\b|MapViewOfFile|[Yy]önetici|Windows/;

const windowsOnly: readonly { keys: RegExp; why: string }[] = [
  { keys: /^av\./, why: "the antivirus notes of the Windows microphone step (MicStepWindows)" },
  { keys: /^wz\.mic\.(consent2|mode1Warn|installing)$/, why: "the Windows microphone step (MicStepWindows)" },
  {
    keys: /^set\.(uninstall(Confirm|Wait|Still)|cable\.voiceDefault|micLevelLow)$/,
    why: "settings rows shown only when the platform is not Linux",
  },
  { keys: /^health\.(ducking|mic_privacy)\./, why: "checks the Linux core does not run" },
  {
    keys: /^health\.mic_route\.not_loading_protected/,
    why: "needs the Windows helper's protected-audio flag, which is null here",
  },
  {
    keys: /^(terms\.removal|pack\.admin)$/,
    why: "“yönetici” is a role on the cloud service, not an administrator prompt",
  },
];

describe("texts a Linux window shows", () => {
  it.each(["tr", "en"] as const)("%s: none names a Windows facility", (lang: Lang) => {
    const t = makeT(lang, "linux", tables, linuxOverrides);
    const offending = Object.keys(tables[lang])
      .filter((key) => deny.test(t(key)))
      .filter((key) => !windowsOnly.some((w) => w.keys.test(key)))
      .map((key) => `${key}: ${t(key)}`);
    expect(offending).toEqual([]);
  });

  it("allows only keys that exist and still name one", () => {
    for (const w of windowsOnly) {
      const hits = (["tr", "en"] as const).flatMap((lang) =>
        Object.keys(tables[lang]).filter((key) => w.keys.test(key) && deny.test(tables[lang][key]!)),
      );
      expect(hits.length, w.why).toBeGreaterThan(0);
    }
  });
});
