import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Api } from "../api";
import { fakeTransport } from "../transport";
import { MenuApp } from "./MenuApp";

const sounds = [
  { id: 1, name: "Işık", favorite: false },
  { id: 2, name: "Kapı", favorite: false },
];

function setup({ show = "focus", inShell = true, pending = false } = {}) {
  const tr = fakeTransport("menu", {
    rpc: (args) => {
      const a = args as { method: string };
      switch (a.method) {
        case "sounds.list":
          return sounds;
        case "settings.get":
          return { target: "both", mic_volume: 1, speaker_volume: 1, voice: { enabled: false } };
        case "menu.take_pending":
          return { pending };
        case "ui.get":
          return null;
        default:
          return [];
      }
    },
    menu_show: () => show,
    menu_hide: () => null,
  });
  render(<MenuApp api={new Api(tr)} inShell={inShell} />);
  const send = (payload: unknown) => act(() => tr.emit("core-event", payload));
  const holds = () =>
    tr.calls
      .map((c) => c.args as { method?: string; params?: { on: boolean; menu: boolean; seq: number } })
      .filter((a) => a?.method === "hotkeys.hold")
      .map((a) => a.params!);
  const cmds = (cmd: string) => tr.calls.filter((c) => c.cmd === cmd).length;
  return { send, holds, cmds };
}

const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

describe("in-game menu page", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("opens through menu_show, holds the hotkeys while focused and toggles closed", async () => {
    const { send, holds, cmds } = setup();
    await flush();
    send({ type: "menu_toggle" });
    await flush();
    expect(screen.getByTestId("gm-panel")).toBeTruthy();
    expect(holds().map((h) => [h.on, h.menu, h.seq])).toEqual([[true, true, 0]]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    expect(holds().map((h) => h.seq)).toEqual([0, 1, 2]);
    // The tab falls back to "all": nothing is a favourite.
    expect(screen.getAllByTestId("gm-pad").length).toBe(2);
    send({ type: "menu_toggle" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(200)));
    expect(holds().at(-1)).toMatchObject({ on: false, menu: true });
    expect(screen.queryByTestId("gm-panel")).toBeNull();
    expect(cmds("menu_hide")).toBe(1);
  });

  it("stops holding when the window loses the focus", async () => {
    const { send, holds } = setup();
    await flush();
    send({ type: "menu_toggle" });
    await flush();
    act(() => void window.dispatchEvent(new Event("blur")));
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    expect(holds().map((h) => h.on)).toEqual([true, false]);
    expect(screen.queryByTestId("gm-panel")).toBeNull();
  });

  it("answers none, no focus and pages outside the shell", async () => {
    {
      const { send } = setup({ show: "none" });
      await flush();
      send({ type: "menu_toggle" });
      await flush();
      expect(screen.queryByTestId("gm-panel")).toBeNull();
      cleanup();
    }
    {
      const { send, holds } = setup({ show: "nofocus" });
      await flush();
      send({ type: "menu_toggle" });
      await flush();
      expect(screen.getByTestId("gm-foot").textContent).toContain("Tam ekran oyun");
      await act(async () => void (await vi.advanceTimersByTimeAsync(1500)));
      expect(holds()).toEqual([]);
      cleanup();
    }
    {
      const { send, cmds } = setup({ inShell: false });
      await flush();
      send({ type: "menu_toggle" });
      await flush();
      expect(screen.getByTestId("gm-panel")).toBeTruthy();
      expect(cmds("menu_show")).toBe(0);
    }
  });

  it("takes a pending request at start and plays with the keyboard", async () => {
    const { holds } = setup({ pending: true });
    await flush();
    await flush();
    const panel = screen.getByTestId("gm-panel");
    expect(holds().length).toBeGreaterThan(0);
    fireEvent.keyDown(panel, { key: "2" });
    fireEvent.keyDown(panel, { key: "Escape" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(200)));
    expect(screen.queryByTestId("gm-panel")).toBeNull();
  });
});
