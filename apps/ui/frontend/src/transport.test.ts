import { describe, expect, it } from "vitest";

import { shellInfo } from "./transport";

describe("shellInfo", () => {
  const win = (injected: unknown) => ({ __TULMO__: injected }) as unknown as Window;
  it.each([
    ["no shell", undefined, { lang: null, restarts: 0 }],
    ["the bridge's page", { label: "main", transport: "bridge", lang: "tr" }, { lang: null, restarts: 0 }],
    ["a Turkish locale", { label: "main", transport: "webkit", lang: "tr", restarts: 0 }, { lang: "tr", restarts: 0 }],
    [
      "after two page ends",
      { label: "main", transport: "webkit", lang: "en", restarts: 2 },
      { lang: "en", restarts: 2 },
    ],
    ["an older shell", { label: "main", transport: "webkit" }, { lang: null, restarts: 0 }],
    ["nonsense", { transport: "webkit", lang: "de", restarts: -1 }, { lang: null, restarts: 0 }],
  ])("%s", (_name, injected, expected) => {
    expect(shellInfo(win(injected))).toEqual(expected);
  });
});
