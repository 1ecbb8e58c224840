import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Api } from "../api";
import { fakeTransport } from "../transport";
import { CardApp, kExitMs } from "./CardApp";

function setup(translator: Record<string, unknown> = { hotkey: "F8", card_pos: "bottom" }, lang = "tr") {
  const tr = fakeTransport("overlay", {
    rpc: (args) => {
      const a = args as { method: string };
      if (a.method === "settings.get") return { translator };
      if (a.method === "ui.get") return lang;
      return null;
    },
    overlay_hide: () => null,
  });
  render(<CardApp api={new Api(tr)} inShell={true} />);
  const send = (payload: unknown) => act(() => tr.emit("core-event", payload));
  // The page hides its window once at start.
  const hides = () => tr.calls.filter((c) => c.cmd === "overlay_hide").length - 1;
  return { tr, send, hides };
}

const stage = () => screen.getByTestId("ov-stage");

describe("translator card page", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("stays the display time, then hides its window after the exit", async () => {
    const { send, hides } = setup();
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    send({ type: "translator", turn: { phase: "done", text: "x".repeat(300), copied: true, spoken: true } });
    expect(stage().className).toContain("pos-bottom");
    expect(stage().textContent).toContain("Kopyalandı, yapıştırmak için");
    expect(stage().textContent).toContain(" · mikrofona okundu");
    expect([...stage().querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "V", "Esc"]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(9599)));
    expect(screen.queryByTestId("ov-card")).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(hides()).toBe(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(kExitMs)));
    expect(screen.queryByTestId("ov-card")).toBeNull();
    expect(hides()).toBe(1);
  });

  it("lets a new event replace the card and its pending timer", async () => {
    const { send, hides } = setup();
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    send({ type: "translator", turn: { phase: "cancelled" } });
    expect(stage().textContent).toContain("İptal edildi");
    await act(async () => void (await vi.advanceTimersByTimeAsync(500)));
    send({ type: "grabbed", sound_id: 4, name: "Gol anı" });
    expect(stage().className).toContain("pos-top");
    expect(stage().textContent).toContain("Kayıt alındı");
    expect(stage().textContent).toContain("Gol anı");
    expect(stage().textContent).toContain("Kütüphanene eklendi");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    send({ type: "translator", turn: { phase: "listening" } });
    expect(stage().textContent).toContain("Dinliyorum…");
    expect(stage().querySelectorAll(".ov-bar").length).toBe(18);
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    expect(screen.queryByTestId("ov-card")).not.toBeNull(); // listening waits
    expect(hides()).toBe(0);
  });

  it("shows errors and the language card", async () => {
    const { send } = setup({ hotkey: "F8", source: "tr", target: "en" }, "en");
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    send({ type: "translator", turn: { phase: "error", error: "too_short" } });
    expect(stage().textContent).toContain("Too short — hold the key while you speak.");
    expect(stage().textContent).toContain("Hold while you speak:");
    send({ type: "translator", turn: { phase: "error", error: "boom" } });
    expect(stage().textContent).toContain("boom");
    send({ type: "translator", turn: { phase: "error" } });
    expect(stage().textContent).toContain("Couldn't translate.");
    send({ type: "translator", turn: { phase: "done", mode: "lang", target: "en" } });
    expect(stage().textContent).toContain("Translating to English");
    send({ type: "translator", turn: { phase: "working", source: "auto" } });
    expect(stage().querySelector(".ov-src")?.textContent).toBe("?");
  });
});
