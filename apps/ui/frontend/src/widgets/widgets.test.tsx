import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { makeT } from "../texts";
import { Dropdown } from "./Dropdown";
import { KeyCaps } from "./KeyCaps";
import { Segmented } from "./Segmented";
import { Toggle } from "./Toggle";

afterEach(cleanup);

const options = [
  { value: "auto", label: "Otomatik", hint: "sistemi izler" },
  { value: "dark", label: "Koyu" },
  { value: "light", label: "Açık" },
] as const;
type Theme = (typeof options)[number]["value"];

function Controlled(props: { kind: "dropdown" | "segmented"; onChange: (v: Theme) => void }) {
  const [v, setV] = useState<Theme>("auto");
  const change = (x: Theme) => {
    setV(x);
    props.onChange(x);
  };
  return props.kind === "dropdown" ? (
    <Dropdown label="Tema" options={options} value={v} onChange={change} />
  ) : (
    <Segmented label="Tema" options={options} value={v} onChange={change} />
  );
}

describe("widgets", () => {
  it("dropdown: opens with Down, walks, picks with Enter, closes with Escape", () => {
    const onChange = vi.fn();
    render(<Controlled kind="dropdown" onChange={onChange} />);
    const button = screen.getByRole("button", { name: "Tema" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeTruthy();
    expect(screen.getByText("sistemi izler")).toBeTruthy();
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key: "Enter" });
    expect(onChange).toHaveBeenLastCalledWith("light");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(button.textContent).toBe("Açık");
    fireEvent.click(button);
    fireEvent.keyDown(button, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("option", { name: /Koyu/ }));
    expect(onChange).toHaveBeenLastCalledWith("dark");
  });

  it("segmented: one checked choice, arrows wrap around", () => {
    const onChange = vi.fn();
    render(<Controlled kind="segmented" onChange={onChange} />);
    const radios = screen.getAllByRole("radio");
    expect(radios.map((r) => r.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);
    expect(radios.map((r) => r.tabIndex)).toEqual([0, -1, -1]);
    fireEvent.keyDown(radios[0]!, { key: "ArrowLeft" });
    expect(onChange).toHaveBeenLastCalledWith("light");
    fireEvent.keyDown(screen.getByRole("radio", { name: "Açık" }), { key: "ArrowRight" });
    expect(onChange).toHaveBeenLastCalledWith("auto");
    fireEvent.click(screen.getByRole("radio", { name: "Koyu" }));
    expect(screen.getByRole("radio", { name: "Koyu" }).getAttribute("aria-checked")).toBe("true");
  });

  it("segmented: a key or click that lands on the shown choice changes nothing", () => {
    // The shown choice stands in for a stored one this machine cannot run.
    const onChange = vi.fn();
    render(
      <Segmented
        label="Motor"
        value="light"
        onChange={onChange}
        options={[
          { value: "ai", label: "Yapay zekâ", disabled: true },
          { value: "light", label: "Hafif" },
        ]}
      />,
    );
    const light = screen.getByRole("radio", { name: "Hafif" });
    for (const key of ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]) fireEvent.keyDown(light, { key });
    fireEvent.click(light);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("toggle reports the flipped state", () => {
    const onChange = vi.fn();
    render(<Toggle label="Her zaman üstte" hint="pencere öne gelir" checked={false} onChange={onChange} />);
    const sw = screen.getByRole("switch", { name: "Her zaman üstte" });
    expect(sw.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it("key caps show one cap per part", () => {
    render(<KeyCaps hotkey="Ctrl+Shift+Mouse4" t={makeT("en", "windows")} />);
    expect(screen.getAllByText(/.+/, { selector: "kbd" }).map((k) => k.textContent)).toEqual([
      "Ctrl",
      "Shift",
      "Mouse 4",
    ]);
  });
});
