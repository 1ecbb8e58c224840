import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Api } from "../api";
import { makeT } from "../texts";
import { fakeTransport } from "../transport";
import { HotkeyField } from "./HotkeyField";

const t = makeT("tr", "windows");

function setup(autoCapture = true, value: string | null = null) {
  const tr = fakeTransport("main", { rpc: () => ({ ok: true }) });
  const api = new Api(tr);
  const onChange = vi.fn();
  const onCancel = vi.fn();
  render(
    <HotkeyField api={api} t={t} value={value} onChange={onChange} onCancel={onCancel} autoCapture={autoCapture} />,
  );
  const holds = () =>
    tr.calls
      .map((c) => c.args as { method: string; params: { on: boolean } })
      .filter((a) => a.method === "hotkeys.hold")
      .map((a) => a.params.on);
  return { onChange, onCancel, holds };
}

describe("HotkeyField", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it.each([
    [{ code: "KeyK", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+K"],
    [{ code: "KeyK", shiftKey: true, ctrlKey: true, altKey: true, metaKey: true }, "Ctrl+Shift+Alt+Win+K"],
    [{ code: "F5" }, "F5"],
    [{ code: "Numpad7", altKey: true }, "Alt+Numpad7"],
    [{ code: "NumpadAdd" }, "NumpadAdd"],
    [{ code: "ArrowLeft", ctrlKey: true }, "Ctrl+Left"],
    [{ code: "Digit3" }, "3"],
    [{ code: "Space", shiftKey: true }, "Shift+Space"],
  ])("key %j writes %s", (key, want) => {
    const { onChange } = setup();
    fireEvent.keyDown(window, key);
    expect(onChange).toHaveBeenCalledWith(want);
  });

  it.each([
    [1, "Mouse3"],
    [3, "Mouse4"],
    [4, "Mouse5"],
  ])("mouse button %d writes %s", (button, want) => {
    const { onChange } = setup();
    fireEvent.mouseDown(window, { button, ctrlKey: true });
    expect(onChange).toHaveBeenCalledWith(`Ctrl+${want}`);
  });

  it("ignores keys the text cannot name, lone modifiers and the main buttons", () => {
    const { onChange } = setup();
    fireEvent.keyDown(window, { code: "Semicolon" });
    fireEvent.keyDown(window, { code: "ControlLeft", ctrlKey: true });
    fireEvent.keyDown(window, { code: "AudioVolumeUp" });
    fireEvent.mouseDown(window, { button: 0 });
    fireEvent.mouseDown(window, { button: 2 });
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { code: "KeyQ" });
    expect(onChange).toHaveBeenCalledWith("Q");
  });

  it("Escape cancels without a change", () => {
    const { onChange, onCancel } = setup();
    fireEvent.keyDown(window, { code: "Escape", key: "Escape" });
    expect(onChange).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledOnce();
    fireEvent.keyDown(window, { code: "KeyK" });
    expect(onChange).not.toHaveBeenCalled();
  });

  it("holds the core's hotkeys at once and every second, and lets go at the end", () => {
    const { holds } = setup();
    expect(holds()).toEqual([true]);
    act(() => void vi.advanceTimersByTime(2000));
    expect(holds()).toEqual([true, true, true]);
    fireEvent.keyDown(window, { code: "KeyK", ctrlKey: true });
    expect(holds()).toEqual([true, true, true, false]);
    act(() => void vi.advanceTimersByTime(3000));
    expect(holds()).toEqual([true, true, true, false]);
  });

  it("keeps holding while the parent renders again with new callbacks", () => {
    const tr = fakeTransport("main", { rpc: () => ({ ok: true }) });
    const api = new Api(tr);
    const view = render(<HotkeyField api={api} t={t} value={null} onChange={() => {}} autoCapture />);
    const last = vi.fn();
    view.rerender(<HotkeyField api={api} t={t} value={null} onChange={() => {}} autoCapture />);
    view.rerender(<HotkeyField api={api} t={t} value={null} onChange={last} autoCapture />);
    const ons = tr.calls.map((c) => (c.args as { params: { on: boolean } }).params.on);
    expect(ons).toEqual([true]);
    fireEvent.keyDown(window, { code: "KeyM" });
    expect(last).toHaveBeenCalledWith("M");
  });

  it("captures only after a click without autoCapture, and clears", () => {
    const { onChange, holds } = setup(false, "F5");
    fireEvent.keyDown(window, { code: "KeyK" });
    expect(onChange).not.toHaveBeenCalled();
    expect(holds()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: t("hk.capture") }));
    fireEvent.keyDown(window, { code: "KeyK" });
    expect(onChange).toHaveBeenLastCalledWith("K");
    fireEvent.click(screen.getByRole("button", { name: t("hk.clear") }));
    expect(onChange).toHaveBeenLastCalledWith(null);
  });
});
